#ifndef LUMIVEX_RASTER_P_H
#define LUMIVEX_RASTER_P_H

// What the library's raster code shares: the one image format, the pixel budgets and their test, and
// clearing runs of pixels.

#include <QtCore/QtGlobal>
#include <QtGui/QImage>

#include <climits>
#include <cstring>

namespace lumivex_detail
{
// Every image the library makes; the raster code reads and writes its pixels as 32-bit words.
constexpr QImage::Format kImageFormat = QImage::Format_ARGB32_Premultiplied;
constexpr int kBytesPerPixel = 4;

// One past the largest double that truncates to a valid int.
constexpr double kIntLimit = 2147483648.0;

// Qt 5 refuses images past 2 GiB, Qt 6 allocates them: the noise image of a huge item, or the shadow of a
// distance of a few thousand device pixels, would commit gigabytes on every paint. Past 2^26 pixels (256 MiB
// per image, eight 4K screens, far beyond anything a canvas paints) an effect does without its image.
constexpr qint64 kMaxEffectImagePixels = qint64(1) << 26;

// QImage returns null only when the size overflows or malloc refuses. Under overcommit, Qt 5.15 and 6 get
// lazily mapped buffers of many gigabytes that the transparent fill then touches page by page: at deep zoom
// that ends with the OOM killer, not a null image. Past Qt 5's 2 GiB a drawer's image counts as not
// allocatable, whatever the machine.
constexpr qint64 kMaxDrawerImagePixels = INT_MAX / kBytesPerPixel;

// Whether @p width x @p height pixels fit @p budget. In doubles, so that sizes beyond int and products
// beyond 64 bits compare instead of overflowing; written so that NaN fails.
inline bool fitsPixelBudget(double width, double height, qint64 budget)
{
    return width >= 0.0 && height >= 0.0 && width < kIntLimit && height < kIntLimit && width * height <= double(budget);
}

// Sets @p count pixels from @p pixels on to transparent; nothing for a count <= 0.
inline void clearPixels(quint32 *pixels, int count)
{
    if (count > 0)
        std::memset(pixels, 0, std::size_t(count) * kBytesPerPixel);
}
} // namespace lumivex_detail

#endif // LUMIVEX_RASTER_P_H
