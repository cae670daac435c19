#ifndef LUMIVEX_CACHEDDRAWER_H
#define LUMIVEX_CACHEDDRAWER_H

#include "lumivex_export.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QScopedPointer>
#include <QtCore/QSize>
#include <QtGui/QTransform>

#include <functional>

class QImage;
class QPainter;
class QStyleOptionGraphicsItem;
class QTimer;
class QWidget;

/** @file
 *  Drawing through off-screen images: DrawContext, the CacheType policies and CachedDrawer. */

/** What a draw callback gets: the painter to draw with, the area to fill in item coordinates and the
 *  transform from item coordinates to device pixels. The rectangle and transform are held by reference:
 *  they must outlive the context, and a change by the caller shows in the next query. Temporaries (also
 *  a QRect converted on the way) do not compile, since they would be gone at the end of the statement:
 *  keep both in variables. Copy painter->deviceTransform() too: it returns a reference into the painter's
 *  state, which CachedDrawer::paint changes while it draws. Owns nothing. */
class LUMIVEX_EXPORT DrawContext
{
public:
    /** Stores the three arguments as given; null pointers are accepted. */
    DrawContext(QPainter *targetPainter, const QRectF &rect, const QTransform &deviceTransform);
    ///@{
    /** Refused: a temporary rectangle or transform would leave the context dangling. */
    DrawContext(QPainter *targetPainter, const QRectF &&rect, const QTransform &deviceTransform) = delete;
    DrawContext(QPainter *targetPainter, const QRectF &rect, const QTransform &&deviceTransform) = delete;
    DrawContext(QPainter *targetPainter, const QRectF &&rect, const QTransform &&deviceTransform) = delete;
    ///@}

    /** Width and height of boundRect in item units, truncated toward zero (no rounding). NaN reads as 0
     *  and sizes beyond the int range saturate at INT_MIN / INT_MAX. */
    QSize boundSize() const;
    /** Size of boundRect in device pixels: int(scale * length + 0.5), truncated toward zero, with the
     *  scale factors of ExtractScale(transform). Rotation and translation play no part. NaN reads as 0
     *  and sizes beyond the int range saturate at INT_MIN / INT_MAX. */
    QSize cacheSize() const;
    /** QTransform::fromScale of ExtractScale(transform): the device scale, without rotation or offset. */
    QTransform painterTransform() const;

    /** The painter the callback draws with; CachedDrawer swaps in one on its images for one callback. */
    QPainter *painter;
    /** The area to draw, in item coordinates. Only its width and height are read. */
    const QRectF &boundRect;
    /** Item coordinates to device pixels. Only its scale factors are read. */
    const QTransform &transform;
};

/** A DrawContext for text callbacks: also carries the option and widget of QGraphicsItem::paint,
 *  stored unchanged and never read by the library. */
class LUMIVEX_EXPORT DrawContextText : public DrawContext
{
public:
    /** Stores the five arguments as given; null pointers are accepted. */
    DrawContextText(QPainter *targetPainter, const QRectF &rect, const QTransform &deviceTransform,
                    const QStyleOptionGraphicsItem *itemOption, QWidget *itemWidget);
    ///@{
    /** Refused, as for DrawContext: a temporary rectangle or transform would leave the context dangling. */
    DrawContextText(QPainter *targetPainter, const QRectF &&rect, const QTransform &deviceTransform,
                    const QStyleOptionGraphicsItem *itemOption, QWidget *itemWidget)
        = delete;
    DrawContextText(QPainter *targetPainter, const QRectF &rect, const QTransform &&deviceTransform,
                    const QStyleOptionGraphicsItem *itemOption, QWidget *itemWidget)
        = delete;
    DrawContextText(QPainter *targetPainter, const QRectF &&rect, const QTransform &&deviceTransform,
                    const QStyleOptionGraphicsItem *itemOption, QWidget *itemWidget)
        = delete;
    ///@}

    /** The style option QGraphicsItem::paint was given. */
    const QStyleOptionGraphicsItem *option;
    /** The widget QGraphicsItem::paint was given; null when painting off screen. */
    QWidget *widget;
};

/** A DrawContext for SVG callbacks: also carries one value, stored unchanged and never read. */
class LUMIVEX_EXPORT DrawContextSVG : public DrawContext
{
public:
    /** Stores the four arguments as given; null pointers are accepted. */
    DrawContextSVG(QPainter *targetPainter, const QRectF &rect, const QTransform &deviceTransform, int value);
    ///@{
    /** Refused, as for DrawContext: a temporary rectangle or transform would leave the context dangling. */
    DrawContextSVG(QPainter *targetPainter, const QRectF &&rect, const QTransform &deviceTransform, int value) = delete;
    DrawContextSVG(QPainter *targetPainter, const QRectF &rect, const QTransform &&deviceTransform, int value) = delete;
    DrawContextSVG(QPainter *targetPainter, const QRectF &&rect, const QTransform &&deviceTransform, int value)
        = delete;
    ///@}

    /** The host's value, as given to the constructor. */
    int svgValue;
};

/** Caching policy of a CachedDrawer. Qt knows its names (QMetaEnum::fromType<CacheType>()), converts it
 *  to and from QVariant, and sets it by name or number through the property cacheType; its metatype is
 *  called Lumivex::CacheType. */
enum CacheType : int {
    CacheNone = 0, ///< Every paint calls the callback on the host's painter.
    CacheImmediate = 1, ///< Re-render the device-scale image on a new cache size, invalidate() or a pan past it.
    CacheStatic = 2, ///< Render the images once; afterwards draw them stretched, never re-rendering.
    CacheAdaptive = 3, ///< Draw directly while the last three paints all invalidated; otherwise as Immediate.
    CacheDeferred = 4, ///< Draw kept images stretched through a zoom or pan; re-render 200 ms after it settles.
};

/** The meta-object that carries CacheType's names. Lumivex::CacheType and Lumivex::CacheNone .. CacheDeferred
 *  are other names for the global CacheType and its enumerators. */
namespace Lumivex
{
Q_NAMESPACE_EXPORT(LUMIVEX_EXPORT)
#ifdef Q_MOC_RUN
// Only moc reads this: the compiler keeps the enum global, so that the signatures that take it keep the
// names (and symbols) they have always had. A name missing here is missing from the QMetaEnum.
enum CacheType : int { CacheNone, CacheImmediate, CacheStatic, CacheAdaptive, CacheDeferred };
Q_ENUM_NS(CacheType)
#else
using ::CacheAdaptive;
using ::CacheDeferred;
using ::CacheImmediate;
using ::CacheNone;
using ::CacheStatic;
using ::CacheType;
#endif
} // namespace Lumivex

/// @cond
// What Q_ENUM_NS declares beside its enum, declared beside the global one: Qt's templates find the
// meta-object of an enum through these two, by argument-dependent lookup in the enum's own namespace.
constexpr const QMetaObject *qt_getEnumMetaObject(CacheType) noexcept
{
    return &Lumivex::staticMetaObject;
}
constexpr const char *qt_getEnumName(CacheType) noexcept
{
    return "CacheType";
}
/// @endcond

/** Paints a host's draw callback directly or through off-screen images: one at device scale (the cached
 *  image, sized by DrawContext::cacheSize()) and one at scale 1 (the bound image, sized by boundSize(),
 *  which only CacheStatic and CacheDeferred keep), both premultiplied ARGB32 at the common resolution, with
 *  pixel (0, 0) at the item origin. The images of one drawer hold at most four times the pixels of the
 *  painter's device: past that the cached image holds only the part of the item the device shows, with a
 *  margin (CacheStatic instead keeps the whole item at the largest scale that fits), and the bound image
 *  takes at most a quarter of it. Lives on the GUI thread and is created without a Qt parent. Exceptions
 *  from the callback (and std::bad_function_call for an empty one) pass out of paint() unchanged, with the
 *  context's painter put back; an image whose render threw is dropped, so the next paint renders it again.
 *
 *  The callback may use the drawer while it runs: invalidate() and setCacheType() hold past the paint that
 *  runs it (the next paint renders again), paint() called from inside it only calls the callback once more,
 *  directly on the painter of the context it was given, and deleting the drawer ends the paint as soon as
 *  the callback returns, with the callback itself, and what it captured, kept alive until then. */
class LUMIVEX_EXPORT CachedDrawer : public QObject
{
    Q_OBJECT
    // Spelled with the namespace so that moc finds the enum's names: the type is the global CacheType.
    Q_PROPERTY(Lumivex::CacheType cacheType READ cacheType WRITE setCacheType NOTIFY cacheTypeChanged)

public:
    /** The invalidation marks of the last three paints under CacheAdaptive, oldest first. */
    class LUMIVEX_EXPORT InvalidationHistory : public QList<bool>
    {
    public:
        /** True if any entry is false: at least one recent paint was not invalidating. */
        bool isValidRow() const;
    };

    /** Takes a copy of @p drawCallback, which may be empty. Policy CacheNone, invalidated. */
    explicit CachedDrawer(std::function<void(DrawContext *)> drawCallback);
    ~CachedDrawer() override;

    ///@{
    /** The policy (property cacheType). Setting it stores any value, also one outside the enumeration, and
     *  invalidates, also for the current policy. Any policy but CacheDeferred stops the settle timer;
     *  CacheAdaptive starts a fresh history. Frees no image and paints nothing; emits cacheTypeChanged()
     *  when the value changed, never paintNeeded(). */
    CacheType cacheType() const;
    void setCacheType(CacheType type);
    ///@}
    /** Marks a re-render as due. Nothing else: no signal, no paint, no timer. Called from the callback,
     *  it holds past the paint that runs the callback. */
    void invalidate();
    /** True while a re-render is due (the flag itself, despite the name). */
    bool isValid() const;
    /** One paint through @p context, which must not be null and whose rectangle and transform must stay
     *  valid for the call. A null or inactive painter, or a policy outside CacheNone..CacheDeferred, draws
     *  nothing and calls nothing. A cache size with a side <= 0 draws no image (the callback still renders
     *  into an empty one). This paint calls the callback on the host's painter instead when an image cannot
     *  be allocated, when even the bare shown part exceeds the budget (a context scale far above the
     *  painter's), when the painter's transform cannot be inverted, or when a kept image would be drawn
     *  magnified more than 2^15 times (Qt 5 samples no further). Called from inside the callback, it calls
     *  the callback once, on @p context as it is, when that painter is active and the policy is one of the
     *  five, and touches nothing of the drawer: no image, size, timer or invalidation. */
    void paint(DrawContext *context);

Q_SIGNALS:
    /** Emitted once, 200 ms after the cache size last changed (or the view last moved past the part of the
     *  item the cached image holds) under CacheDeferred: repaint to get the content re-rendered sharp. */
    void paintNeeded();
    /** Emitted by setCacheType() when the stored policy changed, with the new one. */
    void cacheTypeChanged(Lumivex::CacheType type);

private:
    struct Frame;
    struct Plan;
    struct PaintScope;
    Plan decide(const Frame &frame);
    void planCachedImage(Plan &plan, const Frame &frame, qint64 budget) const;
    bool keptImageCoversShownPart(const Frame &frame) const;
    // False when an image of non-empty size could not be allocated; the paint then draws directly instead.
    bool renderImage(PaintScope &scope, QScopedPointer<QImage> &image, QSize size, const QTransform &imageTransform);
    void drawKeptImage(const Frame &frame);
    void onResizeTimeout();

    std::function<void(DrawContext *)> m_drawCallback;
    CacheType m_cacheType;
    bool m_invalidated;
    QScopedPointer<InvalidationHistory> m_history;
    QScopedPointer<QImage> m_cachedImage;
    QScopedPointer<QImage> m_boundImage;
    QSize m_lastCacheSize;
    QTimer *m_resizeTimer;
    DrawContext *m_context;
    // The cached image holds the part m_cachedPart of the whole item rendered at m_cachedWholeSize pixels;
    // for an image of the whole item both are its own rectangle.
    QSize m_cachedWholeSize;
    QRect m_cachedPart;
    // The content was invalidated since that image was rendered: a settle alone re-renders neither.
    bool m_cachedStale;
    bool m_boundStale;
    // The paint under way, on its stack; null between paints.
    PaintScope *m_paintScope;
};

#endif // LUMIVEX_CACHEDDRAWER_H
