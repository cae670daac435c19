#include "Algorithms.h"

#include <QtCore/QLineF>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.141592653589793;
// Qt's qFuzzyCompare and qFuzzyIsNull bounds, written out so the order of operations is ours.
constexpr double kFuzzyFactor = 1000000000000.0;
constexpr double kAbsoluteTolerance = 1e-12;

QTransform rotation(double degrees)
{
    QTransform t;
    t.rotate(degrees, Qt::ZAxis);
    return t;
}

bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * kFuzzyFactor <= std::min(std::abs(a), std::abs(b));
}

// Exact zero on purpose: a size is null only when both sides are exactly zero, of either sign.
bool isNullSize(const QSizeF &size)
{
    return size.width() == 0.0 && size.height() == 0.0;
}

bool isAbsolutelyNull(double v)
{
    return std::abs(v) <= kAbsoluteTolerance;
}

// QTransform::map skips the terms its type() deems fuzzily zero (|m| <= 1e-12), so a rotation of 1e-17
// would read as none. Affine points are mapped with every term; projective ones through Qt, for its
// division by w.
QPointF mapExactly(const QTransform &transform, const QPointF &point)
{
    if (!transform.isAffine())
        return transform.map(point);
    return QPointF(transform.m11() * point.x() + transform.m21() * point.y() + transform.m31(),
                   transform.m12() * point.x() + transform.m22() * point.y() + transform.m32());
}
} // namespace

double ExtractRotation(const QTransform &transform)
{
    const QPointF unitX = mapExactly(transform, QPointF(1.0, 0.0));
    const QPointF origin = mapExactly(transform, QPointF(0.0, 0.0));
    const double dx = unitX.x() - origin.x();
    const double dy = unitX.y() - origin.y();
    // Exact on purpose: any non-zero difference, however tiny, has a direction. A NaN difference (NaN
    // input, or a projective w of 0) has none either, and reads like a collapsed axis.
    if ((dx == 0.0 && dy == 0.0) || std::isnan(dx) || std::isnan(dy))
        return 0.0;
    const double degrees = (std::atan2(dy, dx) * 180.0) / kPi;
    // A tiny negative angle plus 360 rounds to 360.0, which is why the range is closed at both ends.
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

QSizeF ExtractScale(const QTransform &transform)
{
    QTransform unrotated = transform;
    unrotated *= rotation(ExtractRotation(transform)).inverted();
    // Bounding box of the unrotated unit square, not singular values: shear widens it, by design.
    const QRectF box = unrotated.mapRect(QRectF(0.0, 0.0, 1.0, 1.0));
    return QSizeF(box.width(), box.height());
}

QPointF ExtractTranslate(const QTransform &transform)
{
    return QPointF(transform.m31(), transform.m32());
}

QTransform SetRotation(const QTransform &transform, double angle)
{
    const QSizeF scale = ExtractScale(transform);
    return (QTransform::fromScale(scale.width(), scale.height()) * rotation(angle))
        * QTransform::fromTranslate(transform.m31(), transform.m32());
}

QTransform RescaleTransform(const QSizeF &source, const QSizeF &target, bool keepAspectRatio)
{
    if (isNullSize(source) || isNullSize(target))
        return QTransform();
    if (fuzzyEqual(source.width(), target.width()) && fuzzyEqual(source.height(), target.height()))
        return QTransform();

    const double rx = target.width() / source.width();
    const double ry = target.height() / source.height();
    double sx = rx;
    double sy = ry;
    if (keepAspectRatio) {
        // A positive infinite ratio never wins, so a source with one zero side can still fit.
        sx = sy = rx < ry ? rx : ry;
    }
    const double ox = (target.width() - source.width() * sx) * 0.5;
    const double oy = (target.height() - source.height() * sy) * 0.5;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(ox) || !std::isfinite(oy))
        return QTransform();

    QTransform scale;
    scale.scale(sx, sy);
    return scale * QTransform::fromTranslate(ox, oy);
}

QTransform ToUniform(const QRectF &rect, const QTransform &transform)
{
    const QRectF mapped = transform.mapRect(rect);
    const QTransform dropTranslation = QTransform::fromTranslate(-transform.m31(), -transform.m32());
    const double ox = (mapped.width() * 0.5 + mapped.x()) - (rect.width() * 0.5 + rect.x());
    const double oy = (mapped.height() * 0.5 + mapped.y()) - (rect.height() * 0.5 + rect.y());
    QTransform uniformTranslation;
    uniformTranslation.translate(ox / rect.width(), oy / rect.height());
    return (transform * dropTranslation) * uniformTranslation;
}

QTransform FromUniform(const QRectF &rect, const QTransform &transform)
{
    const QTransform toCentre
        = QTransform::fromTranslate(-(rect.width() * 0.5 + rect.x()), -(rect.height() * 0.5 + rect.y()));
    const QTransform dropTranslation = QTransform::fromTranslate(-transform.m31(), -transform.m32());
    // The mapped origin, not (m31, m32): the two differ for a projective transform.
    const QPointF origin = transform.map(QPointF(0.0, 0.0));
    const QTransform scaledTranslation
        = QTransform::fromTranslate(origin.x() * rect.width(), origin.y() * rect.height());
    return toCentre * transform * dropTranslation * scaledTranslation * toCentre.inverted();
}

QSizeF CalculateResizeFactor(QPointF fixedPoint, QPointF startPoint, QPointF currentPoint, bool keepAspectRatio,
                             Qt::WindowFrameSection section)
{
    QPointF projected = currentPoint;
    if (keepAspectRatio) {
        // A zero-length line has a NaN direction; every later comparison with it fails and (1, 1) results.
        const QLineF unit = QLineF(startPoint, fixedPoint).unitVector();
        const double ux = unit.p2().x() - unit.p1().x();
        const double uy = unit.p2().y() - unit.p1().y();
        const double t = (currentPoint.x() - startPoint.x()) * ux + (currentPoint.y() - startPoint.y()) * uy;
        projected = QPointF(startPoint.x() + t * ux, startPoint.y() + t * uy);
    }

    const double beforeX = fixedPoint.x() - startPoint.x();
    const double beforeY = fixedPoint.y() - startPoint.y();
    const double afterX = fixedPoint.x() - projected.x();
    const double afterY = fixedPoint.y() - projected.y();
    if (isAbsolutelyNull(beforeX - afterX) && isAbsolutelyNull(beforeY - afterY))
        return QSizeF(-1.0, -1.0);

    double sx = isAbsolutelyNull(beforeX) ? 1.0 : afterX / beforeX;
    double sy = isAbsolutelyNull(beforeY) ? 1.0 : afterY / beforeY;
    if (!keepAspectRatio) {
        switch (section) {
        case Qt::LeftSection:
        case Qt::RightSection:
            sy = 1.0;
            break;
        case Qt::TopSection:
        case Qt::BottomSection:
            sx = 1.0;
            break;
        default:
            break;
        }
    }
    // A factor of zero (of either sign) collapses the item but does not count as crossing. A NaN factor
    // (a NaN drag) reads like a crossing too: the size does not change.
    if (!(sx >= 0.0) || !(sy >= 0.0))
        return QSizeF(1.0, 1.0);
    return QSizeF(sx, sy);
}
