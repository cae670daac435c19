#include "GraphicsEffects.h"

#include "Algorithms.h"

#include "EffectOutputCache_p.h"
#include "NoiseConversion_p.h"
#include "NoiseKernel_p.h"
#include "Numeric_p.h"
#include "PaintRecording_p.h"
#include "Raster_p.h"
#include "ShadowImage_p.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <cmath>
#include <cstdint>
#include <vector>

// ---- Effect output cache -------------------------------------------------------------------------------

using lumivex_detail::EffectOutputCache;

void SetEffectOutputCacheBudget(qint64 bytes)
{
    EffectOutputCache::instance().setBudget(bytes);
}

qint64 EffectOutputCacheBudget()
{
    return EffectOutputCache::instance().budget();
}

qint64 EffectOutputCacheUsage()
{
    return EffectOutputCache::instance().usage();
}

namespace
{
// What @p paint, painting an item, records on a device of @p size: see PaintRecording.
template <typename Paint>
QByteArray recordedPaint(const QSize &size, Paint paint)
{
    lumivex_detail::PaintRecording recording(size);
    QPainter painter(&recording);
    paint(&painter);
    painter.end();
    return recording.fingerprint();
}

// Whether a recording made now shows that the kept output is the one this paint would render.
bool sameRecording(const QByteArray &now, const lumivex_detail::EffectOutput &kept)
{
    return !now.isEmpty() && now == kept.recording;
}
} // namespace

// ---- Gradient noise ------------------------------------------------------------------------------------

namespace
{
constexpr int kNoiseInitialLevel = 10;

// The noise level at three opacities: strong on faint items, so that they still read as textured, and a
// trace on opaque ones. Between them it runs linearly; 0.5 itself belongs to the upper branch.
constexpr double kNoiseLevelTransparent = 100.0;
constexpr double kNoiseLevelHalf = 30.0;
constexpr double kNoiseLevelOpaque = 4.0;

int noiseLevelForOpacity(double opacity)
{
    // Half the level's drop per unit of opacity, exact in doubles (70 and 26), as the ramp has always been
    // computed: base - 2 * ramp.
    double base = kNoiseLevelHalf;
    double ramp = (opacity - 0.5) * ((kNoiseLevelHalf - kNoiseLevelOpaque) / 2.0 / 0.5);
    if (opacity < 0.5) {
        base = kNoiseLevelTransparent;
        ramp = opacity * ((kNoiseLevelTransparent - kNoiseLevelHalf) / 2.0 / 0.5);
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
    std::uint32_t state = 0;
    lumivex_detail::applyNoiseToImage(image, m_table.data(), int(m_table.size()), state);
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
    // Disabled, the effect is not asked to draw, and whatever its item does meanwhile goes unreported.
    connect(this, &QGraphicsEffect::enabledChanged, this, [this] { EffectOutputCache::instance().drop(this); });
}

GraphicsEffectGradientNoise::~GraphicsEffectGradientNoise()
{
    EffectOutputCache::instance().drop(this);
}

using lumivex_detail::alignedOutward;
using lumivex_detail::isFiniteRect;

namespace
{
// The device scale of @p painter per axis (pixel ratio included), or 1 where it is degenerate: a collapsed
// or non-finite transform shows nothing anyway, and one pixel per unit keeps the image bounded.
QSizeF deviceScale(const QPainter &painter)
{
    const QSizeF scale = ExtractScale(painter.deviceTransform());
    const bool usable
        = std::isfinite(scale.width()) && std::isfinite(scale.height()) && scale.width() > 0.0 && scale.height() > 0.0;
    return usable ? scale : QSizeF(1.0, 1.0);
}

// The part of @p area (in the scaled item space that @p toDevice maps to the device) that @p painter's
// device shows, with its clip; @p area itself where that cannot be told.
QRectF visiblePart(const QPainter &painter, const QTransform &toDevice, const QRectF &area)
{
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    const QPaintDevice *device = painter.device();
    if (!invertible || device == nullptr)
        return area;
    // The device's extent in physical pixels: a generous bound whether width() counts logical or physical ones.
    const double ratio = qMax(1.0, device->devicePixelRatioF());
    QRectF shown = fromDevice.mapRect(QRectF(0, 0, device->width() * ratio, device->height() * ratio));
    if (painter.hasClipping()) {
        const QRectF clip = (painter.clipBoundingRect() * painter.deviceTransform() * fromDevice).boundingRect();
        shown &= clip;
    }
    return alignedOutward(shown & area);
}

// The final draw of a noised image, the same whether it was rendered now or kept.
void drawNoised(QPainter *painter, const QSizeF &scale, const QRectF &area, const QImage &image)
{
    // The opacity is already inside the image.
    if (!lumivex_detail::isFiniteTransform(painter->combinedTransform()))
        return;
    painter->save();
    painter->setOpacity(1.0);
    painter->scale(1.0 / scale.width(), 1.0 / scale.height());
    painter->drawImage(area.topLeft(), image);
    painter->restore();
}
} // namespace

void GraphicsEffectGradientNoise::draw(QPainter *painter)
{
    // The host's item may remove or replace this effect, which deletes it, from inside the calls that reach
    // its code (boundingRect(), paint()); after each of them nothing of this object is touched unless it lives.
    const QPointer<GraphicsEffectGradientNoise> alive(this);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    if (!alive)
        return;
    const double opacity = painter->opacity();

    // The item is rendered at device resolution (scale and pixel ratio, not rotation), so it is as sharp as
    // without the effect; at a scale of exactly 1 the image is the item's own aligned rectangle.
    QSizeF scale = deviceScale(*painter);
    QRectF area = alignedOutward(QRectF(bounds.left() * scale.width(), bounds.top() * scale.height(),
                                        bounds.width() * scale.width(), bounds.height() * scale.height()));
    const bool finite = isFiniteRect(area);
    if (finite && !(area.width() > 0.0 && area.height() > 0.0))
        return;
    if (finite
        && !lumivex_detail::fitsPixelBudget(area.width(), area.height(), lumivex_detail::kMaxEffectImagePixels)) {
        // Deep zoom: only what the device shows is rendered, so the noise pattern follows that part.
        const QTransform toDevice
            = QTransform::fromScale(1.0 / scale.width(), 1.0 / scale.height()) * painter->deviceTransform();
        area = visiblePart(*painter, toDevice, area);
        // A device larger than the budget itself: fewer pixels per device pixel rather than none.
        const double pixels = area.width() * area.height();
        if (isFiniteRect(area) && pixels > double(lumivex_detail::kMaxEffectImagePixels)) {
            const double shrink = std::sqrt(double(lumivex_detail::kMaxEffectImagePixels) / pixels) * 0.99;
            scale = QSizeF(scale.width() * shrink, scale.height() * shrink);
            area = alignedOutward(
                QRectF(area.left() * shrink, area.top() * shrink, area.width() * shrink, area.height() * shrink));
        }
        if (isFiniteRect(area) && !(area.width() > 0.0 && area.height() > 0.0))
            return;
    }

    QImage image;
    if (isFiniteRect(area)
        && lumivex_detail::fitsPixelBudget(area.width(), area.height(), lumivex_detail::kMaxEffectImagePixels))
        image = QImage(lumivex_detail::truncateToInt(area.width()), lumivex_detail::truncateToInt(area.height()),
                       lumivex_detail::kImageFormat);
    if (image.isNull()) {
        // No image of the item can be made: showing it without noise beats losing it.
        drawSource(painter);
        return;
    }
    const QPainter::RenderHints hints = painter->renderHints();
    const QTransform toImage
        = QTransform::fromScale(scale.width(), scale.height()) * QTransform::fromTranslate(-area.left(), -area.top());
    const auto paintItem = [&](QPainter *inner) {
        // As Qt's own effects render their source: with the host's hints, so antialiasing survives.
        inner->setRenderHints(hints);
        inner->setOpacity(opacity);
        inner->setWorldTransform(toImage);
        drawSource(inner);
    };
    const int level = noiseLevelForOpacity(opacity);

    // The item paints into a recording first: the same calls as when the kept output was rendered render
    // the same pixels, and the same pixels take the same noise.
    EffectOutputCache &cache = EffectOutputCache::instance();
    const bool keep = cache.budget() > 0;
    lumivex_detail::OutputKey key;
    lumivex_detail::EffectOutput kept;
    QByteArray recording;
    if (keep) {
        key.add(area).add(opacity).add(qint64(level));
        if (const lumivex_detail::EffectOutput *found = cache.find(this, key.bytes())) {
            kept = *found;
            recording = recordedPaint(image.size(), paintItem);
            // Deleted meanwhile: the item as it last rendered, without noise.
            if (!alive) {
                drawNoised(painter, scale, area, kept.rendering);
                return;
            }
            if (sameRecording(recording, kept)) {
                drawNoised(painter, scale, area, kept.result);
                return;
            }
        }
    }

    image.fill(Qt::transparent);
    QPainter inner(&image);
    paintItem(&inner);
    inner.end();
    // Deleted meanwhile, the effect adds nothing more: the rest of this paint shows the item as rendered.
    if (!alive) {
        drawNoised(painter, scale, area, image);
        return;
    }
    m_noise.setLevel(level);
    QImage result;
    if (!kept.rendering.isNull() && kept.rendering == image) {
        result = kept.result;
    } else if (!keep) {
        // Nothing is kept to compare a later rendering with: the noise goes into this one, as it always did.
        m_noise.applyNoise(image);
        result = image;
    } else {
        result = image; // a copy of its own once the noise writes, so the rendering stays as it was
        m_noise.applyNoise(result);
    }
    // Where no copy could be made the image has no noise: nothing worth keeping.
    // Kept without a recording at first (an item that renders once is never recorded), an output is drawn
    // again once the recording made beside a later render vouches for that render.
    if (keep && result.constBits() != image.constBits())
        cache.store(this, { key.bytes(), recording, image, result });
    drawNoised(painter, scale, area, result);
}

// ---- Shadow --------------------------------------------------------------------------------------------

namespace
{
// A faint glow that reads as depth rather than as an outline, on light and dark canvases alike.
constexpr double kShadowDefaultDistance = 4.0;
constexpr double kShadowDefaultBlurRadius = 10.0;
constexpr int kShadowDefaultAlpha = 80;
} // namespace

GraphicsEffectShadow::GraphicsEffectShadow(QObject *parent)
    : QGraphicsEffect(parent)
    , m_distance(kShadowDefaultDistance)
    , m_blurRadius(kShadowDefaultBlurRadius)
{
    m_color.setRgb(0, 0, 0, kShadowDefaultAlpha);
    // Disabled, the effect is not asked to draw, and whatever its item does meanwhile goes unreported.
    connect(this, &QGraphicsEffect::enabledChanged, this, [this] { EffectOutputCache::instance().drop(this); });
}

GraphicsEffectShadow::~GraphicsEffectShadow()
{
    EffectOutputCache::instance().drop(this);
}

double GraphicsEffectShadow::distance() const
{
    return m_distance;
}

void GraphicsEffectShadow::setDistance(double distance)
{
    const bool changed = !lumivex_detail::sameValue(m_distance, distance);
    m_distance = distance;
    if (changed)
        EffectOutputCache::instance().drop(this);
    updateBoundingRect();
    if (changed)
        Q_EMIT distanceChanged(m_distance);
}

double GraphicsEffectShadow::blurRadius() const
{
    return m_blurRadius;
}

void GraphicsEffectShadow::setBlurRadius(double blurRadius)
{
    const bool changed = !lumivex_detail::sameValue(m_blurRadius, blurRadius);
    m_blurRadius = blurRadius;
    if (changed)
        EffectOutputCache::instance().drop(this);
    updateBoundingRect();
    if (changed)
        Q_EMIT blurRadiusChanged(m_blurRadius);
}

QColor GraphicsEffectShadow::color() const
{
    return m_color;
}

void GraphicsEffectShadow::setColor(const QColor &color)
{
    const bool changed = !lumivex_detail::sameValue(m_color, color);
    m_color = color;
    if (changed)
        EffectOutputCache::instance().drop(this);
    if (changed)
        Q_EMIT colorChanged(m_color);
}

QRectF GraphicsEffectShadow::boundingRectFor(const QRectF &rect) const
{
    const double e = m_blurRadius + m_distance;
    // A NaN rectangle would poison Qt's scene index and every repaint region it touches.
    if (!qIsFinite(e))
        return rect;
    return rect | rect.adjusted(-e, -e, e, e);
}

namespace
{
// The final draw of a shadow, the same whether its images were rendered now or kept: built and drawn in
// device pixels, so only the world transform and the opacity are ours to put back.
void drawShadowed(QPainter *painter, double ratio, const QPoint &offset, const QImage &shadow, const QImage &source)
{
    const QTransform worldTransform = painter->worldTransform();
    const double opacity = painter->opacity();
    painter->setWorldTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio), false);
    // The source already carries the item's opacity (Qt renders it in): drawn at the painter's opacity
    // once more, the item would show at its square.
    painter->setOpacity(1.0);
    if (!shadow.isNull())
        painter->drawImage(QPointF(offset), shadow);
    painter->drawImage(QPointF(offset), source);
    painter->setOpacity(opacity);
    painter->setWorldTransform(worldTransform, false);
}
} // namespace

void GraphicsEffectShadow::draw(QPainter *painter)
{
    using lumivex_detail::ShadowPlan;
    // As for the noise: the host's item may delete this effect from inside boundingRect() or paint().
    const QPointer<GraphicsEffectShadow> alive(this);
    const QRectF sourceRect = sourceBoundingRect(Qt::DeviceCoordinates);
    if (!alive)
        return;
    // Distance and radius count in the device's logical pixels, as Qt's own effects count them, so the glow
    // looks the same on every screen; it is built at the device's physical resolution.
    const double deviceRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double ratio = std::isfinite(deviceRatio) && deviceRatio > 0.0 ? deviceRatio : 1.0;
    // Qt pads its device pixmap to what this effect's boundingRectFor makes of the source's device rectangle;
    // the source is rendered here over the same rectangle.
    const QRectF effectRect = boundingRectFor(sourceRect);
    const ShadowPlan plan = lumivex_detail::planShadow(effectRect, ratio, m_distance, m_blurRadius);
    if (plan.action == ShadowPlan::DrawPlain) {
        drawSource(painter);
        return;
    }
    if (plan.action == ShadowPlan::DrawNothing)
        return;

    const QPoint offset = plan.sourceRect.topLeft();
    const QPainter::RenderHints hints = painter->renderHints();
    // Item to logical device pixels, to physical ones, to the source image's pixels.
    const QTransform toSource = painter->worldTransform() * QTransform::fromScale(ratio, ratio)
        * QTransform::fromTranslate(-plan.sourceRect.x(), -plan.sourceRect.y());
    const auto paintItem = [&](QPainter *inner) {
        inner->setRenderHints(hints);
        inner->setWorldTransform(toSource);
        drawSource(inner);
    };

    // As for the noise: a recording that matches the kept one draws the kept source and glow. Without a
    // glow there is nothing to save but the source, which the recording costs nearly as much as.
    EffectOutputCache &cache = EffectOutputCache::instance();
    const bool keep = cache.budget() > 0 && plan.action == ShadowPlan::DrawShadow;
    lumivex_detail::OutputKey key;
    lumivex_detail::EffectOutput kept;
    QByteArray recording;
    if (keep) {
        key.add(qint64(plan.action)).add(qint64(plan.sourceRect.width())).add(qint64(plan.sourceRect.height()));
        key.add(qint64(plan.shadowSize.width())).add(qint64(plan.shadowSize.height())).add(plan.distance);
        key.add(plan.blurRadius).add(qint64(m_color.spec())).add(qint64(m_color.rgba64()));
        if (const lumivex_detail::EffectOutput *found = cache.find(this, key.bytes())) {
            kept = *found;
            recording = recordedPaint(plan.sourceRect.size(), paintItem);
            // Deleted meanwhile: the item as it last rendered, without a glow.
            if (!alive) {
                drawShadowed(painter, ratio, offset, QImage(), kept.rendering);
                return;
            }
            if (sameRecording(recording, kept)) {
                drawShadowed(painter, ratio, offset, kept.result, kept.rendering);
                return;
            }
        }
    }

    // Not through sourcePixmap(): Qt renders that at one pixel per logical device pixel, blurred on a pixel
    // ratio above 1, and caches it where drawSource() would later draw it in place of the item, also on a
    // device of another pixel ratio.
    QImage source(plan.sourceRect.size(), lumivex_detail::kImageFormat);
    if (source.isNull())
        return;
    source.fill(0u);
    QPainter inner(&source);
    paintItem(&inner);
    inner.end();
    // Deleted while the item painted, the effect adds no glow: the rest of this paint shows the item alone.
    const bool glow = alive && plan.action == ShadowPlan::DrawShadow;
    QImage shadow;
    if (glow && !kept.result.isNull() && kept.rendering == source)
        shadow = kept.result; // the glow is the source's pixels enlarged, blurred and tinted, nothing else
    else if (glow)
        shadow = lumivex_detail::renderShadow(source, plan.shadowSize, plan.distance, plan.blurRadius, m_color);
    // A glow that could not be built this time may be built the next.
    if (glow && keep && !shadow.isNull())
        cache.store(this, { key.bytes(), recording, source, shadow });
    drawShadowed(painter, ratio, offset, shadow, source);
}

// ---- Clips ---------------------------------------------------------------------------------------------

namespace
{
// Qt turns a clip rectangle into device integers without a range check, so a NaN edge or one that lands
// beyond int on the device gives an arbitrary clip (a rectangle covering everything can show nothing).
// Within this many device units of the origin a rectangle goes to Qt as it is.
constexpr double kClipDeviceLimit = 1 << 20;
// What a QPicture counts as for an item without a finite bounding rectangle: a device larger than any canvas.
constexpr double kPictureExtent = 1 << 16;

// A picture records for a device it does not know yet; its own size is what it has recorded so far.
bool recordsForLater(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    return engine != nullptr && engine->type() == QPaintEngine::Picture;
}

bool withinClipDeviceLimit(const QRectF &rect)
{
    // Written so that NaN fails.
    return qAbs(rect.left()) <= kClipDeviceLimit && qAbs(rect.right()) <= kClipDeviceLimit
        && qAbs(rect.top()) <= kClipDeviceLimit && qAbs(rect.bottom()) <= kClipDeviceLimit;
}

// The clip rectangle as the painter can take it: unchanged whenever Qt handles it, otherwise cut to a window
// that holds all it can show, so the same pixels show; a NaN edge leaves no area. @p itemBounds, the item's
// logical bounding rectangle, is only read for a painter that records for later.
QRectF paintableClipRect(const QRectF &rect, const QPainter &painter, const QRectF &itemBounds)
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
    // On a picture the window is the item, which Qt expects to paint within its bounding rectangle, grown by
    // its own size on every side; kept that small, because Qt's raster engine places the edges of a rotated
    // clip less exactly the farther they reach (some pixels off at 1e5 units, nothing shown at 4e5 on Qt 6.4).
    QRectF window;
    const bool recording = recordsForLater(painter);
    if (recording) {
        const QRectF bounds = itemBounds.normalized();
        const double margin = qMax(1.0, qMax(bounds.width(), bounds.height()));
        window = bounds.adjusted(-margin, -margin, margin, margin);
    }
    if (!recording || !isFiniteRect(window)) {
        // A margin of one device extent on every side still covers the device at a pixel ratio above 1.
        const double extent
            = recording ? kPictureExtent : qMax(1, qMax(painter.device()->width(), painter.device()->height()));
        window = toItem.mapRect(QRectF(-extent, -extent, 3 * extent, 3 * extent));
    }
    return QRectF(QPointF(qBound(window.left(), left, window.right()), qBound(window.top(), top, window.bottom())),
                  QPointF(qBound(window.left(), right, window.right()), qBound(window.top(), bottom, window.bottom())));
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
    const bool changed = !lumivex_detail::sameValue(m_clipRect, clipRect);
    m_clipRect = clipRect;
    if (changed)
        Q_EMIT clipRectChanged(m_clipRect);
}

void GraphicsEffectClip::draw(QPainter *painter)
{
    QRectF itemBounds;
    if (recordsForLater(*painter)) {
        // The host's boundingRect() could remove this effect from its item, which deletes it.
        const QPointer<GraphicsEffectClip> alive(this);
        itemBounds = sourceBoundingRect(Qt::LogicalCoordinates);
        if (!alive)
            return;
    }
    painter->save();
    // Replace, not intersect: the clip shows this rectangle of the item even where the painter's own
    // clip would hide it. restore() brings the caller's clip back.
    painter->setClipRect(paintableClipRect(m_clipRect, *painter, itemBounds), Qt::ReplaceClip);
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
    const bool changed = !lumivex_detail::sameValue(m_angle, angle);
    m_angle = angle;
    if (changed)
        Q_EMIT angleChanged(m_angle);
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
    const bool changed = !lumivex_detail::sameValue(m_backgroundColor, color);
    m_backgroundColor = color;
    if (changed)
        Q_EMIT backgroundColorChanged(m_backgroundColor);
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
