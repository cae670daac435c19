// The transform functions on arbitrary doubles. Everywhere: no undefined behaviour, rotation in
// [0, 360], scale never negative, translation read back bit for bit, a rescale that is always finite and
// resize factors that are (-1, -1) or non-negative. Where the maths promises it (affine, invertible,
// well-conditioned input): decompositions and round trips hold within a tolerance scaled by the
// magnitudes involved.

#include "FuzzSupport.h"

#include "Algorithms.h"

#include <algorithm>

using lumivex_fuzz::Reader;

namespace
{
QTransform rotation(double degrees)
{
    QTransform t;
    t.rotate(degrees);
    return t;
}

double linearMagnitude(const QTransform &t)
{
    return std::max({ std::abs(t.m11()), std::abs(t.m12()), std::abs(t.m21()), std::abs(t.m22()) });
}

bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

bool nearLinear(const QTransform &a, const QTransform &b, double tolerance)
{
    return near(a.m11(), b.m11(), tolerance) && near(a.m12(), b.m12(), tolerance) && near(a.m21(), b.m21(), tolerance)
        && near(a.m22(), b.m22(), tolerance);
}

bool isAffine(const QTransform &t)
{
    return t.m13() == 0.0 && t.m23() == 0.0 && t.m33() == 1.0;
}

double angularDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

void decomposeAnything(Reader &in)
{
    const QTransform t = in.anyTransform();
    const double rotationDegrees = ExtractRotation(t);
    FUZZ_CHECK(rotationDegrees >= 0.0 && rotationDegrees <= 360.0);
    const QSizeF scale = ExtractScale(t);
    FUZZ_CHECK(!(scale.width() < 0.0) && !(scale.height() < 0.0));
    if (lumivex_fuzz::allFinite(t) && isAffine(t) && linearMagnitude(t) < 1e150) {
        // Finite in, finite out, as long as the bounding box cannot overflow.
        FUZZ_CHECK(std::isfinite(scale.width()) && std::isfinite(scale.height()));
    }
    const QPointF translation = ExtractTranslate(t);
    FUZZ_CHECK(lumivex_fuzz::PainterState::sameDouble(translation.x(), t.m31()));
    FUZZ_CHECK(lumivex_fuzz::PainterState::sameDouble(translation.y(), t.m32()));

    // A NaN or infinite angle poisons the whole rotation, translation included (0 * NaN).
    const double angle = in.anyDouble();
    const QTransform rotated = SetRotation(t, angle);
    if (std::isfinite(angle)) {
        FUZZ_CHECK(!std::isfinite(t.m31()) || rotated.m31() == t.m31());
        FUZZ_CHECK(!std::isfinite(t.m32()) || rotated.m32() == t.m32());
    }
    FUZZ_CHECK(isAffine(rotated));
}

// The model every decomposition assumes: positive scale, then rotation, then translation.
void decomposeModel(Reader &in)
{
    const double sx = std::pow(10.0, in.in(-6.0, 6.0));
    const double sy = std::pow(10.0, in.in(-6.0, 6.0));
    const double degrees = in.in(-720.0, 720.0);
    const double x = in.in(-1e6, 1e6);
    const double y = in.in(-1e6, 1e6);
    const QTransform t = QTransform::fromScale(sx, sy) * rotation(degrees) * QTransform::fromTranslate(x, y);

    // The angle is read from the mapped (1, 0) minus the mapped origin, so a translation much larger than
    // the scale cancels digits: the error grows with |translation| / sx. The factors inherit that error
    // through the larger factor, and lose a few ulps of the translation in the bounding box.
    const double translation = std::abs(x) + std::abs(y);
    const double angleError = 1e-12 + 16 * DBL_EPSILON * (translation + sx) / sx;
    FUZZ_CHECK(angularDistance(ExtractRotation(t), degrees) <= angleError * 180.0 / 3.141592653589793);
    const double tolerance
        = 1e-9 * std::max(sx, sy) + 16 * DBL_EPSILON * translation + 4 * angleError * std::max(sx, sy);
    const QSizeF scale = ExtractScale(t);
    FUZZ_CHECK(near(scale.width(), sx, tolerance) && near(scale.height(), sy, tolerance));
    FUZZ_CHECK(ExtractTranslate(t) == QPointF(t.m31(), t.m32()));

    const QTransform same = SetRotation(t, ExtractRotation(t));
    FUZZ_CHECK(nearLinear(same, t, tolerance));
    FUZZ_CHECK(same.m31() == t.m31() && same.m32() == t.m32());

    const double other = in.in(-720.0, 720.0);
    const QTransform expected
        = QTransform::fromScale(sx, sy) * rotation(other) * QTransform::fromTranslate(t.m31(), t.m32());
    FUZZ_CHECK(nearLinear(SetRotation(t, other), expected, tolerance));
}

void rescale(Reader &in)
{
    const bool keep = in.flag();
    const QSizeF source(in.anyDouble(), in.anyDouble());
    const QSizeF target(in.anyDouble(), in.anyDouble());
    FUZZ_CHECK(lumivex_fuzz::allFinite(RescaleTransform(source, target, keep)));

    // Positive, finite and within twelve orders of magnitude of each other: the fit is exact up to
    // rounding.
    const QSizeF s(std::pow(10.0, in.in(-3.0, 3.0)), std::pow(10.0, in.in(-3.0, 3.0)));
    const QSizeF d(std::pow(10.0, in.in(-3.0, 3.0)), std::pow(10.0, in.in(-3.0, 3.0)));
    const QTransform fit = RescaleTransform(s, d, keep);
    const QRectF mapped = fit.mapRect(QRectF(QPointF(0, 0), s));
    const double tolerance = 1e-9 * std::max({ d.width(), d.height(), s.width(), s.height() });
    if (!keep) {
        FUZZ_CHECK(near(mapped.left(), 0.0, tolerance) && near(mapped.top(), 0.0, tolerance));
        FUZZ_CHECK(near(mapped.width(), d.width(), tolerance) && near(mapped.height(), d.height(), tolerance));
        return;
    }
    FUZZ_CHECK(mapped.width() <= d.width() + tolerance && mapped.height() <= d.height() + tolerance);
    FUZZ_CHECK(near(mapped.width(), d.width(), tolerance) || near(mapped.height(), d.height(), tolerance));
    FUZZ_CHECK(near(mapped.center().x(), d.width() * 0.5, tolerance));
    FUZZ_CHECK(near(mapped.center().y(), d.height() * 0.5, tolerance));
    FUZZ_CHECK(fit.m11() == fit.m22());
}

double nonZero(Reader &in, double lo, double hi)
{
    const double magnitude = in.in(lo, hi);
    return in.flag() ? -magnitude : magnitude;
}

void uniform(Reader &in)
{
    // Anything: no undefined behaviour, whatever comes out.
    const QRectF anyRect(in.anyDouble(), in.anyDouble(), in.anyDouble(), in.anyDouble());
    const QTransform anyTransform = in.anyTransform();
    (void)ToUniform(anyRect, anyTransform);
    (void)FromUniform(anyRect, anyTransform);

    // Affine with a rectangle of non-zero width and height: the two are inverse to each other.
    const QRectF rect(in.in(-1e4, 1e4), in.in(-1e4, 1e4), nonZero(in, 1e-2, 1e4), nonZero(in, 1e-2, 1e4));
    const QTransform t(in.in(-100, 100), in.in(-100, 100), in.in(-100, 100), in.in(-100, 100), in.in(-1e4, 1e4),
                       in.in(-1e4, 1e4));
    const double extent = std::abs(rect.x()) + std::abs(rect.y()) + std::abs(rect.width()) + std::abs(rect.height());
    const double magnitude = 1.0 + (1.0 + linearMagnitude(t)) * extent + std::abs(t.m31()) + std::abs(t.m32());
    const double tolerance = 1e-9 * magnitude;

    const QTransform back = FromUniform(rect, ToUniform(rect, t));
    FUZZ_CHECK(nearLinear(back, t, 1e-12 * (1.0 + linearMagnitude(t))));
    FUZZ_CHECK(near(back.m31(), t.m31(), tolerance) && near(back.m32(), t.m32(), tolerance));

    // The uniform translation counts in widths and heights: its error grows as the rectangle shrinks.
    const QTransform u(t.m11(), t.m12(), t.m21(), t.m22(), in.in(-100, 100), in.in(-100, 100));
    const QTransform again = ToUniform(rect, FromUniform(rect, u));
    const double uniformTolerance = 1e-9
        * (magnitude + std::abs(u.m31() * rect.width()) + std::abs(u.m32() * rect.height()))
        / std::min(std::abs(rect.width()), std::abs(rect.height()));
    FUZZ_CHECK(nearLinear(again, u, 1e-12 * (1.0 + linearMagnitude(u))));
    FUZZ_CHECK(near(again.m31(), u.m31(), uniformTolerance) && near(again.m32(), u.m32(), uniformTolerance));
}

void resizeFactor(Reader &in)
{
    const bool keep = in.flag();
    // Qt::WindowFrameSection has no fixed underlying type: 0 .. 15 is every value it can hold, and
    // casting anything else to it is already undefined behaviour in the caller.
    const int section = in.byte() % 16;
    const QPointF fixed(in.anyDouble(), in.anyDouble());
    const QPointF start(in.anyDouble(), in.anyDouble());
    const QPointF current(in.anyDouble(), in.anyDouble());
    const QSizeF f = CalculateResizeFactor(fixed, start, current, keep, static_cast<Qt::WindowFrameSection>(section));
    const bool notMoved = f == QSizeF(-1, -1);
    FUZZ_CHECK(notMoved || (f.width() >= 0.0 && f.height() >= 0.0));
    if (!keep && !notMoved) {
        if (section == Qt::LeftSection || section == Qt::RightSection)
            FUZZ_CHECK(f.height() == 1.0);
        if (section == Qt::TopSection || section == Qt::BottomSection)
            FUZZ_CHECK(f.width() == 1.0);
    }

    // Keeping the aspect ratio with a drag that has extent on both axes: the two factors agree, up to the
    // cancellations: the unit direction is the difference of two points near startPoint (so it is only
    // good to ulps of |startPoint|), and fixed - projected cancels too.
    const QPointF p(in.in(-1e4, 1e4), in.in(-1e4, 1e4));
    const QPointF s(p.x() + nonZero(in, 1e-2, 1e4), p.y() + nonZero(in, 1e-2, 1e4));
    const QPointF c(in.in(-1e4, 1e4), in.in(-1e4, 1e4));
    const QSizeF k = CalculateResizeFactor(p, s, c, true, Qt::NoSection);
    if (k == QSizeF(-1, -1) || k == QSizeF(1, 1))
        return;
    const double before = std::min(std::abs(p.x() - s.x()), std::abs(p.y() - s.y()));
    const double magnitude = 1.0 + std::abs(p.x()) + std::abs(p.y()) + std::abs(s.x()) + std::abs(s.y())
        + std::abs(c.x()) + std::abs(c.y());
    const double directionError = 1.0 + std::abs(s.x()) + std::abs(s.y());
    FUZZ_CHECK(near(k.width(), k.height(), 64 * DBL_EPSILON * magnitude * directionError / before * (1.0 + k.width())));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    while (!in.empty()) {
        switch (in.byte() % 5) {
        case 0:
            decomposeAnything(in);
            break;
        case 1:
            decomposeModel(in);
            break;
        case 2:
            rescale(in);
            break;
        case 3:
            uniform(in);
            break;
        default:
            resizeFactor(in);
            break;
        }
    }
    return 0;
}
