#include "ShadowImage_p.h"

#include "Numeric_p.h"
#include "QtPrivate_p.h"
#include "Raster_p.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <cmath>
#include <cstring>
#include <vector>

namespace lumivex_detail
{
namespace
{
// The raster engine's coordinates are 15-bit: past this, its sampling is no longer the one read off below.
constexpr int kRasterCoordinateLimit = 0x7fff;
// From this magnification on, Qt's FastTransformation scaling was not checked to stay separable; such
// sizes take the stage-by-stage path.
constexpr qint64 kMaxSampledScale = 512;

// Qt's nearest-neighbour scaling (QImage::scaled with Qt::FastTransformation) of an image that shrinks by
// at most half and stays within the raster engine's 15-bit coordinates takes pixel (X[x], Y[y]) to
// (x, y), with X depending only on the two widths and Y only on the two heights. Those maps are read off
// Qt itself by scaling one-pixel-high and one-pixel-wide images whose pixels hold their own index.
// Empty when the sizes are outside those limits.
std::vector<int> nearestScaleMap(int from, int to, bool horizontal)
{
    if (from < 1 || to < 1 || from > kRasterCoordinateLimit || to > kRasterCoordinateLimit || 2 * qint64(to) < from
        || to >= kMaxSampledScale * qint64(from))
        return {};
    QImage probe(horizontal ? from : 1, horizontal ? 1 : from, kImageFormat);
    if (probe.isNull())
        return {};
    // A row, or a column of one-pixel rows: pixel i sits at bits + i * step either way.
    const qsizetype probeStep = horizontal ? kBytesPerPixel : probe.bytesPerLine();
    uchar *bits = probe.bits();
    for (int i = 0; i < from; ++i)
        *reinterpret_cast<quint32 *>(bits + i * probeStep) = 0xff000000u | quint32(i);
    const QImage scaled
        = probe.scaled(horizontal ? to : 1, horizontal ? 1 : to, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (scaled.format() != kImageFormat || scaled.width() != (horizontal ? to : 1)
        || scaled.height() != (horizontal ? 1 : to))
        return {};
    const qsizetype scaledStep = horizontal ? kBytesPerPixel : scaled.bytesPerLine();
    const uchar *scaledBits = scaled.constBits();
    std::vector<int> map(std::size_t(to), 0);
    for (int i = 0; i < to; ++i) {
        const int index = int(*reinterpret_cast<const quint32 *>(scaledBits + i * scaledStep) & 0xffffffu);
        if (index >= from)
            return {};
        map[std::size_t(i)] = index;
    }
    return map;
}

// The shadow image before the blur, in one pass over a single image: the pixmap scaled to @p size by Qt's
// sampling (read off as above), placed where drawing it at (-distance, -distance) in Source mode onto a
// transparent image puts it (a blit at the rounded offset), transparent elsewhere. Null when the sizes are
// outside what the sampling maps cover, or when memory ran out.
QImage scaledAndPlaced(const QImage &source, const QSize &size, double distance)
{
    const std::vector<int> columns = nearestScaleMap(source.width(), size.width(), true);
    const std::vector<int> rows = nearestScaleMap(source.height(), size.height(), false);
    if (columns.empty() || rows.empty())
        return QImage();
    QImage shadow(size, kImageFormat);
    if (shadow.isNull())
        return QImage();
    // The grown size bounds the distance well inside int, so the rounded shift is an int too.
    const int shift = qRound(-distance);
    const int width = size.width();
    const int height = size.height();
    // Columns of the image that receive a scaled pixel: x - shift within [0, width).
    const int firstColumn = qBound(0, shift, width);
    const int endColumn = qBound(0, width + shift, width);
    // Runs of consecutive source pixels, copied as blocks.
    struct Run {
        int at;
        int from;
        int length;
    };
    std::vector<Run> runs;
    for (int x = firstColumn; x < endColumn; ++x) {
        const int from = columns[std::size_t(x - shift)];
        if (!runs.empty() && runs.back().at + runs.back().length == x && runs.back().from + runs.back().length == from)
            ++runs.back().length;
        else
            runs.push_back({ x, from, 1 });
    }
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(shadow.scanLine(y));
        const int scaledRow = y - shift;
        if (scaledRow < 0 || scaledRow >= height || firstColumn >= endColumn) {
            clearPixels(row, width);
            continue;
        }
        const auto *from = reinterpret_cast<const quint32 *>(source.constScanLine(rows[std::size_t(scaledRow)]));
        clearPixels(row, firstColumn);
        for (const Run &run : runs)
            std::memcpy(row + run.at, from + run.from, std::size_t(run.length) * kBytesPerPixel);
        clearPixels(row + endColumn, width - endColumn);
    }
    return shadow;
}

// Tints @p image as filling it with @p color in CompositionMode_SourceIn does: a result that depends on
// each pixel's alpha alone, so Qt's own fill of a strip of the 256 alphas gives it for every pixel.
void tintBySourceIn(QImage &image, const QColor &color)
{
    QImage strip(256, 1, kImageFormat);
    if (strip.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        return;
    }
    auto *alphas = reinterpret_cast<quint32 *>(strip.scanLine(0));
    for (quint32 a = 0; a < 256; ++a)
        alphas[a] = (a << 24) | (a << 16) | (a << 8) | a;
    QPainter painter(&strip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(strip.rect(), color);
    painter.end();
    const auto *tinted = reinterpret_cast<const quint32 *>(strip.constScanLine(0));
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = tinted[row[x] >> 24];
    }
}
} // namespace

ShadowPlan planShadow(const QRectF &effectRect, double pixelRatio, double distance, double blurRadius)
{
    ShadowPlan plan;
    const double sum = blurRadius + distance;
    // No room was asked for, so the item is drawn as if there were no effect.
    if (sum <= 0)
        return plan;

    // Qt pads the source pixmap to the whole effective rectangle, unclipped: an item zoomed far in, or a
    // huge radius, would get a pixmap of gigabytes (or petabytes) on every paint. Aligned as
    // QRectF::toAlignedRect aligns, in doubles so that no edge has to fit an int before it is checked.
    const double left = std::floor(effectRect.left() * pixelRatio);
    const double top = std::floor(effectRect.top() * pixelRatio);
    const double width = std::ceil((effectRect.left() + effectRect.width()) * pixelRatio) - left;
    const double height = std::ceil((effectRect.top() + effectRect.height()) * pixelRatio) - top;
    if (!(std::abs(left) < kIntLimit && std::abs(top) < kIntLimit)
        || !fitsPixelBudget(width, height, kMaxEffectImagePixels))
        return plan;
    plan.sourceRect = QRect(truncateToInt(left), truncateToInt(top), truncateToInt(width), truncateToInt(height));
    if (plan.sourceRect.isEmpty()) {
        plan.action = ShadowPlan::DrawNothing;
        return plan;
    }

    // A non-finite sum left the bounding rectangle ungrown (no room for a glow) and a NaN radius would reach
    // qt_blurImage's float-to-int conversions: such a source is drawn without its glow.
    plan.action = ShadowPlan::DrawSourceOnly;
    if (!std::isfinite(sum))
        return plan;
    plan.distance = distance * pixelRatio;
    plan.blurRadius = blurRadius * pixelRatio;
    plan.shadowSize = grownShadowSize(plan.sourceRect.size(), plan.distance);
    if (!plan.shadowSize.isEmpty())
        plan.action = ShadowPlan::DrawShadow;
    return plan;
}

QSize grownShadowSize(const QSize &sourceSize, double distance)
{
    const double width = sourceSize.width() + 2.0 * distance;
    const double height = sourceSize.height() + 2.0 * distance;
    // Written so that NaN fails too.
    if (!(width >= 1.0 && height >= 1.0) || !fitsPixelBudget(width, height, kMaxEffectImagePixels))
        return QSize();
    return QSize(truncateToInt(width), truncateToInt(height));
}

QImage renderShadowInStages(const QImage &source, const QSize &size, double distance, double blurRadius,
                            const QColor &color)
{
    QImage shadow(size, kImageFormat);
    QPixmap scaled = QPixmap::fromImage(source).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (shadow.isNull() || scaled.isNull())
        return QImage();
    shadow.fill(0u);

    QPainter painter(&shadow);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(QPointF(-distance, -distance), scaled);
    painter.end();

    // The scaled pixmap is spent: its buffer, of the same size and format, becomes the blur target.
    QImage blurred = scaled.toImage();
    scaled = QPixmap();
    if (blurred.size() != size || blurred.format() != kImageFormat)
        blurred = QImage(size, kImageFormat);
    if (blurred.isNull())
        return QImage();
    blurred.fill(0u);
    painter.begin(&blurred);
    qt_blurImage(&painter, shadow, blurRadius, false, true, 0);
    painter.end();
    shadow = blurred;
    blurred = QImage();

    painter.begin(&shadow);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shadow.rect(), color);
    painter.end();
    return shadow;
}

// One full-size image instead of three (the images are large, and freshly mapped pages dominate a glow's
// cost) and fewer passes over it: the shadow image is made in one pass (scaledAndPlaced), the blur's result
// drawn into that same buffer, and the tint goes through a table. Drawn over zeros, SourceOver and Source
// give the same pixels, so only what the blur's drawing leaves uncovered (an odd last row or column) is
// cleared.
QImage renderShadow(const QImage &source, const QSize &size, double distance, double blurRadius, const QColor &color)
{
    QImage shadow;
    if (source.format() == kImageFormat && source.devicePixelRatio() == 1.0)
        shadow = scaledAndPlaced(source, size, distance);
    if (shadow.isNull())
        return renderShadowInStages(source, size, distance, blurRadius, color);

    QImage blurred = shadow;
    qt_blurImage(nullptr, blurred, blurRadius, false, true, 0);
    if (blurred.isNull())
        return QImage();
    const int scale = blurred.size() == shadow.size() ? 1 : 2;
    const QSize covered = blurred.size() * scale;
    const int width = shadow.width();
    for (int y = 0; y < shadow.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(shadow.scanLine(y));
        if (y >= covered.height())
            clearPixels(row, width);
        else
            clearPixels(row + covered.width(), width - covered.width());
    }
    QPainter painter(&shadow);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), blurred.size()), blurred);
    painter.end();
    blurred = QImage();
    tintBySourceIn(shadow, color);
    return shadow;
}
} // namespace lumivex_detail
