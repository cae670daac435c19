#ifndef LUMIVEX_NUMERIC_P_H
#define LUMIVEX_NUMERIC_P_H

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QTransform>

#include <climits>
#include <cmath>

namespace lumivex_detail
{
// Converting a double outside the int range to int is undefined behaviour, and geometry reaches us
// from users' zooms and drags. Truncates toward zero inside the range, saturates outside it, NaN is 0.
inline int truncateToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0)
        return INT_MAX;
    if (v <= -2147483649.0)
        return INT_MIN;
    return static_cast<int>(v);
}

// Qt 6's raster engine crashes drawing an image through a transform with a NaN or infinite entry (a
// degenerate zoom); Qt 5 draws nothing. Either way nothing can show, so such draws are skipped.
inline bool isFiniteTransform(const QTransform &t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m13()) && std::isfinite(t.m21())
        && std::isfinite(t.m22()) && std::isfinite(t.m23()) && std::isfinite(t.m31()) && std::isfinite(t.m32())
        && std::isfinite(t.m33());
}
// Whether a setter left the stored value as it was, which decides its NOTIFY signal. Exact, unlike Qt's fuzzy
// operator== on rectangles and HSL colours; NaN after NaN is no change, and 0 and -0 are one value.
inline bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

inline bool sameValue(const QRectF &a, const QRectF &b)
{
    return sameValue(a.x(), b.x()) && sameValue(a.y(), b.y()) && sameValue(a.width(), b.width())
        && sameValue(a.height(), b.height());
}

inline bool sameValue(const QColor &a, const QColor &b)
{
    if (a.spec() != b.spec())
        return false;
    // The F accessors map QColor's 16-bit components one to one; operator== lets HSL differ by 50 units.
    if (a.spec() == QColor::Hsl)
        return a.hslHueF() == b.hslHueF() && a.hslSaturationF() == b.hslSaturationF()
            && a.lightnessF() == b.lightnessF() && a.alphaF() == b.alphaF();
    return a == b;
}

inline bool isFiniteRect(const QRectF &rect)
{
    return std::isfinite(rect.left()) && std::isfinite(rect.top()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

// @p rect aligned outward to whole pixels, as QRectF::toAlignedRect() does, kept in doubles so that no
// corner has to fit an int.
inline QRectF alignedOutward(const QRectF &rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.left() + rect.width()) - left, std::ceil(rect.top() + rect.height()) - top);
}
} // namespace lumivex_detail

#endif // LUMIVEX_NUMERIC_P_H
