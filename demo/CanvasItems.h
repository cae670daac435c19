#ifndef LUMIVEX_DEMO_CANVASITEMS_H
#define LUMIVEX_DEMO_CANVASITEMS_H

// The items of the demo canvas. Every item keeps a size of its own (resizing changes that size, not a
// scale in the item's transform) and a set of effect settings that the effects panel edits.

#include <CachedGraphicsItem.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QGraphicsItem>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsScene;

enum class EffectKind { None, GradientNoise, Shadow, Clip, ClipPathRotated, BackgroundColor };

// What the effects panel can tune. One record per item, so each item remembers its own effect.
struct EffectSettings {
    EffectKind kind = EffectKind::None;
    double opacity = 1.0;
    double shadowDistance = 4.0;
    double shadowBlurRadius = 10.0;
    QColor shadowColor = QColor(0, 0, 0, 80);
    double clipInset = 0.2; // fraction of the width and height cut from every side
    double clipAngle = 20.0; // degrees
    QColor backgroundColor = QColor(255, 214, 102);
};

// Every item paints through CachedGraphicsItem: under its default CacheNone that is a plain paint, and
// only the heavy drawing is given a caching policy.
class CanvasItem : public CachedGraphicsItem
{
public:
    explicit CanvasItem(const QString &name, const QSizeF &size);
    ~CanvasItem() override;

    QString name() const { return m_name; }
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size);
    /** The item's rectangle for a given size; where the origin sits inside it is the item's choice. */
    virtual QRectF rectForSize(const QSizeF &size) const;
    QRectF boundingRect() const override;

    EffectSettings effectSettings() const { return m_effect; }
    /** Stores @p settings and attaches, replaces or tunes the item's QGraphicsEffect to match. */
    void applyEffect(const EffectSettings &settings);

    /** Called after every change of size, position or transform (the handle overlay follows with it). */
    std::function<void()> geometryChanged;
    /** Called from the destructor: a scene deletes its items in no particular order. */
    std::function<void()> destroyed;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QString m_name;
    QSizeF m_size;
    EffectSettings m_effect;
};

/** A rounded card with a title and a paragraph that wraps to the card's width. */
class CardItem : public CanvasItem
{
public:
    CardItem(const QString &title, const QString &text, const QSizeF &size);

protected:
    void paintContent(DrawContext *context) override;

private:
    QString m_title;
    QString m_text;
};

/** A picture generated in code (a landscape), stretched to the item's size. */
class ImageItem : public CanvasItem
{
public:
    explicit ImageItem(const QSizeF &size);

protected:
    void paintContent(DrawContext *context) override;

private:
    QImage m_image;
};

/** An ellipse whose rectangle is centred on the item origin, so rotation turns it in place. */
class EllipseItem : public CanvasItem
{
public:
    explicit EllipseItem(const QSizeF &size);
    QRectF rectForSize(const QSizeF &size) const override;

protected:
    void paintContent(DrawContext *context) override;
};

/** A few thousand strokes, slow to paint: the item whose caching policy the cache panel picks. */
class HeavyItem : public CanvasItem
{
public:
    explicit HeavyItem(const QSizeF &size, int strokeCount = 3000);

    /** Times the paint; CachedGraphicsItem does the painting. */
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    /** How often the content was drawn (paintContent ran) since construction. */
    int callbackCount() const { return m_callbacks; }
    /** Wall time of the last paint() in milliseconds, content included. */
    double lastPaintMs() const { return m_lastPaintMs; }

protected:
    void paintContent(DrawContext *context) override;

private:
    struct Stroke {
        QPointF from, control, to; // in units of the item's width and height
        QColor color;
        double width;
    };
    std::vector<Stroke> m_strokes;
    int m_callbacks = 0;
    double m_lastPaintMs = 0;
};

QImage makeLandscape(const QSize &size);

// The items of the demo scene, owned by the scene they were added to.
struct CanvasScene {
    CardItem *card = nullptr;
    ImageItem *image = nullptr;
    EllipseItem *ellipse = nullptr;
    HeavyItem *heavy = nullptr;
};
CanvasScene populateScene(QGraphicsScene *scene);

/** Sets pos() to the translation of @p sceneTransform and transform() to the rest, so that
 *  sceneTransform() of a top-level item equals @p sceneTransform. */
void placeItem(QGraphicsItem *item, const QTransform &sceneTransform);

#endif // LUMIVEX_DEMO_CANVASITEMS_H
