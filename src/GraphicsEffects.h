#ifndef LUMIVEX_GRAPHICSEFFECTS_H
#define LUMIVEX_GRAPHICSEFFECTS_H

#include "lumivex_export.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>
#include <QtWidgets/QGraphicsEffect>

#include <vector>

class QImage;
class QPainter;

/** @file
 *  The effects. Every parameter is a Qt property with READ, WRITE and NOTIFY, so it can also be set by name
 *  (setProperty) or from a settings UI. The setters store what they are given, without clamping, and emit
 *  the NOTIFY signal only when the stored value changed: exactly (not by Qt's fuzzy comparison of
 *  rectangles), with NaN after NaN no change and 0 and -0 one value. Only GraphicsEffectShadow's distance
 *  and blur radius tell Qt, on every call (they grow the bounding rectangle); every other new value shows
 *  at the next paint the host causes. An effect that its item's paint() (or a child's) removes or replaces,
 *  which deletes it, adds nothing more to the paint under way: the item shows as it rendered. */

// ---- Effect output cache -------------------------------------------------------------------------------

/** @name Effect output cache
 *  GraphicsEffectGradientNoise and GraphicsEffectShadow keep their finished output (the rendering of
 *  their item and its noise or glow) between paints and draw it again while their item paints the same,
 *  with the same pixels a fresh render gives. To tell, the effect records its item's paint (the calls and
 *  their arguments, no pixels) and compares that with the recording made beside the kept output; Qt's
 *  sourceChanged() alone would not do, since Qt sends it only once the scene processes a change, never for
 *  a scene without views, and not for a change made while the scene awaits a full repaint. An output is
 *  kept from an item's first render and drawn from its third, when a recording vouches for it; new
 *  parameters, opacity, size or pixel ratio render afresh, a translation by whole device pixels does not.
 *  All kept outputs share one library-wide budget, least recently used out first; a deleted effect frees
 *  its output at once. Like the effects, these functions belong to the GUI thread.
 *  @{ */

/** Sets the bytes the kept outputs may take together (default 64 MiB), dropping the least recently used
 *  ones until they fit; an output larger than the whole budget is drawn but not kept. 0 (or a negative
 *  value) turns the keeping off and frees everything. */
LUMIVEX_EXPORT void SetEffectOutputCacheBudget(qint64 bytes);
/** The current budget in bytes. */
LUMIVEX_EXPORT qint64 EffectOutputCacheBudget();
/** The bytes the kept outputs take now: their images' sizes (QImage::sizeInBytes()) and their recordings. */
LUMIVEX_EXPORT qint64 EffectOutputCacheUsage();
/** @} */

// ---- Gradient noise ------------------------------------------------------------------------------------

/** Renders its item at the painter's opacity into an image, adds colour noise to every visible pixel and
 *  draws the image in place of the item. The noise strength follows the opacity (level 100 at 0, 30 at
 *  0.5, 4 at 1) and is identical from paint to paint. The image is at device resolution: the item's
 *  logical bounding rectangle scaled by the painter's device scale (zoom and device pixel ratio, without
 *  rotation) and widened to whole pixels, so the item is as sharp as without the effect; at a device
 *  scale of 1 that is one pixel per unit. The inner painter takes the host painter's render hints. An
 *  empty rectangle draws nothing. Where the whole item would exceed 2^26 pixels (deep zoom) only the part
 *  the device shows is rendered, and the noise pattern then follows that part; a rectangle that is not
 *  finite draws the item without noise. */
class LUMIVEX_EXPORT GraphicsEffectGradientNoise : public QGraphicsEffect
{
    Q_OBJECT

public:
    /** Deterministic colour noise for premultiplied ARGB32 images: a table of 768 offsets in
     *  -level/2 .. level - level/2, walked by a cursor from a fixed seed on every pass. */
    class LUMIVEX_EXPORT NoiseEffect
    {
    public:
        /** A table filled for level 10. */
        NoiseEffect();

        /** Refills the table for @p level; does nothing when the level is the current one. A negative
         *  level behaves as 0 in every respect: a table of zeros, and level() reports 0. */
        void setLevel(int level);
        /** Advances the generator one step and returns a number in @p min .. @p max. Any min <= max
         *  works, also INT_MIN .. INT_MAX; max < min returns min (after the step). */
        int random(int min, int max);
        /** Adds the table's offsets to every pixel with non-zero alpha, in place, the same way on every
         *  call. Images in other formats are converted to premultiplied ARGB32 and back, the result written
         *  into the image's own memory (also the caller's, for an image made on it) except for mono and
         *  indexed images, which take a new buffer and colour table. A shared image is copied first. Where
         *  a copy or conversion cannot be allocated the image keeps its pixels, without noise; a null image
         *  is left alone. */
        void applyNoise(QImage &image);

        /** The level the table was last filled for. */
        int level() const;
        /** The current offsets, 768 of them. */
        const std::vector<int> &table() const;

    private:
        qint32 m_state;
        qint32 m_level;
        std::vector<qint32> m_table;
    };

    /** An effect with a NoiseEffect of its own, whose level it sets from the opacity at every paint. */
    explicit GraphicsEffectGradientNoise(QObject *parent = nullptr);
    /** Frees the output it keeps in the effect output cache. */
    ~GraphicsEffectGradientNoise() override;

protected:
    /** Qt's paint entry: draws the item as the class comment describes. */
    void draw(QPainter *painter) override;

private:
    NoiseEffect m_noise;
};

// ---- Shadow --------------------------------------------------------------------------------------------

/** A soft glow behind its item: the item's rendering enlarged by distance() device pixels on every side,
 *  blurred over blurRadius() device pixels and tinted with color(), the item unchanged on top. The
 *  effective bounding rectangle grows by blurRadius() + distance() on every side. Device pixels are
 *  logical ones, as in Qt's own effects: on a device pixel ratio above 1 the glow reaches as far and is
 *  built, like the item's rendering under it, at the physical resolution. The item shows at its opacity
 *  and the glow at that opacity times its opaque value. Where the padded source would exceed 2^26
 *  physical pixels (a deep zoom, a huge radius) the item is drawn plain. */
class LUMIVEX_EXPORT GraphicsEffectShadow : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(double distance READ distance WRITE setDistance NOTIFY distanceChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    /** Distance 4, blur radius 10, colour black at alpha 80. */
    explicit GraphicsEffectShadow(QObject *parent = nullptr);
    /** Frees the output it keeps in the effect output cache. */
    ~GraphicsEffectShadow() override;

    ///@{
    /** Growth of the shadow on every side, in device pixels (default 4). Setting it always calls
     *  updateBoundingRect(). */
    double distance() const;
    void setDistance(double distance);
    ///@}
    ///@{
    /** Blur radius in device pixels (default 10). Setting it always calls updateBoundingRect(). */
    double blurRadius() const;
    void setBlurRadius(double blurRadius);
    ///@}
    ///@{
    /** Shadow colour; its alpha scales the whole shadow (default black, alpha 80). Setting it requests no
     *  repaint. */
    QColor color() const;
    void setColor(const QColor &color);
    ///@}

    /** @p rect united with @p rect grown by blurRadius() + distance() on every side; @p rect itself when
     *  that sum is not finite. */
    QRectF boundingRectFor(const QRectF &rect) const override;

Q_SIGNALS:
    /** Emitted by setDistance() when the stored distance changed, after updateBoundingRect(). */
    void distanceChanged(double distance);
    /** Emitted by setBlurRadius() when the stored radius changed, after updateBoundingRect(). */
    void blurRadiusChanged(double blurRadius);
    /** Emitted by setColor() when the stored colour changed (another spec counts as a change). */
    void colorChanged(const QColor &color);

protected:
    /** Qt's paint entry: draws the item as the class comment describes. */
    void draw(QPainter *painter) override;

private:
    double m_distance;
    double m_blurRadius;
    QColor m_color;
};

// ---- Clips ---------------------------------------------------------------------------------------------

/** Draws its item through a rectangular clip, in the item's coordinates, that replaces the painter's own
 *  clip for that paint. The bounding rectangle stays the item's. */
class LUMIVEX_EXPORT GraphicsEffectClip : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(QRectF clipRect READ clipRect WRITE setClipRect NOTIFY clipRectChanged)

public:
    /** Clips to @p clipRect, in item coordinates. */
    explicit GraphicsEffectClip(QRectF clipRect, QObject *parent = nullptr);

    ///@{
    /** The clip in item coordinates, used as stored (not normalised, not intersected). */
    QRectF clipRect() const;
    void setClipRect(QRectF clipRect);
    ///@}

Q_SIGNALS:
    /** Emitted by setClipRect() when the stored rectangle changed. */
    void clipRectChanged(const QRectF &clipRect);

protected:
    /** Qt's paint entry: draws the item as the class comment describes. */
    void draw(QPainter *painter) override;

private:
    QRectF m_clipRect;
};

/** Draws its item through @p path rotated by angle() degrees about @p center, then mapped by
 *  @p transform, and cut to the bounding rectangle; draws nothing when that leaves no area. The clip
 *  replaces the painter's own for that paint. */
class LUMIVEX_EXPORT GraphicsEffectClipPathRotated : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(double angle READ angle WRITE setAngle NOTIFY angleChanged)

public:
    /** Stores the four values as given; the class comment says how they combine. */
    GraphicsEffectClipPathRotated(double angle, const QPainterPath &path, const QPointF &center,
                                  const QTransform &transform, QObject *parent = nullptr);

    ///@{
    /** Rotation of the path about the centre, in degrees. */
    double angle() const;
    void setAngle(double angle);
    ///@}

Q_SIGNALS:
    /** Emitted by setAngle() when the stored angle changed (400 after 40 is a change). */
    void angleChanged(double angle);

protected:
    /** Qt's paint entry: draws the item as the class comment describes. */
    void draw(QPainter *painter) override;

private:
    double m_angle;
    QPainterPath m_path;
    QPointF m_center;
    QTransform m_transform;
};

// ---- Background colour ---------------------------------------------------------------------------------

/** Fills its item's bounding rectangle with a colour at full opacity, then draws the item over it at the
 *  painter's opacity. The bounding rectangle stays the item's. */
class LUMIVEX_EXPORT GraphicsEffectBackgroundColor : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)

public:
    /** Fills with @p color. */
    explicit GraphicsEffectBackgroundColor(QColor color, QObject *parent = nullptr);

    ///@{
    /** The fill colour, stored as given (any spec or alpha, also an invalid QColor). */
    QColor backgroundColor() const;
    void setBackgroundColor(QColor color);
    ///@}

Q_SIGNALS:
    /** Emitted by setBackgroundColor() when the stored colour changed (another spec counts as a change). */
    void backgroundColorChanged(const QColor &color);

protected:
    /** Qt's paint entry: draws the item as the class comment describes. */
    void draw(QPainter *painter) override;

private:
    QColor m_backgroundColor;
};

#endif // LUMIVEX_GRAPHICSEFFECTS_H
