#include "GraphicsEffects.h"

#include "Numeric_p.h"
#include "QtPrivate_p.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

// ---- Gradient noise ------------------------------------------------------------------------------------

GraphicsEffectGradientNoise::NoiseEffect::NoiseEffect()
    : m_state(0)
    , m_level(-1)
    , m_table(768, 0)
{
}

void GraphicsEffectGradientNoise::NoiseEffect::setLevel(int level)
{
    m_level = level;
}

int GraphicsEffectGradientNoise::NoiseEffect::random(int min, int max)
{
    Q_UNUSED(max);
    return min;
}

void GraphicsEffectGradientNoise::NoiseEffect::applyNoise(QImage &image)
{
    Q_UNUSED(image);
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
    drawSource(painter);
}

// ---- Shadow --------------------------------------------------------------------------------------------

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
    return rect;
}

void GraphicsEffectShadow::draw(QPainter *painter)
{
    drawSource(painter);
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

    QPainterPath bounds;
    bounds.addRect(boundingRect());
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
