#ifndef LUMIVEX_SHADOWIMAGE_P_H
#define LUMIVEX_SHADOWIMAGE_P_H

// The raster side of GraphicsEffectShadow: what to draw for a paint, and the glow image itself.
//
// The glow is defined by Qt's own calls, one stage at a time (renderShadowInStages): the source scaled
// with Qt::FastTransformation and drawn in Source mode at (-distance, -distance), qt_blurImage, then a
// SourceIn fill with the colour. renderShadow makes the same pixels from one image and fewer passes, by
// reproducing three Qt behaviours, each held by tst_GraphicsEffectShadow::matchesQtStageByStage, which
// renders every combination of distance and radius both ways and requires identical pixels:
// - FastTransformation scaling that shrinks by at most half and stays within 15-bit coordinates samples
//   the nearest pixel, separably: pixel (X[x], Y[y]) goes to (x, y), X depending on the two widths alone,
//   Y on the two heights. The maps are read off Qt by scaling probes whose pixels hold their own index.
// - qt_blurImage only reads the image it is given to make its own copy: half-scaled from radius 4 up
//   (drawn back scaled by 2 with SmoothPixmapTransform), detached below. So its result is drawn into the
//   shadow's own buffer, as the routine would draw it onto a cleared target.
// - A SourceIn fill with a solid colour depends on the destination alpha alone: Qt's fill of a strip of
//   the 256 alphas gives the tint of every pixel.

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace lumivex_detail
{
// What one paint of the shadow draws, decided before any pixmap is asked for.
struct ShadowPlan {
    enum Action {
        DrawPlain, // no room asked for, or no source pixmap can be afforded: the item as without the effect
        DrawNothing, // the padded source has no pixels (Qt hands back a null pixmap)
        DrawSourceOnly, // the padded source, but no glow can be built for it
        DrawShadow, // glow, then the padded source
    };
    Action action = DrawPlain;
    // Where the padded source lands, in device pixels.
    QRect sourceRect;
    QSize shadowSize;
    double distance = 0; // in device pixels
    double blurRadius = 0; // in device pixels
};

// The plan for @p effectRect, the effective bounding rectangle in device coordinates (what Qt pads the
// device pixmap to), at @p pixelRatio device pixels per device coordinate; @p distance and @p blurRadius
// in device coordinates. Every image it allows fits kMaxEffectImagePixels.
ShadowPlan planShadow(const QRectF &effectRect, double pixelRatio, double distance, double blurRadius);

// The pixmap's size grown by 2 * distance per axis, truncated toward zero; an empty size when no glow can
// be built: an axis below one pixel, NaN, beyond int or beyond kMaxEffectImagePixels.
QSize grownShadowSize(const QSize &sourceSize, double distance);

// The enlarged, blurred and tinted rendering of @p source, of @p size: renderShadowInStages' pixels. Null
// when memory ran out.
QImage renderShadow(const QImage &source, const QSize &size, double distance, double blurRadius, const QColor &color);

// The same through Qt's calls one stage at a time. Null when memory ran out.
QImage renderShadowInStages(const QImage &source, const QSize &size, double distance, double blurRadius,
                            const QColor &color);
} // namespace lumivex_detail

#endif // LUMIVEX_SHADOWIMAGE_P_H
