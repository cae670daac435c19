#ifndef LUMIVEX_ALGORITHMS_H
#define LUMIVEX_ALGORITHMS_H

#include "lumivex_export.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/qnamespace.h>
#include <QtGui/QTransform>

/** @file
 *  Transform arithmetic. A transform is read as scale, then rotation about the origin, then translation
 *  (m31, m32). Products are in Qt's order: A * B applies A first. All functions are pure and thread-safe. */

/** Rotation of @p transform in degrees, in [0, 360], growing from +x towards +y (the sense of
 *  QTransform::rotate); a mirrored x axis reads as an extra 180. Projective transforms include Qt's
 *  division by w. Returns 0 when (1, 0) and (0, 0) map to one point, and when their difference is NaN. */
LUMIVEX_EXPORT double ExtractRotation(const QTransform &transform);

/** Horizontal (width) and vertical (height) scale factors, never negative: the bounding box of the unit
 *  square once the rotation of ExtractRotation is undone, so shear widens it (not singular values).
 *  Translation has no influence. A zero linear part gives (0, 0); NaN input gives NaN factors. */
LUMIVEX_EXPORT QSizeF ExtractScale(const QTransform &transform);

/** The translation (m31, m32) read straight from @p transform: no perspective division. */
LUMIVEX_EXPORT QPointF ExtractTranslate(const QTransform &transform);

/** fromScale(ExtractScale(t)) * rotation by @p angle degrees * fromTranslate(m31, m32): the old rotation,
 *  mirroring, shear and perspective are dropped. The angle is used as given (400 acts as 40). */
LUMIVEX_EXPORT QTransform SetRotation(const QTransform &transform, double angle);

/** Transform that maps the rectangle (0, 0, @p source) onto @p target: stretched, or with
 *  @p keepAspectRatio scaled by the smaller ratio and centred on the other axis. Signs are kept.
 *  Returns the identity when either size is (0, 0), when the sizes are equal up to a relative 1e-12,
 *  and when a factor or offset would not be finite (a source with one zero side, NaN or infinite input). */
LUMIVEX_EXPORT QTransform RescaleTransform(const QSizeF &source, const QSizeF &target, bool keepAspectRatio);

/** Item transform from a uniform form relative to @p rect: the linear part acts about the centre of
 *  @p rect and the translation is scaled by its width and height. Any rectangle is accepted. */
LUMIVEX_EXPORT QTransform FromUniform(const QRectF &rect, const QTransform &transform);

/** Uniform form of an item transform relative to @p rect: the linear part stays, the translation becomes
 *  the displacement of the centre of @p rect in units of its width and height. Inverse of FromUniform for
 *  affine transforms. @p rect must have a non-zero width and height; otherwise the result is not finite. */
LUMIVEX_EXPORT QTransform ToUniform(const QRectF &rect, const QTransform &transform);

/** Horizontal (width) and vertical (height) resize factors about @p fixedPoint that carry @p startPoint
 *  onto @p currentPoint. With @p keepAspectRatio the current point is projected onto the line from
 *  startPoint towards fixedPoint and @p section is ignored; otherwise side sections force the other
 *  axis to 1. An axis without extent (within 1e-12) gives 1. Returns (-1, -1) when the drag has not moved
 *  (within 1e-12) and (1, 1) when a factor would be negative (the drag crossed the fixed point) or NaN. */
LUMIVEX_EXPORT QSizeF CalculateResizeFactor(QPointF fixedPoint, QPointF startPoint, QPointF currentPoint,
                                            bool keepAspectRatio, Qt::WindowFrameSection section);

#endif // LUMIVEX_ALGORITHMS_H
