#include <Lumivex/GraphicsEffects.h>

#include "SceneFixture.h"

#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QScrollBar>

#include <memory>
#include <vector>

using namespace lumivex_test;

namespace
{
const QRectF kSceneRect(0, 0, 600, 500);
const QSize kViewSize(320, 240);

// A card whose colour the test changes behind Qt's back, telling it only through update(), as an item
// whose data changed does.
class Card : public QGraphicsRectItem
{
public:
    explicit Card(const QRectF &rect, QGraphicsItem *parent = nullptr)
        : QGraphicsRectItem(rect, parent)
    {
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->setPen(QPen(Qt::darkBlue, 2));
        painter->setBrush(QColor::fromHsv((40 + shade * 67) % 360, 200, 230));
        painter->drawRoundedRect(rect(), 6, 6);
    }
    int shade = 0;
};

struct EffectSettings {
    bool shadow = true;
    double distance = 4;
    double blurRadius = 10;
    QColor color = QColor(0, 0, 0, 80);
    bool enabled = true;
};

enum class Target { View, Image, ImageRatio2 };

enum class Step {
    Static,
    UpdateItem,
    ChildChanges,
    Caption,
    MoveChild,
    Parameters,
    Opacity,
    ScrollWhole,
    ScrollBack,
    ScrollFraction,
    Zoom,
    ZoomBack,
    MoveUnderParent,
    Disable,
    Enable,
    Restyle,
};

// The items every script runs on, some across the view's edges with a child beyond them (which a view
// paint leaves out until it scrolls into the view), in a shown view or rendered onto images.
class Canvas
{
public:
    explicit Canvas(Target target)
        : m_target(target)
    {
        m_card = new Card(QRectF(20, 20, 110, 70));
        m_scene.addItem(m_card);
        m_child = new QGraphicsRectItem(QRectF(30, 55, 30, 20), m_card);
        m_child->setPen(Qt::NoPen);
        m_child->setBrush(Qt::darkGreen);
        m_caption = new QGraphicsSimpleTextItem(QStringLiteral("Card"), m_card);
        m_caption->setPos(70, 24);
        addEffect(m_card, EffectSettings());

        auto *edge = new Card(QRectF(250, 30, 110, 70));
        m_scene.addItem(edge);
        addChild(edge, QRectF(336, 50, 20, 20), Qt::magenta);
        EffectSettings wide;
        wide.distance = 3;
        wide.blurRadius = 6;
        addEffect(edge, wide);

        m_noisy = new Card(QRectF(150, 20, 80, 60));
        m_noisy->setOpacity(0.7);
        m_scene.addItem(m_noisy);
        addChild(m_noisy, QRectF(160, 30, 20, 20), Qt::blue);
        addEffect(m_noisy, noise());

        auto *bottom = new Card(QRectF(170, 170, 110, 90));
        m_scene.addItem(bottom);
        addChild(bottom, QRectF(200, 252, 20, 15), Qt::red);
        addEffect(bottom, noise());

        m_parent = m_scene.addRect(QRectF(20, 120, 120, 90), QPen(Qt::black), QColor(200, 220, 255));
        auto *carried = new Card(QRectF(35, 135, 60, 40), m_parent);
        addEffect(carried, EffectSettings());

        if (m_target == Target::View) {
            m_view = std::make_unique<QGraphicsView>(&m_scene);
            m_view->setFrameShape(QFrame::NoFrame);
            m_view->setBackgroundBrush(Qt::white);
            m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_view->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            m_view->setFixedSize(kViewSize);
            m_view->setSceneRect(kSceneRect);
            m_view->show();
            m_view->horizontalScrollBar()->setValue(0);
            m_view->verticalScrollBar()->setValue(0);
        }
    }

    bool exposed() { return m_view == nullptr || QTest::qWaitForWindowExposed(m_view.get()); }

    void apply(Step step)
    {
        switch (step) {
        case Step::Static:
            break;
        case Step::UpdateItem:
            ++m_card->shade;
            m_card->update();
            break;
        case Step::ChildChanges:
            m_child->setBrush(Qt::yellow);
            break;
        case Step::Caption:
            // The same letters in another order.
            m_caption->setText(QStringLiteral("Crad"));
            break;
        case Step::MoveChild:
            m_child->moveBy(5, 0);
            break;
        case Step::Parameters:
            m_effects[0].settings.distance = 6;
            m_effects[0].settings.blurRadius = 3;
            m_effects[1].settings.color = QColor(200, 0, 0, 120);
            refresh(0);
            refresh(1);
            break;
        case Step::Opacity:
            m_card->setOpacity(0.8);
            m_noisy->setOpacity(0.4);
            break;
        case Step::ScrollWhole:
            scroll(QPointF(40, 20));
            break;
        case Step::ScrollBack:
            scroll(QPointF(-40, -20));
            break;
        case Step::ScrollFraction:
            // A view scrolls by whole pixels only: there the fraction comes from the zoom.
            scroll(m_target == Target::View ? QPointF(1, 3) : QPointF(0.5, 0.25));
            break;
        case Step::Zoom:
            zoom(1.5);
            break;
        case Step::ZoomBack:
            zoom(1.0);
            break;
        case Step::MoveUnderParent:
            m_parent->moveBy(3, 2.5);
            break;
        case Step::Disable:
            m_effects[0].settings.enabled = false;
            refresh(0);
            ++m_card->shade;
            m_card->update();
            break;
        case Step::Enable:
            m_effects[0].settings.enabled = true;
            refresh(0);
            break;
        case Step::Restyle:
            // While the scene awaits a full repaint Qt tells no effect of a change to its item.
            m_scene.setBackgroundBrush(QColor(250, 245, 230));
            ++m_card->shade;
            m_card->update();
            m_child->setBrush(Qt::cyan);
            break;
        }
    }

    // Gives every item a newly made effect with the parameters it has now.
    void replaceEffects()
    {
        for (Effected &e : m_effects) {
            QGraphicsEffect *effect = makeEffect(e.settings);
            e.item->setGraphicsEffect(effect);
            e.effect = effect;
        }
    }

    // The frame as shown: in a view, whatever it repainted of its own accord (an exposed strip after a
    // scroll, the items that changed), with @p full everything.
    QImage frame(bool full)
    {
        if (m_target != Target::View) {
            const QTransform device
                = QTransform::fromScale(m_zoom, m_zoom) * QTransform::fromTranslate(-m_pan.x(), -m_pan.y());
            return renderScene(m_scene, kSceneRect, kSceneRect.size().toSize(), device,
                               m_target == Target::ImageRatio2 ? 2.0 : 1.0);
        }
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        if (full)
            m_view->viewport()->repaint();
        QWindow *window = m_view->windowHandle();
        return window->screen()
            ->grabWindow(window->winId())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private:
    struct Effected {
        QGraphicsItem *item;
        EffectSettings settings;
        QGraphicsEffect *effect;
    };

    static EffectSettings noise()
    {
        EffectSettings settings;
        settings.shadow = false;
        return settings;
    }

    static QGraphicsEffect *makeEffect(const EffectSettings &settings)
    {
        QGraphicsEffect *effect = nullptr;
        if (settings.shadow) {
            auto *shadow = new GraphicsEffectShadow;
            shadow->setDistance(settings.distance);
            shadow->setBlurRadius(settings.blurRadius);
            shadow->setColor(settings.color);
            effect = shadow;
        } else {
            effect = new GraphicsEffectGradientNoise;
        }
        effect->setEnabled(settings.enabled);
        return effect;
    }

    void addEffect(QGraphicsItem *item, const EffectSettings &settings)
    {
        QGraphicsEffect *effect = makeEffect(settings);
        item->setGraphicsEffect(effect);
        m_effects.push_back({ item, settings, effect });
    }

    static void addChild(QGraphicsItem *parent, const QRectF &rect, const QColor &color)
    {
        auto *child = new QGraphicsRectItem(rect, parent);
        child->setPen(Qt::NoPen);
        child->setBrush(color);
    }

    // Puts an effect's parameters into the effect it has: the script's change, made on the effect in use.
    void refresh(std::size_t index)
    {
        const Effected &e = m_effects[index];
        if (auto *shadow = qobject_cast<GraphicsEffectShadow *>(e.effect)) {
            shadow->setDistance(e.settings.distance);
            shadow->setBlurRadius(e.settings.blurRadius);
            shadow->setColor(e.settings.color);
        }
        e.effect->setEnabled(e.settings.enabled);
    }

    void scroll(const QPointF &by)
    {
        if (m_view == nullptr) {
            m_pan += by;
            return;
        }
        m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->value() + int(by.x()));
        m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->value() + int(by.y()));
    }

    void zoom(double factor)
    {
        m_zoom = factor;
        if (m_view != nullptr)
            m_view->setTransform(QTransform::fromScale(factor, factor));
    }

    Target m_target;
    QGraphicsScene m_scene { kSceneRect };
    std::unique_ptr<QGraphicsView> m_view;
    std::vector<Effected> m_effects;
    Card *m_card = nullptr;
    Card *m_noisy = nullptr;
    QGraphicsRectItem *m_child = nullptr;
    QGraphicsSimpleTextItem *m_caption = nullptr;
    QGraphicsRectItem *m_parent = nullptr;
    QPointF m_pan;
    double m_zoom = 1.0;
};

// One shadowed card alone in a scene of its own, rendered onto an image.
struct Single {
    explicit Single(const QRectF &rect)
    {
        item = addRect(scene, rect, Qt::red);
        effect = new GraphicsEffectShadow;
        item->setGraphicsEffect(effect);
    }
    void render() { renderScene(scene, kSceneRect, kSceneRect.size().toSize()); }
    QGraphicsScene scene { kSceneRect };
    CountingRectItem *item;
    GraphicsEffectShadow *effect;
};

// The item's paints per render: the first renders it once; the second records it beside rendering it (the
// recording vouches for the output kept); every later one, while the item stays the same, records it
// only, and draws the kept output.
constexpr int kPaintsFirst = 1;
constexpr int kPaintsRender = 2;
constexpr int kPaintsHit = 1;
// What the recording of a rectangle item's paint takes, beside the images.
constexpr qint64 kRecordingSlack = 4096;

// What a default shadow of an item of @p size (whole pixels, at whole positions, ratio 1) keeps: the
// source over the effect's rectangle and the glow, larger by twice the distance.
qint64 shadowBytes(const QSize &size, int distance = 4, int blurRadius = 10)
{
    const int e = 2 * (distance + blurRadius);
    const QSize source = size + QSize(e, e);
    const QSize glow = source + QSize(2 * distance, 2 * distance);
    return qint64(source.width() * source.height() + glow.width() * glow.height()) * 4;
}
} // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(QVector<Step>)

class tst_EffectOutputCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void framesMatchFreshEffects_data();
    void framesMatchFreshEffects();
    void keptOutputIsDrawnAgain();
    void evictsLeastRecentlyUsed();
    void budgetZeroTurnsKeepingOff();
    void deletedEffectFreesItsOutput();
    void effectDeletedWhileRenderingAgain();
};

void tst_EffectOutputCache::cleanup()
{
    SetEffectOutputCacheBudget(qint64(64) << 20);
}

void tst_EffectOutputCache::framesMatchFreshEffects_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QVector<Step>>("script");
    using S = Step;
    const QVector<QPair<const char *, QVector<Step>>> scripts = {
        { "static frames", { S::Static, S::Static, S::Static } },
        { "update of one item", { S::UpdateItem, S::Static, S::UpdateItem } },
        { "child changes and moves", { S::ChildChanges, S::Static, S::Caption, S::MoveChild, S::Static } },
        { "parameters", { S::Parameters, S::Static } },
        { "opacity", { S::Opacity, S::Static } },
        { "whole-pixel scroll", { S::ScrollWhole, S::Static, S::ScrollWhole, S::ScrollBack, S::ScrollBack } },
        { "fractional scroll", { S::ScrollFraction, S::Static, S::ScrollFraction, S::ScrollWhole } },
        { "zoom and back", { S::Zoom, S::Static, S::ScrollWhole, S::ZoomBack, S::Static } },
        { "item moves under its parent", { S::MoveUnderParent, S::Static, S::MoveUnderParent } },
        { "changed while disabled", { S::Disable, S::Enable, S::Static } },
        { "changed with the whole scene", { S::Static, S::Restyle, S::Static } },
        { "all of it",
          { S::UpdateItem, S::ScrollWhole, S::Parameters, S::Zoom, S::ChildChanges, S::ZoomBack, S::Opacity,
            S::ScrollFraction, S::MoveUnderParent, S::ScrollBack, S::Restyle, S::Static } },
    };
    const QVector<QPair<const char *, Target>> targets
        = { { "view", Target::View }, { "image", Target::Image }, { "image at ratio 2", Target::ImageRatio2 } };
    for (const auto &target : targets) {
        for (const auto &script : scripts)
            QTest::newRow(
                qPrintable(QString::fromLatin1("%1, %2").arg(QLatin1String(target.first), QLatin1String(script.first))))
                << target.second << script.second;
    }
}

// The effects keep their output from frame to frame; a canvas whose effects are made anew for every frame,
// and so render everything afresh, must show the same pixels after every step.
void tst_EffectOutputCache::framesMatchFreshEffects()
{
    QFETCH(Target, target);
    QFETCH(QVector<Step>, script);
    Canvas kept(target);
    Canvas fresh(target);
    QVERIFY(kept.exposed());
    QVERIFY(fresh.exposed());
    fresh.replaceEffects();
    QCOMPARE(firstDifference(kept.frame(false), fresh.frame(true)), QString());
    QVERIFY(EffectOutputCacheUsage() > 0);
    for (int i = 0; i < script.size(); ++i) {
        kept.apply(script[i]);
        fresh.apply(script[i]);
        fresh.replaceEffects();
        const QString difference = firstDifference(kept.frame(false), fresh.frame(true));
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(i).arg(difference)));
    }
}

// Whether @p usage is what the images of @p bytes take, with the recordings of @p entries beside them.
bool usageIs(qint64 usage, qint64 bytes, int entries = 1)
{
    return usage >= bytes && usage < bytes + entries * kRecordingSlack;
}

// Without views and without an event loop Qt tells an effect of no change to its item: the recording does.
void tst_EffectOutputCache::keptOutputIsDrawnAgain()
{
    Single single(QRectF(20, 20, 40, 30));
    single.render();
    QCOMPARE(single.item->paints, kPaintsFirst);
    QVERIFY(usageIs(EffectOutputCacheUsage(), shadowBytes(QSize(40, 30))));
    single.render();
    single.render();
    QCOMPARE(single.item->paints, kPaintsFirst + kPaintsRender + kPaintsHit);
    single.item->setBrush(Qt::blue);
    const QImage changed = renderScene(single.scene, kSceneRect, kSceneRect.size().toSize());
    QCOMPARE(single.item->paints, kPaintsFirst + 2 * kPaintsRender + kPaintsHit);
    QCOMPARE(changed.pixel(30, 30), qRgb(0, 0, 255));
    single.render();
    QCOMPARE(single.item->paints, kPaintsFirst + 2 * kPaintsRender + 2 * kPaintsHit);
    // New parameters: a first render again.
    single.effect->setBlurRadius(4);
    single.render();
    QCOMPARE(single.item->paints, 2 * kPaintsFirst + 2 * kPaintsRender + 2 * kPaintsHit);
    QVERIFY(usageIs(EffectOutputCacheUsage(), shadowBytes(QSize(40, 30), 4, 4)));
}

void tst_EffectOutputCache::evictsLeastRecentlyUsed()
{
    Single a(QRectF(10, 10, 40, 30));
    Single b(QRectF(10, 10, 60, 50));
    Single c(QRectF(10, 10, 80, 20));
    for (Single *single : { &a, &b, &c }) {
        single->render();
        single->render(); // now with a recording
    }
    SetEffectOutputCacheBudget(0);
    SetEffectOutputCacheBudget(qint64(64) << 20);
    a.render();
    a.render();
    const qint64 bytesA = EffectOutputCacheUsage();
    b.render();
    b.render();
    const qint64 bytesB = EffectOutputCacheUsage() - bytesA;
    c.render();
    c.render();
    const qint64 bytesC = EffectOutputCacheUsage() - bytesA - bytesB;
    QVERIFY(usageIs(bytesA, shadowBytes(QSize(40, 30))));
    QVERIFY(usageIs(bytesB, shadowBytes(QSize(60, 50))));
    QVERIFY(usageIs(bytesC, shadowBytes(QSize(80, 20))));
    const int paintsA = a.item->paints;
    const int paintsB = b.item->paints;
    const int paintsC = c.item->paints;

    // One byte short of all three: the least recently used goes.
    SetEffectOutputCacheBudget(bytesA + bytesB + bytesC - 1);
    QCOMPARE(EffectOutputCacheBudget(), bytesA + bytesB + bytesC - 1);
    QCOMPARE(EffectOutputCacheUsage(), bytesB + bytesC);
    b.render(); // drawn from what it kept, now the most recent
    QCOMPARE(b.item->paints, paintsB + kPaintsHit);
    // Between b and c, c is the least recently used.
    SetEffectOutputCacheBudget(bytesB + bytesC - 1);
    QCOMPARE(EffectOutputCacheUsage(), bytesB);
    c.render();
    QCOMPARE(c.item->paints, paintsC + kPaintsFirst);
    a.render();
    QCOMPARE(a.item->paints, paintsA + kPaintsFirst);

    // An output larger than the whole budget is drawn but not kept.
    SetEffectOutputCacheBudget(shadowBytes(QSize(40, 30)) - 1);
    QCOMPARE(EffectOutputCacheUsage(), 0);
    a.render();
    a.render();
    QCOMPARE(a.item->paints, paintsA + 3 * kPaintsFirst);
    QCOMPARE(EffectOutputCacheUsage(), 0);
}

// Budget 0 is the effects without the cache: one paint of the item per render, and the same pixels.
void tst_EffectOutputCache::budgetZeroTurnsKeepingOff()
{
    Single single(QRectF(20, 20, 40, 30));
    single.render();
    const QImage kept = renderScene(single.scene, kSceneRect, kSceneRect.size().toSize());
    QVERIFY(EffectOutputCacheUsage() > 0);
    SetEffectOutputCacheBudget(-5);
    QCOMPARE(EffectOutputCacheBudget(), 0);
    QCOMPARE(EffectOutputCacheUsage(), 0);
    const int paints = single.item->paints;
    const QImage first = renderScene(single.scene, kSceneRect, kSceneRect.size().toSize());
    const QImage second = renderScene(single.scene, kSceneRect, kSceneRect.size().toSize());
    QCOMPARE(single.item->paints, paints + 2);
    QCOMPARE(EffectOutputCacheUsage(), 0);
    QCOMPARE(firstDifference(first, kept), QString());
    QCOMPARE(firstDifference(second, kept), QString());
    SetEffectOutputCacheBudget(1 << 20);
    single.render();
    QVERIFY(EffectOutputCacheUsage() > 0);
}

void tst_EffectOutputCache::deletedEffectFreesItsOutput()
{
    QGraphicsScene scene(kSceneRect);
    CountingRectItem *shadowed = addRect(scene, QRectF(10, 10, 40, 30), Qt::red);
    shadowed->setGraphicsEffect(new GraphicsEffectShadow);
    CountingRectItem *noisy = addRect(scene, QRectF(100, 10, 50, 20), Qt::blue);
    noisy->setGraphicsEffect(new GraphicsEffectGradientNoise);
    renderScene(scene, kSceneRect, kSceneRect.size().toSize());
    // The noise keeps the rendering and its noised copy; neither has a recording yet.
    const qint64 noiseBytes = 2 * 50 * 20 * 4;
    QVERIFY(usageIs(EffectOutputCacheUsage(), shadowBytes(QSize(40, 30)) + noiseBytes, 2));
    shadowed->setGraphicsEffect(nullptr);
    QVERIFY(usageIs(EffectOutputCacheUsage(), noiseBytes));
    delete noisy->graphicsEffect();
    QCOMPARE(EffectOutputCacheUsage(), 0);
}

namespace
{
// Deletes its own effect in its fourth paint: the recording of the third render, which would draw the
// kept output.
class SelfRemovingItem : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        QGraphicsRectItem::paint(painter, option, widget);
        if (++paints == 4)
            setGraphicsEffect(nullptr);
    }
    int paints = 0;
};
} // namespace

// An item that deletes its effect while the effect renders it again, after its first output was kept.
void tst_EffectOutputCache::effectDeletedWhileRenderingAgain()
{
    for (bool shadow : { true, false }) {
        QGraphicsScene scene(kSceneRect);
        auto *item = new SelfRemovingItem(QRectF(20, 20, 40, 30));
        item->setBrush(Qt::red);
        item->setPen(Qt::NoPen);
        scene.addItem(item);
        item->setGraphicsEffect(shadow ? static_cast<QGraphicsEffect *>(new GraphicsEffectShadow)
                                       : new GraphicsEffectGradientNoise);
        renderScene(scene, kSceneRect, kSceneRect.size().toSize());
        renderScene(scene, kSceneRect, kSceneRect.size().toSize());
        QVERIFY(EffectOutputCacheUsage() > 0);
        const QImage image = renderScene(scene, kSceneRect, kSceneRect.size().toSize());
        QCOMPARE(item->graphicsEffect(), nullptr);
        QCOMPARE(EffectOutputCacheUsage(), 0);
        QCOMPARE(image.pixel(30, 30), qRgb(255, 0, 0));
    }
}

QTEST_MAIN(tst_EffectOutputCache)
#include "tst_EffectOutputCache.moc"
