/*
 * Checks the free functions that take a QTransform apart (rotation, scale, translation), put it
 * back with another angle, convert it to and from a form relative to a rectangle, fit one size
 * into another and turn a handle drag into scale factors. Inputs come in two kinds: tables of
 * worked cases, including NaN, zero and mirrored ones, and seeded random loops that check that a
 * conversion and its inverse cancel out. Two local helpers build the transforms and compare them
 * with a tolerance that grows with their entries. The angle and the scale are read by separate
 * functions, so several tests feed one result into the next to show that they agree.
 */
#include "Algorithms.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>

namespace
{
// Gives m11 = cos and m12 = sin of the angle; QTransform::rotate uses exact 0 and 1 entries for
// 90, 180 and 270 degrees, so those table rows carry no rounding.
QTransform rotation(double degrees)
{
    QTransform t;
    t.rotate(degrees);
    return t;
}

// fromScale * rotation * translation, the model every decomposition assumes.
QTransform composed(double sx, double sy, double degrees, double x, double y)
{
    // Qt multiplies row vectors, so the leftmost factor applies first: a point is scaled, then
    // turned, then moved. That leaves x and y untouched in m31 and m32, and makes the first row sx
    // * (cos, sin). For (2, 3, 30, 5, 7) the rows are about (1.732, 1), (-1.5, 2.598) and (5, 7).
    return QTransform::fromScale(sx, sy) * rotation(degrees) * QTransform::fromTranslate(x, y);
}

// Relative to the transform's magnitude: round trips lose a few ulps of the largest component.
bool nearlyEqual(const QTransform &a, const QTransform &b, double tolerance = 1e-9)
{
    const double av[] = { a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33() };
    const double bv[] = { b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33() };
    // Starting at 1 makes the tolerance absolute for matrices with small entries. Above that the
    // largest entry of @p a sets it for all nine: with a translation of 5000 and 1e-9, even m11
    // may be off by 5e-6.
    double scale = 1.0;
    for (double v : av)
        scale = std::max(scale, std::abs(v));
    for (int i = 0; i < 9; ++i) {
        if (std::abs(av[i] - bv[i]) > tolerance * scale)
            return false;
    }
    return true;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first, to
// fill the table for the test of the same name, which then runs once per row. The object has no
// fields, so no test depends on another and each can be run alone.
class tst_Algorithms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractRotation_data();
    void extractRotation();
    void extractScale_data();
    void extractScale();
    void extractTranslateIgnoresPerspective();
    void setRotation();
    void decompositionRoundTrips();
    void degenerateDecomposition();

    void rescaleTransform_data();
    void rescaleTransform();
    void uniform_data();
    void uniform();
    void uniformRoundTrips();
    void rotateAboutCentre_data();
    void rotateAboutCentre();

    void calculateResizeFactor_data();
    void calculateResizeFactor();
};

// The expected angle is the direction of the mapped x axis, the first row of the matrix, brought
// into 0 to 360. Where that direction is undefined the answer is 0, not NaN.
void tst_Algorithms::extractRotation_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<double>("degrees");
    QTest::newRow("identity") << QTransform() << 0.0;
    QTest::newRow("translate") << QTransform::fromTranslate(5, 7) << 0.0;
    QTest::newRow("rotate 90") << rotation(90) << 90.0;
    QTest::newRow("rotate -90 wraps") << rotation(-90) << 270.0;
    QTest::newRow("rotate 180") << rotation(180) << 180.0;
    // A mirror has no angle of its own. Negating x turns the first row into (-1, 0), which reads
    // as 180; negating y leaves the first row at (1, 0), which reads as 0.
    QTest::newRow("mirror x") << QTransform::fromScale(-1, 1) << 180.0;
    QTest::newRow("mirror y") << QTransform::fromScale(1, -1) << 0.0;
    // The angle is about -5.7e-16 degrees. Doubles just below 360 lie about 5.7e-14 apart, so
    // adding 360 rounds to 360 itself: the range is closed at its upper end, and callers can't
    // count on a result below 360.
    QTest::newRow("tiny negative m12 rounds to 360") << QTransform(1, -1e-17, 0, 1, 0, 0) << 360.0;
    QTest::newRow("x axis collapsed") << QTransform(0, 0, 0, 1, 5, 6) << 0.0;
    QTest::newRow("zero linear part") << QTransform(0, 0, 0, 0, 5, 6) << 0.0;
    QTest::newRow("scaled rotate 30") << composed(2, 3, 30, 5, 7) << 30.0;
    QTest::newRow("nan") << QTransform(kNaN, 0, 0, 1, 0, 0) << 0.0;
    // With m13 = -1 and m33 = 1, the point (1, 0) gets w = -1 + 1 = 0, so the end of the unit x
    // axis has no finite image.
    QTest::newRow("projective w zero") << QTransform(1, 0, -1, 0, 1, 0, 0, 0, 1) << 0.0;
}

void tst_Algorithms::extractRotation()
{
    QFETCH(QTransform, transform);
    QFETCH(double, degrees);
    const double actual = ExtractRotation(transform);
    // A relative tolerance vanishes at zero, so these rows demand exactly zero, of either sign.
    // The other branch allows 3e-11 at 30 degrees.
    if (degrees == 0.0)
        QCOMPARE(actual, 0.0);
    else
        QVERIFY2(std::abs(actual - degrees) <= 1e-12 * degrees, qPrintable(QString::number(actual, 'g', 17)));
}

// Factors are sizes along the item's own axes, without sign: a mirror or a half turn gives the
// same scale as the plain transform.
void tst_Algorithms::extractScale_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<QSizeF>("scale");
    QTest::newRow("identity") << QTransform() << QSizeF(1, 1);
    QTest::newRow("translate") << QTransform::fromTranslate(5, 7) << QSizeF(1, 1);
    QTest::newRow("mirror x") << QTransform::fromScale(-1, 1) << QSizeF(1, 1);
    QTest::newRow("negative scales") << QTransform::fromScale(-2, -3) << QSizeF(2, 3);
    QTest::newRow("zero linear part") << QTransform(0, 0, 0, 0, 5, 6) << QSizeF(0, 0);
    // The size is that of the box around the mapped unit square, not the length of each row: x
    // spans 1 + 0.5 = 1.5, while the second row (0.5, 1) is only about 1.118 long.
    QTest::newRow("shear m21") << QTransform(1, 0, 0.5, 1, 0, 0) << QSizeF(1.5, 1.0);
    QTest::newRow("scale rotate translate") << composed(2, 3, 30, 5, 7) << QSizeF(2, 3);
    // The product has rows (0, 1) and (-2, 0). Undoing the 90 degree turn before measuring gives 1
    // along the item's x axis and 2 along its y axis, so the factors appear swapped against
    // fromScale(2, 1).
    QTest::newRow("rotate before unequal scale") << rotation(90) * QTransform::fromScale(2, 1) << QSizeF(1, 2);
}

void tst_Algorithms::extractScale()
{
    QFETCH(QTransform, transform);
    QFETCH(QSizeF, scale);
    const QSizeF actual = ExtractScale(transform);
    // The floor of 1 keeps the tolerance from vanishing in the row that expects 0 x 0.
    QVERIFY2(std::abs(actual.width() - scale.width()) <= 1e-12 * std::max(1.0, scale.width())
                 && std::abs(actual.height() - scale.height()) <= 1e-12 * std::max(1.0, scale.height()),
             qPrintable(QStringLiteral("%1 x %2").arg(actual.width(), 0, 'g', 17).arg(actual.height(), 0, 'g', 17)));
    // The tolerance alone would let -1e-13 pass for 0, so the sign is checked on its own.
    QVERIFY(actual.width() >= 0.0 && actual.height() >= 0.0);
}

void tst_Algorithms::extractTranslateIgnoresPerspective()
{
    QCOMPARE(ExtractTranslate(QTransform()), QPointF(0, 0));
    QCOMPARE(ExtractTranslate(composed(2, 3, 30, 5, 7)), QPointF(5, 7));
    // m31/m32 as stored, not the mapped origin (which is (2.5, 3.5) here).
    const QTransform projective(1, 0, 0, 0, 1, 0, 5, 7, 2);
    // Confirms that the two readings differ for this matrix; otherwise the next comparison could
    // not tell which one is returned.
    QCOMPARE(projective.map(QPointF(0, 0)), QPointF(2.5, 3.5));
    QCOMPARE(ExtractTranslate(projective), QPointF(5, 7));
}

void tst_Algorithms::setRotation()
{
    const QTransform t = composed(2, 3, 30, 5, 7);
    // The angle replaces the old one and is not added to it: 30 becomes 45, not 75, with scale and
    // translation kept.
    QVERIFY(nearlyEqual(SetRotation(t, 45), composed(2, 3, 45, 5, 7)));
    QVERIFY(nearlyEqual(SetRotation(t, ExtractRotation(t)), t));
    // A matrix holds an angle only up to full turns, so 400 reads back as 400 - 360 = 40, and -30
    // as 330.
    QVERIFY(std::abs(ExtractRotation(SetRotation(t, 400)) - 40.0) < 1e-9);
    QVERIFY(std::abs(ExtractRotation(SetRotation(t, -30)) - 330.0) < 1e-9);
    // Mirroring is not carried over: scale factors are never negative.
    QVERIFY(nearlyEqual(SetRotation(QTransform::fromScale(-1, 1), 0), QTransform()));
    // Zero scale keeps the translation.
    QCOMPARE(SetRotation(QTransform(0, 0, 0, 0, 5, 6), 30), QTransform(0, 0, 0, 0, 5, 6));
}

void tst_Algorithms::decompositionRoundTrips()
{
    // The fixed seed makes every run draw the same sequence, so a case number in a failure message
    // can be reproduced.
    QRandomGenerator rng(20261222);
    for (int i = 0; i < 2000; ++i) {
        // Both factors stay between 0.01 and 50.01. They must be positive because signs are lost
        // in the decomposition, and away from zero because a collapsed axis has no angle to
        // recover.
        const double sx = 0.01 + rng.generateDouble() * 50;
        const double sy = 0.01 + rng.generateDouble() * 50;
        const double degrees = rng.generateDouble() * 360;
        const double x = (rng.generateDouble() - 0.5) * 1e4;
        const double y = (rng.generateDouble() - 0.5) * 1e4;
        const QTransform t = composed(sx, sy, degrees, x, y);
        const QSizeF scale = ExtractScale(t);
        // Undoing the rotation leaves rounding of the larger factor in both sides of the box.
        const double tolerance = 1e-9 * std::max(sx, sy);
        QVERIFY2(std::abs(scale.width() - sx) <= tolerance && std::abs(scale.height() - sy) <= tolerance,
                 qPrintable(QStringLiteral("case %1").arg(i)));
        double angle = ExtractRotation(t);
        QVERIFY(angle >= 0.0 && angle <= 360.0);
        double delta = std::abs(angle - degrees);
        // Angles are compared around the circle: 360 read back for an angle of 0 gives a delta of
        // 360, and the minimum takes 360 - 360 = 0.
        QVERIFY2(std::min(delta, 360.0 - delta) < 1e-9, qPrintable(QStringLiteral("case %1").arg(i)));
        QCOMPARE(ExtractTranslate(t), QPointF(x, y));
        QVERIFY2(nearlyEqual(SetRotation(t, angle), t), qPrintable(QStringLiteral("case %1").arg(i)));
    }
}

void tst_Algorithms::degenerateDecomposition()
{
    // Defined values and no UB for NaN, infinities and huge values (the sanitizer build checks the UB).
    const QTransform inputs[]
        = { QTransform(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN), QTransform(kInf, 0, 0, kInf, 0, 0),
            QTransform(-kInf, kInf, 1, 1, kInf, -kInf),     QTransform(1e308, 1e308, -1e308, 1e308, 1e308, 1e308),
            QTransform(1e-310, 0, 0, 1e-310, 0, 0),         QTransform(1, 0, 1, 0, 1, 1, 0, 0, 0) };
    // Squaring 1e308 overflows and squaring 1e-310 underflows to zero, while the last matrix has
    // m33 = 0, so that its origin maps to w = 0.
    for (const QTransform &t : inputs) {
        const double angle = ExtractRotation(t);
        // Any comparison with NaN is false, so this also demands a real number, even for the
        // all-NaN matrix.
        QVERIFY(angle >= 0.0 && angle <= 360.0);
        const QSizeF scale = ExtractScale(t);
        // Negated on purpose: a NaN or infinite factor is accepted here, only a negative one is
        // not.
        QVERIFY(!(scale.width() < 0.0) && !(scale.height() < 0.0));
        // The results are dropped because no value is promised for such input; the calls only have
        // to run without undefined behaviour, for a NaN angle too.
        SetRotation(t, angle);
        SetRotation(t, kNaN);
    }
}

void tst_Algorithms::rescaleTransform_data()
{
    QTest::addColumn<QSizeF>("source");
    QTest::addColumn<QSizeF>("target");
    QTest::addColumn<bool>("keepAspectRatio");
    QTest::addColumn<QTransform>("expected");
    const QTransform identity;
    // These sizes give the identity whichever way the flag is set, so each row is added once per
    // value, with the flag in its name to keep the names distinct.
    for (bool keep : { false, true }) {
        const char *flag = keep ? " keep" : " stretch";
        QTest::newRow(QByteArray("null source") + flag) << QSizeF(0, 0) << QSizeF(5, 5) << keep << identity;
        QTest::newRow(QByteArray("negative zero target") + flag) << QSizeF(3, 4) << QSizeF(0, -0.0) << keep << identity;
        // The widths differ by about 3e-14 of their size, which counts as equal, and the result
        // must be the exact identity rather than a factor of almost 1.
        QTest::newRow(QByteArray("fuzzily equal") + flag) << QSizeF(3, 4) << QSizeF(3 + 1e-13, 4) << keep << identity;
        QTest::newRow(QByteArray("nan") + flag) << QSizeF(kNaN, 1) << QSizeF(2, 2) << keep << identity;
        QTest::newRow(QByteArray("infinite target") + flag) << QSizeF(1, 1) << QSizeF(kInf, 2) << keep << identity;
    }
    // Each axis gets its own factor, 8 / 4 = 2 and 8 / 2 = 4, and no offset is needed.
    QTest::newRow("stretch") << QSizeF(4, 2) << QSizeF(8, 8) << false << QTransform(2, 0, 0, 4, 0, 0);
    // The smaller of 2 and 4 is used for both axes. The height becomes 2 * 2 = 4 of 8, and half of
    // the 4 left over is the offset of 2.
    QTest::newRow("keep centres vertically") << QSizeF(4, 2) << QSizeF(8, 8) << true << QTransform(2, 0, 0, 2, 0, 2);
    QTest::newRow("keep centres horizontally")
        << QSizeF(10, 10) << QSizeF(5, 20) << true << QTransform(0.5, 0, 0, 0.5, 0, 7.5);
    // 5 / 0 is infinite and loses the minimum to 20 / 10 = 2. The scaled width is still 0, so the
    // offset is half the target width, 2.5.
    QTest::newRow("keep with one zero side stays finite")
        << QSizeF(0, 10) << QSizeF(5, 20) << true << QTransform(2, 0, 0, 2, 2.5, 0);
    QTest::newRow("stretch with one zero side is identity") << QSizeF(0, 10) << QSizeF(5, 20) << false << identity;
    // 0 / 0 is NaN: it loses the minimum with the flag (a finite fit), and stands as a factor without it.
    QTest::newRow("zero over zero keep") << QSizeF(0, 10) << QSizeF(0, 20) << true << QTransform(2, 0, 0, 2, 0, 0);
    QTest::newRow("zero over zero stretch is identity") << QSizeF(0, 10) << QSizeF(0, 20) << false << identity;
    // The factors are 4 / -2 = -2 and 6 / 3 = 2, and the minimum is -2. The width comes out as 4
    // with no offset; the height comes out as -6, so the offset is (6 + 6) / 2 = 6.
    QTest::newRow("negative source keeps sign")
        << QSizeF(-2, 3) << QSizeF(4, 6) << true << QTransform(-2, 0, 0, -2, 0, 6);
}

void tst_Algorithms::rescaleTransform()
{
    QFETCH(QSizeF, source);
    QFETCH(QSizeF, target);
    QFETCH(bool, keepAspectRatio);
    QFETCH(QTransform, expected);
    // QTransform's equality is exact, which the table permits because its factors and offsets are
    // all representable in binary.
    QCOMPARE(RescaleTransform(source, target, keepAspectRatio), expected);
}

// The uniform form keeps the linear part and stores, as translation, how far the rectangle's
// centre moves, divided by the rectangle's width and height. That makes (10, 20) on a 100 x 50
// rectangle (0.1, 0.4).
void tst_Algorithms::uniform_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QTransform>("item");
    QTest::addColumn<QTransform>("uniform");
    const QRectF origin(0, 0, 100, 50);
    const QRectF offset(10, 20, 100, 50);
    QTest::newRow("identity") << origin << QTransform() << QTransform();
    QTest::newRow("translate") << origin << QTransform::fromTranslate(10, 20) << QTransform::fromTranslate(0.1, 0.4);
    // The centre (50, 25) turns to (-25, 50), a move of (-75, 25); divided by 100 and 50 that is
    // (-0.75, 0.5).
    QTest::newRow("rotate 90") << origin << rotation(90) << rotation(90) * QTransform::fromTranslate(-0.75, 0.5);
    // The centre of the offset rectangle, (60, 45), turns to (-45, 60), and the translation (105,
    // -15) brings it back. It has not moved, so the uniform form is the bare rotation.
    QTest::newRow("rotate 90 about centre")
        << offset << rotation(90) * QTransform::fromTranslate(105, -15) << rotation(90);
    QTest::newRow("scale about centre") << offset << QTransform::fromScale(2, 2) * QTransform::fromTranslate(-60, -45)
                                        << QTransform::fromScale(2, 2);
}

void tst_Algorithms::uniform()
{
    QFETCH(QRectF, rect);
    QFETCH(QTransform, item);
    QFETCH(QTransform, uniform);
    QVERIFY(nearlyEqual(FromUniform(rect, uniform), item, 1e-12));
    QVERIFY(nearlyEqual(ToUniform(rect, item), uniform, 1e-12));
}

void tst_Algorithms::uniformRoundTrips()
{
    QRandomGenerator rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Draws from -range / 2 up to range / 2, so widths and heights can be negative as well.
        auto value = [&rng](double range) { return (rng.generateDouble() - 0.5) * range; };
        double w = value(400);
        double h = value(400);
        // The uniform translation is divided by the sides, so a side near zero would magnify
        // rounding beyond what the comparison allows.
        if (std::abs(w) < 0.5 || std::abs(h) < 0.5)
            continue;
        const QRectF r(value(1000), value(1000), w, h);
        // The linear entries are arbitrary, so shears and mirrors occur too; unlike the
        // decomposition, this conversion does not need the scale * rotation * translation form.
        const QTransform t(value(8), value(8), value(8), value(8), value(2000), value(2000));
        QVERIFY2(nearlyEqual(FromUniform(r, ToUniform(r, t)), t), qPrintable(QStringLiteral("case %1").arg(i)));
        QVERIFY2(nearlyEqual(ToUniform(r, FromUniform(r, t)), t), qPrintable(QStringLiteral("case %1").arg(i)));
    }
}

void tst_Algorithms::rotateAboutCentre_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("degrees");
    QTest::newRow("identity to 90") << QRectF(0, 0, 100, 50) << QTransform() << 90.0 << 90.0;
    QTest::newRow("offset rect scaled and turned")
        << QRectF(10, 20, 100, 50) << composed(2, 3, 30, 5, 7) << 75.0 << 75.0;
    QTest::newRow("centred rect back to 0") << QRectF(-50, -25, 100, 50) << composed(1, 1, 200, -40, 90) << 0.0 << 0.0;
    QTest::newRow("a full turn on") << QRectF(10, 20, 30, 40) << composed(0.5, 4, 10, 3, 3) << 400.0 << 40.0;
}

// The README's recipe: FromUniform(r, SetRotation(ToUniform(r, t), a)) turns the item to a degrees about
// the centre of r, which stays where it was, and keeps its scale.
void tst_Algorithms::rotateAboutCentre()
{
    QFETCH(QRectF, rect);
    QFETCH(QTransform, transform);
    QFETCH(double, angle);
    QFETCH(double, degrees);
    // This works because the uniform translation is the centre's displacement and SetRotation
    // keeps the translation: a new angle then leaves the centre where it was. Applied to the plain
    // transform, SetRotation would turn the item about its local origin instead.
    const QTransform turned = FromUniform(rect, SetRotation(ToUniform(rect, transform), angle));
    const double rotation = ExtractRotation(turned);
    // Rounding can leave a rotation just below 0, which reads as nearly 360, so one full turn more
    // than expected also passes.
    QVERIFY2(std::abs(rotation - degrees) < 1e-9 || std::abs(rotation - degrees - 360) < 1e-9,
             qPrintable(QString::number(rotation)));
    const QSizeF scale = ExtractScale(turned);
    const QSizeF before = ExtractScale(transform);
    QVERIFY(std::abs(scale.width() - before.width()) < 1e-9 && std::abs(scale.height() - before.height()) < 1e-9);
    const QPointF centre = turned.map(rect.center());
    const QPointF centreBefore = transform.map(rect.center());
    QVERIFY2(std::abs(centre.x() - centreBefore.x()) < 1e-9 && std::abs(centre.y() - centreBefore.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(centre.x()).arg(centre.y())));
}

// A factor is the current distance from the fixed point over the starting one, per axis. Sides
// force the other axis to 1, and the keep flag projects the drag onto the starting diagonal. (-1,
// -1) reports that nothing moved, and (1, 1) stands in where no usable factor exists.
void tst_Algorithms::calculateResizeFactor_data()
{
    QTest::addColumn<QPointF>("fixedPoint");
    QTest::addColumn<QPointF>("startPoint");
    QTest::addColumn<QPointF>("currentPoint");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("section");
    QTest::addColumn<QSizeF>("factor");
    const QPointF o(0, 0);
    const QPointF s(10, 10);
    // 12 lies outside the enumeration but inside its representable range (no UB in the cast).
    const int corners[] = { Qt::NoSection,
                            Qt::TopLeftSection,
                            Qt::TopRightSection,
                            Qt::BottomRightSection,
                            Qt::BottomLeftSection,
                            Qt::TitleBarArea,
                            12 };
    for (int section : { int(Qt::LeftSection), int(Qt::RightSection) })
        QTest::newRow(qPrintable(QStringLiteral("side %1 horizontal only").arg(section)))
            << o << s << QPointF(20, 15) << false << section << QSizeF(2, 1);
    for (int section : { int(Qt::TopSection), int(Qt::BottomSection) })
        QTest::newRow(qPrintable(QStringLiteral("side %1 vertical only").arg(section)))
            << o << s << QPointF(20, 15) << false << section << QSizeF(1, 1.5);
    for (int section : corners) {
        QTest::newRow(qPrintable(QStringLiteral("corner %1 free").arg(section)))
            << o << s << QPointF(20, 15) << false << section << QSizeF(2, 1.5);
        // Projecting (20, 15) onto (10, 10) gives (200 + 150) / 200 = 1.75 for both axes.
        QTest::newRow(qPrintable(QStringLiteral("corner %1 projected").arg(section)))
            << o << s << QPointF(20, 15) << true << section << QSizeF(1.75, 1.75);
    }
    QTest::newRow("side projected ignores section")
        << o << s << QPointF(20, 15) << true << int(Qt::LeftSection) << QSizeF(1.75, 1.75);
    QTest::newRow("keep grow") << o << s << QPointF(20, 20) << true << 0 << QSizeF(2, 2);
    QTest::newRow("keep shrink") << o << s << QPointF(5, 5) << true << 0 << QSizeF(0.5, 0.5);
    QTest::newRow("not moved") << o << s << s << false << int(Qt::TopLeftSection) << QSizeF(-1, -1);
    QTest::newRow("moved below tolerance")
        << o << s << QPointF(10 + 5e-13, 10) << false << int(Qt::TopLeftSection) << QSizeF(-1, -1);
    // The comparison itself allows 1e-12, so this row tells a real factor from the (-1, -1) of the
    // row before, not its last digits.
    QTest::newRow("moved above tolerance")
        << o << s << QPointF(10 + 5e-12, 10) << false << int(Qt::TopLeftSection) << QSizeF(1.0000000000005, 1);
    // The drag (5, -5) has no part along the diagonal (10, 10), so after projection it counts as
    // not moved. The same drag without projection, in the next row, does give factors.
    QTest::newRow("perpendicular projected") << o << s << QPointF(15, 5) << true << 0 << QSizeF(-1, -1);
    QTest::newRow("perpendicular free") << o << s << QPointF(15, 5) << false << int(Qt::TopLeftSection)
                                        << QSizeF(1.5, 0.5);
    // The raw factors are -0.5 and 2; one negative factor resets both axes, so the item neither
    // flips nor stretches on one side only.
    QTest::newRow("crossed corner") << o << s << QPointF(-5, 20) << false << int(Qt::TopLeftSection) << QSizeF(1, 1);
    // The top side sets the horizontal factor to 1 before signs are looked at, so the -0.5 never
    // counts and the vertical 2 stands. With the left side, in the next row, the -0.5 is the
    // factor in use and both are reset.
    QTest::newRow("crossed axis forced first")
        << o << s << QPointF(-5, 20) << false << int(Qt::TopSection) << QSizeF(1, 2);
    QTest::newRow("crossed side") << o << s << QPointF(-5, 20) << false << int(Qt::LeftSection) << QSizeF(1, 1);
    QTest::newRow("negative vertical overridden")
        << o << s << QPointF(20, -5) << false << int(Qt::RightSection) << QSizeF(2, 1);
    QTest::newRow("negative vertical overridden left")
        << o << s << QPointF(20, -5) << false << int(Qt::LeftSection) << QSizeF(2, 1);
    QTest::newRow("crossed projected") << o << s << QPointF(-5, -5) << true << 0 << QSizeF(1, 1);
    // Zero is not negative, so collapsing onto the fixed point is passed on as 0 x 0; callers get
    // a scale that cannot be inverted.
    QTest::newRow("onto fixed point") << o << s << o << false << int(Qt::BottomRightSection) << QSizeF(0, 0);
    // The start has no vertical distance, so the projected factor 200 / 100 = 2 applies to the
    // width only and the height keeps 1.
    QTest::newRow("flat axis projected") << o << QPointF(10, 0) << QPointF(20, 7) << true << 0 << QSizeF(2, 1);
    QTest::newRow("flat axis corner") << o << QPointF(10, 0) << QPointF(20, 7) << false << int(Qt::BottomRightSection)
                                      << QSizeF(2, 1);
    QTest::newRow("flat axis top") << o << QPointF(10, 0) << QPointF(20, 7) << false << int(Qt::TopSection)
                                   << QSizeF(1, 1);
    QTest::newRow("start on fixed point projected") << s << s << QPointF(3, 4) << true << 0 << QSizeF(1, 1);
    QTest::newRow("start on fixed point free") << s << s << QPointF(3, 4) << false << 0 << QSizeF(1, 1);
    // The test for movement comes before the one for a zero starting distance, or this would give
    // (1, 1) like the two rows above.
    QTest::newRow("start on fixed point not moved") << s << s << s << false << 0 << QSizeF(-1, -1);
    QTest::newRow("nan drag") << o << s << QPointF(kNaN, 5) << false << 0 << QSizeF(1, 1);
}

void tst_Algorithms::calculateResizeFactor()
{
    QFETCH(QPointF, fixedPoint);
    QFETCH(QPointF, startPoint);
    QFETCH(QPointF, currentPoint);
    QFETCH(bool, keep);
    QFETCH(int, section);
    QFETCH(QSizeF, factor);
    const QSizeF actual = CalculateResizeFactor(fixedPoint, startPoint, currentPoint, keep,
                                                static_cast<Qt::WindowFrameSection>(section));
    // An expected 0 must be met exactly, other values relatively; the absolute value of b keeps
    // the tolerance positive for the expected -1. A NaN fails either way.
    auto near = [](double a, double b) { return b == 0.0 ? a == 0.0 : std::abs(a - b) <= 1e-12 * std::abs(b); };
    QVERIFY2(near(actual.width(), factor.width()) && near(actual.height(), factor.height()),
             qPrintable(QStringLiteral("%1 x %2").arg(actual.width(), 0, 'g', 17).arg(actual.height(), 0, 'g', 17)));
}

// The class is declared in a source file, so moc's output for it has to be included below; without
// it the meta-object that lists the test slots would be missing at link time.
QTEST_MAIN(tst_Algorithms)
#include "tst_Algorithms.moc"
