#include "GraphicsEffects.h"

#include "NoiseKernel_p.h"
#include "Numeric_p.h"
#include "QtPrivate_p.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <cmath>
#include <cstring>
#include <vector>
#include <cstdint>

namespace
{
// Qt 5 refuses images past 2 GiB, Qt 6 allocates them: the noise image of a huge item, or the shadow of a
// distance of a few thousand device pixels, would commit gigabytes on every paint. Past 2^26 pixels (256 MiB
// per image, eight 4K screens, far beyond anything a canvas paints) an effect draws its item plain.
constexpr qint64 kMaxEffectImagePixels = qint64(1) << 26;
} // namespace

// ---- Gradient noise ------------------------------------------------------------------------------------

namespace
{
constexpr int kNoiseInitialLevel = 10;

// The level runs linearly from 100 at opacity 0 to 30 at 0.5 and on to 4 at 1; 0.5 itself belongs to
// the upper branch.
int noiseLevelForOpacity(double opacity)
{
    double base = 30.0;
    double ramp = (opacity - 0.5) * 26.0;
    if (opacity < 0.5) {
        base = 100.0;
        ramp = opacity * 70.0;
    }
    return lumivex_detail::truncateToInt(base - 2.0 * ramp);
}
} // namespace

GraphicsEffectGradientNoise::NoiseEffect::NoiseEffect()
    : m_state(qint32(lumivex_detail::kNoiseSeed))
    , m_level(-1)
    , m_table(lumivex_detail::kNoiseTableSize, 0)
{
    setLevel(kNoiseInitialLevel);
}

void GraphicsEffectGradientNoise::NoiseEffect::setLevel(int level)
{
    // A negative level is level 0 in every respect, also in what level() reports, so asking again for
    // it (or for 0) is the no-op that asking for the current level always is.
    level = qMax(level, 0);
    if (level == m_level)
        return;
    m_level = level;
    std::uint32_t state = lumivex_detail::kNoiseSeed;
    const int half = level / 2;
    for (qint32 &entry : m_table)
        entry = lumivex_detail::noiseRandom(state, 0, level) - half;
    m_state = qint32(state);
}

int GraphicsEffectGradientNoise::NoiseEffect::random(int min, int max)
{
    std::uint32_t state = std::uint32_t(m_state);
    const int value = lumivex_detail::noiseRandom(state, min, max);
    m_state = qint32(state);
    return value;
}

void GraphicsEffectGradientNoise::NoiseEffect::applyNoise(QImage &image)
{
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied) {
        // The walk reads 32-bit premultiplied words; anything else goes through a converted copy.
        QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!converted.isNull()) {
            applyNoise(converted);
            image = converted.convertToFormat(image.format());
            return;
        }
    }
    lumivex_detail::NoiseImage pixels { nullptr, 0, 0, 0 };
    if (!image.isNull() && image.format() == QImage::Format_ARGB32_Premultiplied)
        pixels = { image.bits(), image.width(), image.height(), std::ptrdiff_t(image.bytesPerLine()) };
    std::uint32_t state = 0;
    lumivex_detail::applyNoiseKernel(lumivex_detail::bestNoiseKernel(), pixels, m_table.data(), int(m_table.size()),
                                     state);
    m_state = qint32(state);
}

int GraphicsEffectGradientNoise::NoiseEffect::level() const
{
    return m_level;
}

const std::vector<int> &GraphicsEffectGradientNoise::NoiseEffect::table() const
{
    return m_table;
}

GraphicsEffectGradientNoise::GraphicsEffectGradientNoise(QObject *parent)
    : QGraphicsEffect(parent)
{
}

void GraphicsEffectGradientNoise::draw(QPainter *painter)
{
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    const double opacity = painter->opacity();

    // The aligned rectangle, as QRectF::toAlignedRect() gives it, kept in doubles so that no corner
    // has to fit an int: only the pixel size does.
    const double left = std::floor(bounds.left());
    const double top = std::floor(bounds.top());
    const double width = std::ceil(bounds.left() + bounds.width()) - left;
    const double height = std::ceil(bounds.top() + bounds.height()) - top;
    const bool finite = std::isfinite(left) && std::isfinite(top) && std::isfinite(width) && std::isfinite(height);
    if (finite && !(width > 0.0 && height > 0.0))
        return;

    QImage image;
    if (finite && width * height <= double(kMaxEffectImagePixels))
        image = QImage(lumivex_detail::truncateToInt(width), lumivex_detail::truncateToInt(height),
                       QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        // No image of the item can be made: showing it without noise beats losing it.
        drawSource(painter);
        return;
    }
    image.fill(Qt::transparent);

    QPainter inner(&image);
    inner.setOpacity(opacity);
    inner.translate(-left, -top);
    drawSource(&inner);
    inner.end();

    m_noise.setLevel(noiseLevelForOpacity(opacity));
    m_noise.applyNoise(image);

    // The opacity is already inside the image.
    if (!lumivex_detail::isFiniteTransform(painter->combinedTransform()))
        return;
    painter->save();
    painter->setOpacity(1.0);
    painter->drawImage(QPointF(left, top), image);
    painter->restore();
}

// ---- Shadow --------------------------------------------------------------------------------------------

namespace
{
// A device rectangle whose pixels fit kMaxEffectImagePixels; NaN fails.
bool fitsShadowBudget(const QRectF &deviceRect)
{
    const double pixels = (deviceRect.width() + 1.0) * (deviceRect.height() + 1.0);
    return pixels <= double(kMaxEffectImagePixels);
}

// One past the largest double that truncates to a valid int.
constexpr double kIntLimit = 2147483648.0;

// The pixmap's size grown by 2 * distance per axis, truncated toward zero; an empty size when the shadow
// cannot be built: an axis below one pixel, NaN, beyond the int range or beyond kMaxEffectImagePixels.
QSize grownShadowSize(const QSize &pixmapSize, double distance)
{
    const double width = pixmapSize.width() + 2.0 * distance;
    const double height = pixmapSize.height() + 2.0 * distance;
    // Written so that NaN fails too.
    if (!(width >= 1.0 && width < kIntLimit && height >= 1.0 && height < kIntLimit))
        return QSize();
    const QSize size(lumivex_detail::truncateToInt(width), lumivex_detail::truncateToInt(height));
    if (qint64(size.width()) * size.height() > kMaxEffectImagePixels)
        return QSize();
    return size;
}

// Qt's nearest-neighbour scaling (QImage::scaled with Qt::FastTransformation) of an image that shrinks by
// at most half and stays within the raster engine's 15-bit coordinates takes pixel (X[x], Y[y]) to
// (x, y), with X depending only on the two widths and Y only on the two heights. Those maps are read off
// Qt itself by scaling one-pixel-high and one-pixel-wide images whose pixels hold their own index.
// Empty when the sizes are outside those limits.
std::vector<int> nearestScaleMap(int from, int to, bool horizontal)
{
    constexpr int kLimit = 0x7fff;
    if (from < 1 || to < 1 || from > kLimit || to > kLimit || 2 * qint64(to) < from || to >= 512 * qint64(from))
        return {};
    QImage probe(horizontal ? from : 1, horizontal ? 1 : from, QImage::Format_ARGB32_Premultiplied);
    if (probe.isNull())
        return {};
    // A row, or a column of one-pixel rows: pixel i sits at bits + i * step either way.
    const qsizetype probeStep = horizontal ? 4 : probe.bytesPerLine();
    uchar *bits = probe.bits();
    for (int i = 0; i < from; ++i)
        *reinterpret_cast<quint32 *>(bits + i * probeStep) = 0xff000000u | quint32(i);
    const QImage scaled =
        probe.scaled(horizontal ? to : 1, horizontal ? 1 : to, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (scaled.format() != QImage::Format_ARGB32_Premultiplied || scaled.width() != (horizontal ? to : 1)
        || scaled.height() != (horizontal ? 1 : to))
        return {};
    const qsizetype scaledStep = horizontal ? 4 : scaled.bytesPerLine();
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
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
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
            std::memset(row, 0, std::size_t(width) * 4);
            continue;
        }
        const auto *from = reinterpret_cast<const quint32 *>(source.constScanLine(rows[std::size_t(scaledRow)]));
        std::memset(row, 0, std::size_t(firstColumn) * 4);
        for (const Run &run : runs)
            std::memcpy(row + run.at, from + run.from, std::size_t(run.length) * 4);
        std::memset(row + endColumn, 0, std::size_t(width - endColumn) * 4);
    }
    return shadow;
}

// Tints @p image as filling it with @p color in CompositionMode_SourceIn does: a result that depends on
// each pixel's alpha alone, so Qt's own fill of a strip of the 256 alphas gives it for every pixel.
void tintBySourceIn(QImage &image, const QColor &color)
{
    QImage strip(256, 1, QImage::Format_ARGB32_Premultiplied);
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

// The enlarged, blurred and tinted rendering of @p pixmap, of @p size, through Qt's calls one stage at a
// time: a shadow image, the scaled pixmap drawn into it, a blur target that the blur draws into.
QImage renderShadowInStages(const QPixmap &pixmap, const QSize &size, double distance, double blurRadius,
                              const QColor &color)
{
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    QPixmap scaled = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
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
    if (blurred.size() != size || blurred.format() != QImage::Format_ARGB32_Premultiplied)
        blurred = QImage(size, QImage::Format_ARGB32_Premultiplied);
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

// The same pixels as renderShadowInStages from one full-size image instead of three (the images are large, and freshly mapped
// pages dominate a shadow's cost) and with fewer passes over it. The shadow image is made in one pass
// (scaledAndPlaced). The blur then runs without a painter: it reads the shadow image only to make its own
// half-scaled (or, below radius 4, detached) copy, so the shadow's buffer takes the result, drawn as the
// blur routine draws it through a painter onto a cleared target: scaled back by the factor it shrank the
// image by, with smooth pixmap transformation, onto the image's origin. Drawn over zeros, SourceOver and
// Source give the same pixels, so only what the drawing leaves uncovered (an odd last row or column) is
// cleared. The tint goes through a table.
QImage renderShadow(const QPixmap &pixmap, const QSize &size, double distance, double blurRadius,
                    const QColor &color)
{
    const QImage source = pixmap.toImage();
    QImage shadow;
    if (pixmap.devicePixelRatio() == 1.0 && source.format() == QImage::Format_ARGB32_Premultiplied)
        shadow = scaledAndPlaced(source, size, distance);
    if (shadow.isNull())
        return renderShadowInStages(pixmap, size, distance, blurRadius, color);

    QImage blurred = shadow;
    qt_blurImage(nullptr, blurred, blurRadius, false, true, 0);
    if (blurred.isNull())
        return QImage();
    const int scale = blurred.size() == shadow.size() ? 1 : 2;
    {
        const QSize covered = blurred.size() * scale;
        const int width = shadow.width();
        for (int y = 0; y < shadow.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(shadow.scanLine(y));
            if (y >= covered.height())
                std::memset(row, 0, std::size_t(width) * 4);
            else if (covered.width() < width)
                std::memset(row + covered.width(), 0, std::size_t(width - covered.width()) * 4);
        }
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
} // namespace

GraphicsEffectShadow::GraphicsEffectShadow(QObject *parent)
    : QGraphicsEffect(parent)
    , m_distance(4.0)
    , m_blurRadius(10.0)
{
    m_color.setRgb(0, 0, 0, 80);
}

double GraphicsEffectShadow::distance() const
{
    return m_distance;
}

void GraphicsEffectShadow::setDistance(double distance)
{
    m_distance = distance;
    updateBoundingRect();
}

double GraphicsEffectShadow::blurRadius() const
{
    return m_blurRadius;
}

void GraphicsEffectShadow::setBlurRadius(double blurRadius)
{
    m_blurRadius = blurRadius;
    updateBoundingRect();
}

QColor GraphicsEffectShadow::color() const
{
    return m_color;
}

void GraphicsEffectShadow::setColor(const QColor &color)
{
    m_color = color;
}

QRectF GraphicsEffectShadow::boundingRectFor(const QRectF &rect) const
{
    const double e = m_blurRadius + m_distance;
    // A NaN rectangle would poison Qt's scene index and every repaint region it touches.
    if (!qIsFinite(e))
        return rect;
    return rect | rect.adjusted(-e, -e, e, e);
}

void GraphicsEffectShadow::draw(QPainter *painter)
{
    // No room was asked for, so the item is drawn as if there were no effect.
    if (m_blurRadius + m_distance <= 0) {
        drawSource(painter);
        return;
    }

    // Qt renders the source pixmap over the whole effective rectangle in device pixels, unclipped: an item
    // zoomed far in would get a pixmap of gigabytes (or petabytes) on every paint. Past the shadow's own
    // budget the item is drawn plain, as when the shadow image itself cannot be made.
    if (!fitsShadowBudget(painter->worldTransform().mapRect(boundingRect()))) {
        drawSource(painter);
        return;
    }

    QPoint offset(0, 0);
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;

    // The shadow is built and drawn in device pixels; only the world transform is ours to put back.
    const QTransform worldTransform = painter->worldTransform();
    painter->setWorldTransform(QTransform(), false);

    // A non-finite sum left the bounding rectangle ungrown (no room for a shadow) and a NaN radius would
    // reach qt_blurImage's float-to-int conversions: such an item is drawn plain, like an empty grown size.
    const QSize size = qIsFinite(m_blurRadius + m_distance) ? grownShadowSize(pixmap.size(), m_distance) : QSize();
    if (!size.isEmpty()) {
        const QImage shadow = renderShadow(pixmap, size, m_distance, m_blurRadius, m_color);
        if (!shadow.isNull())
            painter->drawImage(QPointF(offset), shadow);
    }
    painter->drawPixmap(QPointF(offset), pixmap, QRectF());

    painter->setWorldTransform(worldTransform, false);
}

// ---- Clips ---------------------------------------------------------------------------------------------

namespace
{
// Qt turns a clip rectangle into device integers without a range check, so a NaN edge or one that lands
// beyond int on the device gives an arbitrary clip (a rectangle covering everything can show nothing).
// Within this many device units of the origin a rectangle goes to Qt as it is.
constexpr double kClipDeviceLimit = 1 << 20;

bool withinClipDeviceLimit(const QRectF &rect)
{
    // Written so that NaN fails.
    return qAbs(rect.left()) <= kClipDeviceLimit && qAbs(rect.right()) <= kClipDeviceLimit
        && qAbs(rect.top()) <= kClipDeviceLimit && qAbs(rect.bottom()) <= kClipDeviceLimit;
}

// The clip rectangle as the painter can take it: unchanged whenever Qt handles it, otherwise cut to the
// device's neighbourhood, which shows the same pixels; a NaN edge leaves no area.
QRectF paintableClipRect(const QRectF &rect, const QPainter &painter)
{
    const double left = rect.left();
    const double top = rect.top();
    const double right = rect.right();
    const double bottom = rect.bottom();
    if (qIsNaN(left) || qIsNaN(top) || qIsNaN(right) || qIsNaN(bottom))
        return QRectF();
    const QTransform toDevice = painter.combinedTransform();
    if (withinClipDeviceLimit(toDevice.mapRect(rect)))
        return rect;
    bool invertible = false;
    const QTransform toItem = toDevice.inverted(&invertible);
    if (!invertible)
        return QRectF(); // the item collapses to nothing on the device
    if (!toDevice.isAffine())
        return qIsFinite(left + top + right + bottom) ? rect : QRectF();
    // A margin of one device extent on every side still covers the device at a pixel ratio above 1.
    const double extent = qMax(1, qMax(painter.device()->width(), painter.device()->height()));
    const QRectF window = toItem.mapRect(QRectF(-extent, -extent, 3 * extent, 3 * extent));
    return QRectF(QPointF(qBound(window.left(), left, window.right()), qBound(window.top(), top, window.bottom())),
                  QPointF(qBound(window.left(), right, window.right()),
                          qBound(window.top(), bottom, window.bottom())));
}

// A path with a NaN or infinite point has no outline to clip to.
bool isFinitePath(const QPainterPath &path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (!qIsFinite(element.x) || !qIsFinite(element.y))
            return false;
    }
    return true;
}

// QPainterPath::intersected (Qt 5.15, 6.4) crashes once a path reaches about 1e16 times the size of the
// other operand away from it: its clipper runs out of precision. Past 1e12 times, which no canvas comes
// near, the path counts as having no outline here. A rectangle without area, or a NaN one, has nothing to
// show anyway.
constexpr double kClipperReach = 1e12;

bool withinClipperReach(const QRectF &pathBounds, const QRectF &bounds)
{
    const double size = qMax(qAbs(bounds.width()), qAbs(bounds.height()));
    if (!(size > 0.0) || !qIsFinite(size) || !qIsFinite(bounds.left()) || !qIsFinite(bounds.top()))
        return false;
    const QPointF centre = bounds.center();
    const double reach = qMax(qMax(qAbs(pathBounds.left() - centre.x()), qAbs(pathBounds.right() - centre.x())),
                              qMax(qAbs(pathBounds.top() - centre.y()), qAbs(pathBounds.bottom() - centre.y())));
    return reach <= kClipperReach * size;
}
} // namespace

GraphicsEffectClip::GraphicsEffectClip(QRectF clipRect, QObject *parent)
    : QGraphicsEffect(parent)
    , m_clipRect(clipRect)
{
}

QRectF GraphicsEffectClip::clipRect() const
{
    return m_clipRect;
}

void GraphicsEffectClip::setClipRect(QRectF clipRect)
{
    m_clipRect = clipRect;
}

void GraphicsEffectClip::draw(QPainter *painter)
{
    painter->save();
    // Replace, not intersect: the clip shows this rectangle of the item even where the painter's own
    // clip would hide it. restore() brings the caller's clip back.
    painter->setClipRect(paintableClipRect(m_clipRect, *painter), Qt::ReplaceClip);
    drawSource(painter);
    painter->restore();
}

GraphicsEffectClipPathRotated::GraphicsEffectClipPathRotated(double angle, const QPainterPath &path,
                                                             const QPointF &center, const QTransform &transform,
                                                             QObject *parent)
    : QGraphicsEffect(parent)
    , m_angle(angle)
    , m_path(path)
    , m_center(center)
    , m_transform(transform)
{
}

double GraphicsEffectClipPathRotated::angle() const
{
    return m_angle;
}

void GraphicsEffectClipPathRotated::setAngle(double angle)
{
    m_angle = angle;
}

void GraphicsEffectClipPathRotated::draw(QPainter *painter)
{
    // Each call acts before the transform it is applied to: move by -centre, turn, move back.
    QTransform rotation;
    rotation.translate(m_center.x(), m_center.y());
    rotation.rotate(m_angle, Qt::ZAxis);
    rotation.translate(-m_center.x(), -m_center.y());
    const QPainterPath mapped = m_transform.map(rotation.map(m_path));
    if (!isFinitePath(mapped))
        return;

    const QRectF boundsRect = boundingRect();
    if (!withinClipperReach(mapped.boundingRect(), boundsRect))
        return;
    QPainterPath bounds;
    bounds.addRect(boundsRect);
    const QPainterPath clip = mapped.intersected(bounds);
    if (clip.isEmpty())
        return;

    painter->save();
    painter->setClipPath(clip, Qt::ReplaceClip);
    drawSource(painter);
    painter->restore();
}

// ---- Background colour ---------------------------------------------------------------------------------

GraphicsEffectBackgroundColor::GraphicsEffectBackgroundColor(QColor color, QObject *parent)
    : QGraphicsEffect(parent)
    , m_backgroundColor(color)
{
}

QColor GraphicsEffectBackgroundColor::backgroundColor() const
{
    return m_backgroundColor;
}

void GraphicsEffectBackgroundColor::setBackgroundColor(QColor color)
{
    m_backgroundColor = color;
}

void GraphicsEffectBackgroundColor::draw(QPainter *painter)
{
    // The fill ignores the item's opacity: only the colour's own alpha makes it translucent.
    painter->save();
    painter->setOpacity(1.0);
    painter->fillRect(sourceBoundingRect(Qt::LogicalCoordinates), m_backgroundColor);
    painter->restore();
    drawSource(painter);
}
