#include "CommonDPI.h"

#include <QtGui/QImage>

namespace
{
// 96 dpi is 3779.53 dots per metre; QImage keeps whole dots, so the value we hand out is 3780.
constexpr int kCommonDotsPerMetre = 3780;
} // namespace

void applyCommonDPI(QImage &image)
{
    image.setDotsPerMeterX(kCommonDotsPerMetre);
    image.setDotsPerMeterY(kCommonDotsPerMetre);
}
