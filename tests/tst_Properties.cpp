/*
 * Checks that parameters and cache policies of several classes work as Qt properties, set and read
 * by name, stored unchanged and announced by a signal only on a real change. The two table-driven
 * property tests share one path: makeObject() turns a class name into an object, metaProperty()
 * looks the property up, a QSignalSpy listens through signalSignature(), and identical() compares
 * the results. The other tests cover the cache policy enum itself: its names, its conversions
 * through QVariant and its trip through signals, direct and queued. QtTest runs them in declared
 * order, and the first one depends on that.
 */
#include "CachedDrawer.h"
#include "CachedGraphicsItem.h"
#include "GraphicsEffects.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QMetaProperty>
#include <QtGui/QPainterPath>
#include <QtTest/QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

// The global names stay what they were: one type, unqualified enumerators, int underneath.
static_assert(std::is_same<Lumivex::CacheType, CacheType>::value, "one type under both names");
static_assert(std::is_same<std::underlying_type<CacheType>::type, int>::value, "int underneath");
static_assert(Lumivex::CacheDeferred == CacheDeferred && CacheNone == 0, "the same enumerators");

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the cacheType property is tested, so an empty rect and no drawing will do. There is no
// Q_OBJECT here, so metaObject() is still that of the base class.
class EmptyCachedObject : public CachedGraphicsObject
{
public:
    QRectF boundingRect() const override { return QRectF(); }

protected:
    void paintContent(DrawContext *) override { }
};

// A class name new to the tables needs a branch here, or the result is null. The values given to
// the constructors must differ from what everyParameterIsANotifyingProperty() writes, or no signal
// would come: the clip starts at (0, 0, 10, 10) and gets (50, 50, -30, -40), the angle goes from 0
// to 720.
std::unique_ptr<QObject> makeObject(const QByteArray &className)
{
    if (className == "GraphicsEffectShadow")
        return std::make_unique<GraphicsEffectShadow>();
    if (className == "GraphicsEffectClip")
        return std::make_unique<GraphicsEffectClip>(QRectF(0, 0, 10, 10));
    if (className == "GraphicsEffectClipPathRotated")
        return std::make_unique<GraphicsEffectClipPathRotated>(0.0, QPainterPath(), QPointF(), QTransform());
    if (className == "GraphicsEffectBackgroundColor")
        return std::make_unique<GraphicsEffectBackgroundColor>(QColor(Qt::white));
    if (className == "CachedDrawer")
        return std::make_unique<CachedDrawer>([](DrawContext *) {});
    if (className == "CachedGraphicsObject")
        return std::make_unique<EmptyCachedObject>();
    return nullptr;
}

// Differs from == in two cases: 0.0 and -0.0 are unequal here because their sign bits differ, and
// a NaN equals a copy of itself.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Stored as given means bit for bit: QVariant's == would take -0 for 0, and QRectF's and HSL QColor's ==
// are fuzzy.
bool identical(const QVariant &a, const QVariant &b)
{
    // An int 8 and a double 8.0 are not identical, so a value must also come back in the
    // property's own type.
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double)
        return sameBits(a.toDouble(), b.toDouble());
    if (a.userType() == QMetaType::QRectF) {
        const QRectF r = a.toRectF();
        const QRectF s = b.toRectF();
        return sameBits(r.x(), s.x()) && sameBits(r.y(), s.y()) && sameBits(r.width(), s.width())
            && sameBits(r.height(), s.height());
    }
    // name() rounds each channel to 8 bits and would miss a small HSL difference, so the HSL parts
    // are compared as well. The spec comes first because red in RGB and red in HSV give the same
    // name.
    if (a.userType() == QMetaType::QColor) {
        const QColor c = a.value<QColor>();
        const QColor d = b.value<QColor>();
        return c.spec() == d.spec() && c.name(QColor::HexArgb) == d.name(QColor::HexArgb) && c.hslHueF() == d.hslHueF()
            && c.hslSaturationF() == d.hslSaturationF() && c.lightnessF() == d.lightnessF();
    }
    return a == b;
}

// An unknown name gives index -1 and with it an invalid QMetaProperty, which callers can test with
// isValid(). The result refers to the class's static meta object, so it can outlive the object
// passed in; cacheTypeNames() passes a temporary.
QMetaProperty metaProperty(const QObject &object, const char *name)
{
    const QMetaObject *meta = object.metaObject();
    return meta->property(meta->indexOfProperty(name));
}

// SIGNAL() puts the digit of QSIGNAL_CODE before the signature, and QSignalSpy expects a string of
// that form: cacheTypeChanged(Lumivex::CacheType) becomes 2cacheTypeChanged(Lumivex::CacheType).
QByteArray signalSignature(const QMetaMethod &signal)
{
    return QByteArray::number(QSIGNAL_CODE) + signal.methodSignature();
}
} // namespace

class tst_Properties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void policySignalByNameFirst();
    void everyParameterIsANotifyingProperty_data();
    void everyParameterIsANotifyingProperty();
    void notifiesOnlyWhenTheStoredValueChanged_data();
    void notifiesOnlyWhenTheStoredValueChanged();
    void cacheTypeNames();
    void cacheTypeThroughQVariant_data();
    void cacheTypeThroughQVariant();
    void policySignalQueues();
};

// First on purpose: every later test registers CacheType's metatype in passing, which would hide a drawer
// that leaves a spy (or a SIGNAL()/SLOT() queued connection) unable to carry the argument.
void tst_Properties::policySignalByNameFirst()
{
    CachedDrawer drawer([](DrawContext *) {});
    // Found by its text, so the type has to be spelled as in the signal's declaration, with the
    // namespace.
    QSignalSpy spy(&drawer, SIGNAL(cacheTypeChanged(Lumivex::CacheType)));
    QVERIFY(spy.isValid());
    drawer.setCacheType(CacheDeferred);
    QCOMPARE(spy.count(), 1);
    // qMetaTypeId() may register the type itself, so it must not be called before the spy is set
    // up.
    QCOMPARE(spy.at(0).at(0).userType(), qMetaTypeId<CacheType>());
    QCOMPARE(spy.at(0).at(0).value<CacheType>(), CacheDeferred);
}

void tst_Properties::everyParameterIsANotifyingProperty_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("stored");
    // Written as a user would, an int for a double, a name for an enum.
    QTest::newRow("shadow distance") << QByteArray("GraphicsEffectShadow") << QByteArray("distance") << QVariant(8)
                                     << QVariant(8.0);
    // Stored as given: a negative radius is not raised to 0.
    QTest::newRow("shadow blur radius") << QByteArray("GraphicsEffectShadow") << QByteArray("blurRadius")
                                        << QVariant(-2.5) << QVariant(-2.5);
    QTest::newRow("shadow color") << QByteArray("GraphicsEffectShadow") << QByteArray("color")
                                  << QVariant(QColor(1, 2, 3, 4)) << QVariant(QColor(1, 2, 3, 4));
    // The negative width and height must survive, so the setter may not normalize the rect.
    QTest::newRow("clip rect") << QByteArray("GraphicsEffectClip") << QByteArray("clipRect")
                               << QVariant(QRectF(50, 50, -30, -40)) << QVariant(QRectF(50, 50, -30, -40));
    QTest::newRow("rotated clip angle") << QByteArray("GraphicsEffectClipPathRotated") << QByteArray("angle")
                                        << QVariant(720.0) << QVariant(720.0);
    QTest::newRow("background color") << QByteArray("GraphicsEffectBackgroundColor") << QByteArray("backgroundColor")
                                      << QVariant(QColor::fromHsv(10, 20, 30)) << QVariant(QColor::fromHsv(10, 20, 30));
    // The meta-object system turns an int, or a key name as in the next row, into the enum; 4 is
    // CacheDeferred.
    QTest::newRow("drawer policy by number")
        << QByteArray("CachedDrawer") << QByteArray("cacheType") << QVariant(4) << QVariant::fromValue(CacheDeferred);
    QTest::newRow("drawer policy by name")
        << QByteArray("CachedDrawer") << QByteArray("cacheType") << QVariant(QStringLiteral("CacheStatic"))
        << QVariant::fromValue(CacheStatic);
    // 9 matches no enumerator, yet it is kept and not clamped or replaced.
    QTest::newRow("drawer policy out of range")
        << QByteArray("CachedDrawer") << QByteArray("cacheType") << QVariant::fromValue(static_cast<CacheType>(9))
        << QVariant::fromValue(static_cast<CacheType>(9));
    QTest::newRow("cached object policy by name")
        << QByteArray("CachedGraphicsObject") << QByteArray("cacheType") << QVariant(QStringLiteral("CacheAdaptive"))
        << QVariant::fromValue(CacheAdaptive);
}

void tst_Properties::everyParameterIsANotifyingProperty()
{
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, written);
    QFETCH(QVariant, stored);
    const std::unique_ptr<QObject> object = makeObject(className);
    QVERIFY(object);
    const QMetaProperty meta = metaProperty(*object, property.constData());
    QVERIFY(meta.isValid());
    QVERIFY(meta.isReadable());
    QVERIFY(meta.isWritable());
    QVERIFY(meta.hasNotifySignal());
    QCOMPARE(meta.notifySignal().name(), property + "Changed");
    QCOMPARE(meta.notifySignal().parameterCount(), 1);

    QSignalSpy changed(object.get(), signalSignature(meta.notifySignal()).constData());
    QVERIFY(changed.isValid());
    QVERIFY(object->setProperty(property.constData(), written));
    // setProperty() with a name the class does not declare would add a dynamic property instead;
    // an empty list proves the declared one was written.
    QVERIFY(object->dynamicPropertyNames().isEmpty());
    QVERIFY2(identical(object->property(property.constData()), stored),
             qPrintable(object->property(property.constData()).toString()));
    QCOMPARE(changed.count(), 1);
    // The signal carries the converted value: 8 written as an int arrives as the double 8.0.
    QVERIFY(identical(changed.at(0).at(0), stored));

    QVERIFY(object->setProperty(property.constData(), written));
    QCOMPARE(changed.count(), 1);
}

void tst_Properties::notifiesOnlyWhenTheStoredValueChanged_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<bool>("notifies");
    const QByteArray shadow("GraphicsEffectShadow");
    const QByteArray clip("GraphicsEffectClip");
    const QByteArray background("GraphicsEffectBackgroundColor");
    const QColor hsl = QColor::fromHslF(0.5, 0.5, 0.5);
    QColor hslNudged = hsl;
    // QColor keeps lightness as a 16-bit number, so this moves it by about one step, too little
    // for QColor's == to notice.
    hslNudged.setHslF(0.5, 0.5, 0.5 + 1.0 / 65535);
    QTest::newRow("distance nan after nan")
        << shadow << QByteArray("distance") << QVariant(kNaN) << QVariant(kNaN) << false;
    // 0.0 == -0.0, so no signal is due, but the test also expects -0.0 to be read back. The setter
    // therefore has to store the value even when it does not notify.
    QTest::newRow("distance minus zero after zero")
        << shadow << QByteArray("distance") << QVariant(0.0) << QVariant(-0.0) << false;
    QTest::newRow("radius infinite after finite") << shadow << QByteArray("blurRadius") << QVariant(1e308)
                                                  << QVariant(std::numeric_limits<double>::infinity()) << true;
    // QRectF's == allows a relative error near 1e-12, so a setter relying on it would miss this
    // change of 1e-13.
    QTest::newRow("clip rect within fuzzy equality") << clip << QByteArray("clipRect") << QVariant(QRectF(0, 0, 1, 1))
                                                     << QVariant(QRectF(0, 0, 1, 1 + 1e-13)) << true;
    QTest::newRow("clip rect nan after nan") << clip << QByteArray("clipRect") << QVariant(QRectF(kNaN, 0, 1, 1))
                                             << QVariant(QRectF(kNaN, 0, 1, 1)) << false;
    // 40 and 400 are one full turn apart and describe the same rotation, but the stored number
    // differs.
    QTest::newRow("angle a full turn on") << QByteArray("GraphicsEffectClipPathRotated") << QByteArray("angle")
                                          << QVariant(40.0) << QVariant(400.0) << true;
    QTest::newRow("color in another spec")
        << shadow << QByteArray("color") << QVariant(QColor(Qt::red)) << QVariant(QColor(Qt::red).toHsv()) << true;
    QTest::newRow("color within fuzzy hsl equality")
        << shadow << QByteArray("color") << QVariant(hsl) << QVariant(hslNudged) << true;
    QTest::newRow("background invalid after invalid")
        << background << QByteArray("backgroundColor") << QVariant(QColor()) << QVariant(QColor()) << false;
    QTest::newRow("policy set again") << QByteArray("CachedDrawer") << QByteArray("cacheType")
                                      << QVariant::fromValue(CacheNone) << QVariant::fromValue(CacheNone) << false;
}

void tst_Properties::notifiesOnlyWhenTheStoredValueChanged()
{
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(bool, notifies);
    const std::unique_ptr<QObject> object = makeObject(className);
    const QMetaProperty meta = metaProperty(*object, property.constData());
    QVERIFY(meta.write(object.get(), first));
    // The spy comes after the first write, so the change from the constructor's value is not
    // counted.
    QSignalSpy changed(object.get(), signalSignature(meta.notifySignal()).constData());
    QVERIFY(meta.write(object.get(), second));
    QCOMPARE(changed.count(), notifies ? 1 : 0);
    // Stored as given either way.
    QVERIFY(identical(meta.read(object.get()), second));
}

void tst_Properties::cacheTypeNames()
{
    const QMetaEnum names = QMetaEnum::fromType<CacheType>();
    QVERIFY(names.isValid());
    QCOMPARE(names.name(), "CacheType");
    QCOMPARE(names.scope(), "Lumivex");
    QVERIFY(!names.isScoped());
    const std::pair<const char *, CacheType> expected[] = { { "CacheNone", CacheNone },
                                                            { "CacheImmediate", CacheImmediate },
                                                            { "CacheStatic", CacheStatic },
                                                            { "CacheAdaptive", CacheAdaptive },
                                                            { "CacheDeferred", CacheDeferred } };
    QCOMPARE(names.keyCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(names.key(i), expected[i].first);
        QCOMPARE(names.value(i), int(expected[i].second));
    }
    // A value without an enumerator has no name, hence the null pointer.
    QCOMPARE(names.valueToKey(9), nullptr);

    // The drawer's property knows the same enumeration, so a settings UI can list it from the property.
    const QMetaProperty property = metaProperty(CachedDrawer([](DrawContext *) {}), "cacheType");
    QVERIFY(property.isEnumType());
    QCOMPARE(property.enumerator().name(), "CacheType");
    QCOMPARE(property.enumerator().keyCount(), 5);
}

void tst_Properties::cacheTypeThroughQVariant_data()
{
    QTest::addColumn<QVariant>("variant");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("from value") << QVariant::fromValue(CacheDeferred) << 4 << QStringLiteral("CacheDeferred");
    // This variant holds a plain int, so toString() gives the digit and not an enumerator's name.
    QTest::newRow("from int") << QVariant(2) << 2 << QStringLiteral("2");
    QTest::newRow("from name") << QVariant(QStringLiteral("CacheAdaptive")) << 3 << QStringLiteral("CacheAdaptive");
    // The value survives the conversion, but with no matching key its text is empty.
    QTest::newRow("out of range") << QVariant::fromValue(static_cast<CacheType>(-7)) << -7 << QString();
}

void tst_Properties::cacheTypeThroughQVariant()
{
    QFETCH(QVariant, variant);
    QFETCH(int, value);
    QFETCH(QString, name);
    QVERIFY(variant.canConvert<CacheType>());
    QCOMPARE(int(variant.value<CacheType>()), value);
    QCOMPARE(variant.toString(), name);
    // Wraps the value again so that, whether the row began as an int, a name or the enum, the
    // variant now holds CacheType; the name row goes from the text CacheAdaptive to 3 this way.
    const QVariant back = QVariant::fromValue(variant.value<CacheType>());
    QCOMPARE(back.userType(), qMetaTypeId<CacheType>());
    QCOMPARE(back.toInt(), value);
    QCOMPARE(back, QVariant::fromValue(static_cast<CacheType>(value)));
}

// Queued connections copy the argument through its metatype, found by the name in the signal's signature.
void tst_Properties::policySignalQueues()
{
    CachedDrawer drawer([](DrawContext *) {});
    QObject receiver;
    // Has to start with a value other than the one set below, or QTRY_COMPARE would pass at once.
    CacheType received = CacheNone;
    connect(
        &drawer, &CachedDrawer::cacheTypeChanged, &receiver, [&](CacheType type) { received = type; },
        Qt::QueuedConnection);
    QSignalSpy queued(&drawer, SIGNAL(cacheTypeChanged(Lumivex::CacheType)));
    drawer.setCacheType(CacheStatic);
    // The spy is connected directly and has its count when the setter returns, while the lambda
    // still waits in the event queue. QTRY_COMPARE runs the event loop until the lambda has been
    // called or the time is up.
    QCOMPARE(queued.count(), 1);
    QTRY_COMPARE(received, CacheStatic);
}

QTEST_MAIN(tst_Properties)
#include "tst_Properties.moc"
