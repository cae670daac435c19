// Each effect with arbitrary parameters on arbitrary item geometry, rendered through a real
// QGraphicsScene onto a painter with an arbitrary transform and opacity, on a device of pixel ratio 1, 1.5,
// 2 or 3. Items may remove or replace their own effect, or their parent's, from inside their paint(), which
// deletes the effect while it draws. Further frames follow, after changes of the effect output cache's
// budget and of the items, so that kept outputs are drawn again, found stale, evicted and dropped. No
// crash, leak or undefined behaviour, and every draw() hands the painter back in the state it received it.

#include "FuzzSupport.h"

#include "GraphicsEffects.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QGraphicsEllipseItem>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

#include <memory>
#include <utility>
#include <vector>

using lumivex_fuzz::Reader;

namespace
{
// How many times an item's paint() has changed an effect so far (see EffectEditor).
int g_effectEdits = 0;

// Wraps an effect's draw() in a check that the painter comes back as it went in, or as Qt's drawSource()
// leaves it for an effect whose last step is drawSource() on the caller's painter (Qt sets the transform
// and opacity of each item it draws there, and puts nothing back).
template <class Effect>
class Probed : public Effect
{
public:
    using Effect::Effect;

protected:
    void draw(QPainter *painter) override
    {
        const QPointer<QGraphicsEffect> alive(this);
        const int edits = g_effectEdits;
        const lumivex_fuzz::PainterState entry(*painter);
        painter->save();
        Effect::draw(painter);
        const lumivex_fuzz::PainterState after(*painter);
        painter->restore();
        // Deleted by its item's paint(): there is no drawSource() left to compare with.
        if (after == entry || !alive)
            return;
        painter->save();
        this->drawSource(painter);
        const lumivex_fuzz::PainterState afterSource(*painter);
        painter->restore();
        // Where Qt's drawSource() leaves the painter depends on the effects of the items it draws: once an item
        // has changed one, the second drawSource() is not the first one's twin.
        if (g_effectEdits != edits)
            return;
        FUZZ_CHECK_STATE(afterSource, after);
    }
};

// Item geometry: mostly modest, sometimes NaN, infinite or huge. Finite sizes stay within a few thousand
// units so the effects' images stay small; the non-finite and saturating ones are what we are after.
double geometry(Reader &in, double lo, double hi)
{
    return in.mostlyIn(lo, hi);
}

QColor anyColor(Reader &in)
{
    switch (in.byte() % 4) {
    case 0:
        return QColor(); // invalid
    case 1:
        return QColor::fromHsvF(in.in(0, 1), in.in(0, 1), in.in(0, 1), in.in(0, 1));
    default:
        return QColor(in.byte(), in.byte(), in.byte(), in.byte());
    }
}

QPainterPath anyPath(Reader &in)
{
    QPainterPath path;
    const int elements = in.intIn(0, 6);
    for (int i = 0; i < elements; ++i) {
        const double x = geometry(in, -200, 200), y = geometry(in, -200, 200);
        switch (in.byte() % 4) {
        case 0:
            path.moveTo(x, y);
            break;
        case 1:
            path.addRect(x, y, geometry(in, -100, 200), geometry(in, -100, 200));
            break;
        case 2:
            path.addEllipse(QPointF(x, y), geometry(in, -100, 100), geometry(in, -100, 100));
            break;
        default:
            path.lineTo(x, y);
            break;
        }
    }
    return path;
}

QGraphicsEffect *makeEffect(Reader &in)
{
    switch (in.byte() % 5) {
    case 0:
        return new Probed<GraphicsEffectGradientNoise>(nullptr);
    case 1: {
        auto *shadow = new Probed<GraphicsEffectShadow>(nullptr);
        // Distances beyond a few hundred pixels grow the shadow image by twice that: bounded here, except
        // for the non-finite and saturating values.
        if (in.flag())
            shadow->setDistance(geometry(in, -300, 300));
        if (in.flag())
            shadow->setBlurRadius(geometry(in, -50, 300));
        if (in.flag())
            shadow->setColor(anyColor(in));
        return shadow;
    }
    case 2:
        return new Probed<GraphicsEffectClip>(
            QRectF(geometry(in, -300, 300), geometry(in, -300, 300), geometry(in, -300, 600), geometry(in, -300, 600)),
            nullptr);
    case 3: {
        const double angle = in.anyDouble();
        const QPainterPath path = anyPath(in);
        const QPointF centre(geometry(in, -300, 300), geometry(in, -300, 300));
        return new Probed<GraphicsEffectClipPathRotated>(angle, path, centre, in.anyTransform(), nullptr);
    }
    default:
        return new Probed<GraphicsEffectBackgroundColor>(anyColor(in), nullptr);
    }
}

// What an item's first paint() does to an effect that is drawing it: setGraphicsEffect() deletes the old one.
class EffectEditor
{
public:
    enum Edit { None, RemoveOwn, ReplaceOwn, RemoveParents, ReplaceParents, EditCount };

    virtual ~EffectEditor() { delete m_replacement; }

    // Takes @p replacement, used by the replacing edits and deleted otherwise.
    void setEdit(Edit edit, QGraphicsEffect *replacement)
    {
        m_edit = edit;
        delete m_replacement;
        m_replacement = replacement;
    }

protected:
    void editOnce(QGraphicsItem *self)
    {
        const Edit edit = m_edit;
        m_edit = None;
        if (edit == None)
            return;
        QGraphicsItem *target = edit == RemoveParents || edit == ReplaceParents ? self->parentItem() : self;
        QGraphicsEffect *replacement = nullptr;
        if (edit == ReplaceOwn || edit == ReplaceParents)
            std::swap(replacement, m_replacement);
        if (target != nullptr) {
            target->setGraphicsEffect(replacement); // takes it
            ++g_effectEdits;
        } else {
            delete replacement;
        }
    }

private:
    Edit m_edit = None;
    QGraphicsEffect *m_replacement = nullptr;
};

template <class Item>
class Editing : public Item, public EffectEditor
{
public:
    using Item::Item;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        Item::paint(painter, option, widget);
        editOnce(this);
    }
};

QGraphicsItem *makeItem(Reader &in, std::vector<EffectEditor *> &editors)
{
    const QRectF rect(geometry(in, -500, 500), geometry(in, -500, 500), geometry(in, -10, 1000),
                      geometry(in, -10, 1000));
    QAbstractGraphicsShapeItem *item = nullptr;
    switch (in.byte() % 4) {
    case 0: {
        auto *ellipse = new Editing<QGraphicsEllipseItem>(rect);
        editors.push_back(ellipse);
        item = ellipse;
        break;
    }
    case 1: {
        auto *path = new Editing<QGraphicsPathItem>(); // empty: no bounding rectangle at all
        editors.push_back(path);
        item = path;
        break;
    }
    default: {
        auto *box = new Editing<QGraphicsRectItem>(rect);
        editors.push_back(box);
        item = box;
        break;
    }
    }
    item->setBrush(QColor(in.byte(), in.byte(), in.byte(), in.byte()));
    item->setPen(in.flag() ? QPen(Qt::black, geometry(in, 0, 20)) : QPen(Qt::NoPen));
    if (in.flag())
        item->setPos(geometry(in, -500, 500), geometry(in, -500, 500));
    if (in.flag())
        item->setRotation(in.anyDouble());
    if (in.flag())
        item->setScale(geometry(in, -4, 4));
    if (in.flag())
        item->setOpacity(in.in(0, 1));
    return item;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    lumivex_fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    QGraphicsScene scene;
    if (in.flag())
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    // In the order the items are made; the scene owns them.
    std::vector<EffectEditor *> editors;
    const int items = in.intIn(1, 3);
    for (int i = 0; i < items; ++i) {
        QGraphicsItem *item = makeItem(in, editors);
        scene.addItem(item);
        if (in.flag())
            item->setGraphicsEffect(makeEffect(in)); // the item owns it
        if (in.flag()) {
            // A child with an effect of its own: effects nest.
            QGraphicsItem *child = makeItem(in, editors);
            child->setParentItem(item);
            if (in.flag())
                child->setGraphicsEffect(makeEffect(in));
        }
    }

    const int side = in.intIn(1, 128);
    const QTransform transform = in.byte() < 200
        ? QTransform::fromScale(in.in(0.05, 4), in.in(0.05, 4)) * QTransform().rotate(in.in(-360, 360))
        : in.anyTransform();
    const double opacity = in.in(0, 1);
    const QRectF source(geometry(in, -600, 600), geometry(in, -600, 600), geometry(in, 1, 1200), geometry(in, 1, 1200));

    // Read last, so that inputs written before they existed keep their meaning (no edits, ratio 1).
    bool edited = false;
    for (EffectEditor *editor : editors) {
        const auto edit = EffectEditor::Edit(in.byte() % EffectEditor::EditCount);
        const bool replaces = edit == EffectEditor::ReplaceOwn || edit == EffectEditor::ReplaceParents;
        editor->setEdit(edit, replaces ? makeEffect(in) : nullptr);
        edited = edited || edit != EffectEditor::None;
    }
    static const double kRatios[] = { 1.0, 2.0, 1.5, 3.0 };
    const double ratio = kRatios[in.byte() % 4];

    // Read last as well, so that older inputs keep their meaning (no more frames).
    const int frames = (edited ? 2 : 1) + in.intIn(0, 3);
    static const qint64 kBudgets[] = { qint64(64) << 20, 0, 1 << 16, -1, 1 << 20 };
    std::vector<QAbstractGraphicsShapeItem *> shapes;
    for (QGraphicsItem *item : scene.items())
        shapes.push_back(static_cast<QAbstractGraphicsShapeItem *>(item));

    QImage target(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    target.fill(0);
    // A second paint after an edit draws through whatever effects the items have by then.
    for (int paint = 0; paint < frames; ++paint) {
        if (paint > 0) {
            const uint8_t change = in.byte();
            if ((change & 1) != 0)
                SetEffectOutputCacheBudget(kBudgets[(change >> 1) % 5]);
            // A new brush the effects hear of only through their recordings (no event loop runs here).
            if ((change & 8) != 0 && !shapes.empty())
                shapes[std::size_t(change >> 4) % shapes.size()]->setBrush(QColor(in.byte(), in.byte(), in.byte()));
        }
        QPainter painter(&target);
        painter.setWorldTransform(transform);
        painter.setOpacity(opacity);
        const lumivex_fuzz::PainterState before(painter);
        scene.render(&painter, QRectF(0, 0, side, side), source, Qt::IgnoreAspectRatio);
        FUZZ_CHECK_STATE(before, lumivex_fuzz::PainterState(painter));
        painter.end();
        FUZZ_CHECK(EffectOutputCacheUsage() <= qMax<qint64>(EffectOutputCacheBudget(), 0));
    }
    // Deleted effects leave nothing behind.
    scene.clear();
    FUZZ_CHECK(EffectOutputCacheUsage() == 0);
    SetEffectOutputCacheBudget(qint64(64) << 20);
    return 0;
}
