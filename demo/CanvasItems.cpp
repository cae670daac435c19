/*
 * Provides the items of a demo canvas (a text card, a generated landscape, an ellipse and a dense
 * drawing of curves) and puts one of each into a scene. The shared base class keeps the size and
 * the effect settings, turns the settings into a Qt graphics effect, and reports moves, resizes
 * and destruction through optional callbacks. Subclasses draw themselves in paintContent from the
 * rectangle in the context, which follows the size, so a resize needs no new content. Clips are
 * the exception among the effects: they hold item coordinates and are applied again after a
 * resize.
 */
#include "CanvasItems.h"

#include <GraphicsEffects.h>

#include <QtCore/QRandomGenerator>
#include <QtCore/QtMath>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QGraphicsScene>

#include <algorithm>
#include <cmath>

namespace
{
// Fixed, so the heavy drawing (and with it every gallery picture) is the same on every run.
constexpr quint32 kStrokeSeed = 20240611;

// Places 2 * points corners on an ellipse fitted to rect, alternating between the full radius and
// 0.55 of it. The angle starts at -90 degrees, which is up because y grows downwards. With 5
// points the corners are 36 degrees apart, and in a 100 x 100 rectangle at the origin the first is
// (50, 0).
QPainterPath starPath(const QRectF &rect, int points)
{
    QPainterPath path;
    const QPointF centre = rect.center();
    for (int i = 0; i < 2 * points; ++i) {
        const double angle = M_PI * i / points - M_PI / 2;
        const double radius = (i % 2 == 0) ? 1.0 : 0.55;
        const QPointF p(centre.x() + radius * rect.width() / 2 * std::cos(angle),
                        centre.y() + radius * rect.height() / 2 * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Null when the item has no effect or one of another type, which tells applyEffect to create a new
// one instead of updating it.
template <typename Effect>
Effect *effectOfKind(QGraphicsItem *item)
{
    return qobject_cast<Effect *>(item->graphicsEffect());
}
} // namespace

// ---- CanvasItem ----------------------------------------------------------------------------------------

CanvasItem::CanvasItem(const QString &name, const QSizeF &size)
    : m_name(name)
    , m_size(size)
{
    // Without ItemSendsGeometryChanges Qt does not report position and transform changes to
    // itemChange, and geometryChanged would stay silent on moves.
    setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
}

CanvasItem::~CanvasItem()
{
    // The subclass part is already gone when this runs, so the callback must treat the item as a
    // plain CanvasItem at most.
    if (destroyed)
        destroyed();
}

void CanvasItem::setSize(const QSizeF &size)
{
    // Has to come before m_size changes: boundingRect() is computed from it, and the scene needs
    // the old rectangle to update its index and repaint the old area.
    prepareGeometryChange();
    m_size = size;
    // Both clips are stored in item coordinates, so they have to follow the new rectangle.
    if (m_effect.kind == EffectKind::Clip || m_effect.kind == EffectKind::ClipPathRotated)
        applyEffect(m_effect);
    if (geometryChanged)
        geometryChanged();
}

// Depends on the given size alone, not on m_size. Subclasses override it to move the origin, and
// boundingRect() follows.
QRectF CanvasItem::rectForSize(const QSizeF &size) const
{
    return QRectF(QPointF(0, 0), size);
}

QRectF CanvasItem::boundingRect() const
{
    return rectForSize(m_size);
}

void CanvasItem::applyEffect(const EffectSettings &settings)
{
    // Stored so that setSize can apply it again. In that call settings refers to m_effect itself,
    // so m_effect must not be altered before the switch has read it.
    m_effect = settings;
    setOpacity(settings.opacity);
    const QRectF rect = boundingRect();
    // The effect setters request no repaint (only the shadow's geometry setters do), hence update() below.
    switch (settings.kind) {
    case EffectKind::None:
        // The item owns its effect: setting null or another effect deletes the current one, so
        // pointers to it must not be kept.
        setGraphicsEffect(nullptr);
        break;
    case EffectKind::GradientNoise:
        if (!effectOfKind<GraphicsEffectGradientNoise>(this))
            setGraphicsEffect(new GraphicsEffectGradientNoise);
        break;
    case EffectKind::Shadow: {
        auto *shadow = effectOfKind<GraphicsEffectShadow>(this);
        if (!shadow) {
            shadow = new GraphicsEffectShadow;
            setGraphicsEffect(shadow);
        }
        shadow->setDistance(settings.shadowDistance);
        shadow->setBlurRadius(settings.shadowBlurRadius);
        shadow->setColor(settings.shadowColor);
        break;
    }
    case EffectKind::Clip: {
        // The inset is a fraction of each side, taken off at both ends: 0.1 on a 200 x 100 item at
        // the origin leaves (20, 10) with size 160 x 80. At 0.5 nothing is left.
        const double dx = rect.width() * settings.clipInset;
        const double dy = rect.height() * settings.clipInset;
        const QRectF clip = rect.adjusted(dx, dy, -dx, -dy);
        if (auto *effect = effectOfKind<GraphicsEffectClip>(this))
            effect->setClipRect(clip);
        else
            setGraphicsEffect(new GraphicsEffectClip(clip));
        break;
    }
    case EffectKind::ClipPathRotated:
        // Path and centre are fixed at construction; a new rectangle needs a new effect.
        setGraphicsEffect(
            new GraphicsEffectClipPathRotated(settings.clipAngle, starPath(rect, 5), rect.center(), QTransform()));
        break;
    case EffectKind::BackgroundColor:
        if (auto *effect = effectOfKind<GraphicsEffectBackgroundColor>(this))
            effect->setBackgroundColor(settings.backgroundColor);
        else
            setGraphicsEffect(new GraphicsEffectBackgroundColor(settings.backgroundColor));
        break;
    }
    update();
}

QVariant CanvasItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Both notifications arrive after the change, so the callback reads the new geometry.
    if ((change == ItemPositionHasChanged || change == ItemTransformHasChanged) && geometryChanged)
        geometryChanged();
    return CachedGraphicsItem::itemChange(change, value);
}

// ---- CardItem ------------------------------------------------------------------------------------------

CardItem::CardItem(const QString &title, const QString &text, const QSizeF &size)
    : CanvasItem(QStringLiteral("Card"), size)
    , m_title(title)
    , m_text(text)
{
}

void CardItem::paintContent(DrawContext *context)
{
    QPainter *painter = context->painter;
    const QRectF rect = context->boundRect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, QColor(58, 96, 168));
    fill.setColorAt(1, QColor(34, 58, 110));
    painter->setPen(QPen(QColor(20, 34, 70), 1.5));
    painter->setBrush(fill);
    // Half of the 1.5 wide pen lies outside the path; the 0.75 inset keeps the outline within the
    // bounding rectangle.
    painter->drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);

    const QRectF inner = rect.adjusted(14, 10, -14, -10);
    QFont titleFont = painter->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(Qt::white);
    const QRectF titleRect(inner.left(), inner.top(), inner.width(), 28);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, m_title);

    // The painter still holds the title font here, so bold has to be switched off again.
    QFont bodyFont = painter->font();
    bodyFont.setPixelSize(13);
    bodyFont.setBold(false);
    painter->setFont(bodyFont);
    painter->setPen(QColor(222, 230, 246));
    // The body starts 34 below the inner top, 6 below the 28 high title strip. On a 250 x 150 card
    // the title spans y 10 to 38 and the body 44 to 140.
    painter->drawText(inner.adjusted(0, 34, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
    painter->restore();
}

// ---- ImageItem -----------------------------------------------------------------------------------------

QImage makeLandscape(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    QLinearGradient sky(rect.topLeft(), rect.bottomLeft());
    sky.setColorAt(0, QColor(255, 170, 110));
    sky.setColorAt(0.6, QColor(250, 220, 170));
    painter.fillRect(rect, sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 244, 214));
    painter.drawEllipse(QPointF(rect.width() * 0.7, rect.height() * 0.38), rect.height() * 0.14, rect.height() * 0.14);
    const QColor ridges[] = { QColor(150, 90, 120), QColor(100, 64, 110), QColor(58, 40, 82) };
    // Painted from back to front, each ridge covering the one behind. For a height of 200 the base
    // lines are 110, 140 and 170, and the two waves move the crest by at most 34 either way.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath ridge;
        const double base = rect.height() * (0.55 + 0.15 * layer);
        ridge.moveTo(0, rect.height());
        for (int x = 0; x <= size.width(); x += 4) {
            const double y = base - rect.height() * 0.12 * std::sin(x * (0.018 + 0.009 * layer) + layer * 1.7)
                - rect.height() * 0.05 * std::sin(x * 0.061 + layer);
            ridge.lineTo(x, y);
        }
        ridge.lineTo(rect.width(), rect.height());
        ridge.closeSubpath();
        painter.setBrush(ridges[layer]);
        painter.drawPath(ridge);
    }
    // The return value is formed before the local painter is destroyed, so painting has to end
    // here first.
    painter.end();
    return image;
}

ImageItem::ImageItem(const QSizeF &size)
    : CanvasItem(QStringLiteral("Image"), size)
    , m_image(makeLandscape(QSize(320, 200)))
{
}

void ImageItem::paintContent(DrawContext *context)
{
    context->painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture keeps its 320 x 200 pixels whatever the item's size and is stretched to fit.
    context->painter->drawImage(context->boundRect, m_image);
}

// ---- EllipseItem ---------------------------------------------------------------------------------------

EllipseItem::EllipseItem(const QSizeF &size)
    : CanvasItem(QStringLiteral("Ellipse"), size)
{
}

// The origin is the centre, so the position names the centre and a rotation about the origin turns
// the ellipse in place.
QRectF EllipseItem::rectForSize(const QSizeF &size) const
{
    return QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height());
}

void EllipseItem::paintContent(DrawContext *context)
{
    QPainter *painter = context->painter;
    const QRectF rect = context->boundRect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(rect.center() - QPointF(rect.width() * 0.15, rect.height() * 0.2),
                         std::max(rect.width(), rect.height()) * 0.6);
    fill.setColorAt(0, QColor(140, 230, 190));
    fill.setColorAt(1, QColor(20, 140, 120));
    painter->setPen(QPen(QColor(10, 80, 70), 2));
    painter->setBrush(fill);
    painter->drawEllipse(rect.adjusted(1, 1, -1, -1));
    painter->restore();
}

// ---- HeavyItem -----------------------------------------------------------------------------------------

HeavyItem::HeavyItem(const QSizeF &size, int strokeCount)
    : CanvasItem(QStringLiteral("Heavy drawing"), size)
{
    // Short curves along a smooth flow field: dense enough that painting them directly is visibly
    // slower than drawing one cached image.
    QRandomGenerator random(kStrokeSeed);
    // A negative count would turn into a huge size_t; it is reserved as 0, and the loop below then
    // adds nothing.
    m_strokes.reserve(static_cast<size_t>(std::max(0, strokeCount)));
    for (int i = 0; i < strokeCount; ++i) {
        const QPointF from(random.generateDouble(), random.generateDouble());
        // The direction depends only on the position, so neighbouring strokes run nearly parallel.
        // Points are fractions of the item's sides, scaled when painted.
        auto direction = [](const QPointF &p) {
            const double angle = 2.2 * std::sin(3.1 * p.x() + 1.3) + 1.9 * std::cos(4.3 * p.y());
            return QPointF(std::cos(angle), std::sin(angle));
        };
        const double length = 0.02 + 0.035 * random.generateDouble();
        const QPointF control = from + direction(from) * length;
        const QPointF to = control + direction(control) * length;
        // A handful of opaque inks: the drawing stays as busy to paint but compresses into small pictures.
        static const QColor inks[] = { QColor(52, 92, 180), QColor(120, 70, 170), QColor(196, 64, 120),
                                       QColor(230, 130, 60), QColor(40, 150, 140) };
        // Inks form slanted bands: a start at (0.5, 0.5) gives 0.5 * 5 = 2.5, so ink 2. The
        // minimum keeps the index within the five entries.
        const int ink = std::min(4, static_cast<int>((from.x() * 0.7 + from.y() * 0.3) * 5));
        m_strokes.push_back({ from, control, to, inks[ink], 0.6 + 1.2 * random.generateDouble() });
    }
}

void HeavyItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    QElapsedTimer timer;
    timer.start();
    // Times the whole base class paint, whether or not it ends up calling paintContent.
    CanvasItem::paint(painter, option, widget);
    m_lastPaintMs = timer.nsecsElapsed() / 1e6;
}

void HeavyItem::paintContent(DrawContext *context)
{
    // Counted here and not in paint(), so it tells how often the curves were really drawn.
    ++m_callbacks;
    QPainter *painter = context->painter;
    const double w = context->boundRect.width();
    const double h = context->boundRect.height();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(60, 60, 70), 1.5));
    painter->setBrush(QColor(252, 250, 244));
    // Only width and height are used, which relies on the rectangle starting at (0, 0), as the
    // base rectForSize makes it.
    painter->drawRect(QRectF(0.75, 0.75, w - 1.5, h - 1.5));
    for (const Stroke &stroke : m_strokes) {
        QPainterPath path(QPointF(stroke.from.x() * w, stroke.from.y() * h));
        path.quadTo(QPointF(stroke.control.x() * w, stroke.control.y() * h),
                    QPointF(stroke.to.x() * w, stroke.to.y() * h));
        painter->setPen(QPen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap));
        // The background brush is still set in the first round and would fill the curve.
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    }
    painter->restore();
}

// ---- Scene ---------------------------------------------------------------------------------------------

CanvasScene populateScene(QGraphicsScene *scene)
{
    CanvasScene items;
    items.card = new CardItem(QStringLiteral("Lumivex canvas"),
                              QStringLiteral("Select an item, drag its handles to resize it, the round "
                                             "handle to rotate it. Shift keeps the aspect ratio."),
                              QSizeF(250, 150));
    items.card->setPos(40, 40);
    items.image = new ImageItem(QSizeF(220, 140));
    items.image->setPos(320, 45);
    items.ellipse = new EllipseItem(QSizeF(180, 120));
    items.ellipse->setPos(680, 110);
    items.heavy = new HeavyItem(QSizeF(520, 280));
    items.heavy->setPos(40, 230);
    // The scene takes ownership; the returned pointers are valid only while it keeps the items.
    // The casts give the list one element type.
    for (QGraphicsItem *item :
         { static_cast<QGraphicsItem *>(items.card), static_cast<QGraphicsItem *>(items.image),
           static_cast<QGraphicsItem *>(items.ellipse), static_cast<QGraphicsItem *>(items.heavy) })
        scene->addItem(item);
    return items;
}

void placeItem(QGraphicsItem *item, const QTransform &sceneTransform)
{
    const QPointF offset(sceneTransform.dx(), sceneTransform.dy());
    // The translation goes into the position and the rest into the transform. A quarter turn with
    // offset (40, 30) becomes a pure rotation at position (40, 30). Qt applies the transform
    // first, then the position, so a parentless item without its own rotation or scale ends up at
    // sceneTransform. A CanvasItem may report the change twice, first with the new transform at
    // the old position.
    item->setTransform(sceneTransform * QTransform::fromTranslate(-offset.x(), -offset.y()));
    item->setPos(offset);
}
