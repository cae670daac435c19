// GraphicsViewportMouseGuard under arbitrary sequences of mouse events (any type, button and widget),
// widgets hidden, disabled, deleted and windows activated, the guard installed, removed as a filter,
// deleted (also with the widget that owns it) and made anew, mid-drag or not, and grabs that other code
// takes. No crash, leak or undefined behaviour, and the guard never leaves a grab behind: whatever grab it
// holds is on a visible, enabled widget and ends with the left release, the deactivation of its window or
// the guard itself; a grab other code took outlives the guard.

#include "FuzzSupport.h"

#include "GraphicsViewportMouseGuard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

#include <memory>
#include <set>
#include <vector>

using lumivex_fuzz::Reader;

namespace
{
constexpr int kWindows = 2;
constexpr int kSteps = 48;

// Two windows, each with a viewport inside, as a view has; kept in one list, windows first.
struct Widgets {
    Widgets()
    {
        for (int i = 0; i < kWindows; ++i) {
            auto *window = new QWidget;
            window->setGeometry(40 + 220 * i, 40, 200, 200);
            auto *viewport = new QWidget(window);
            viewport->setGeometry(10, 10, 150, 150);
            all.push_back(window);
            all.push_back(viewport);
        }
    }
    ~Widgets()
    {
        for (int i = 0; i < kWindows; ++i)
            delete all[size_t(2 * i)].data();
    }
    QWidget *at(Reader &in) const { return all[size_t(in.intIn(0, int(all.size()) - 1))].data(); }

    std::vector<QPointer<QWidget>> all;
};

Qt::MouseButton anyButton(Reader &in)
{
    static const Qt::MouseButton buttons[]
        = { Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::NoButton };
    return buttons[in.byte() % (sizeof buttons / sizeof buttons[0])];
}

void sendMouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held)
{
    const QPointF at(20, 20);
    QMouseEvent event(type, at, at, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Who holds the grab as far as the harness can tell: the guard (only it grabs for a left press), or other
// code (the harness itself, standing in for the host).
struct Model {
    QPointer<QWidget> foreign; // the widget other code made grab, while it may still hold that grab
    QPointer<QWidget> guardGrabbed; // the widget the guard last made grab
    std::set<const QWidget *> watched; // where the guard is installed

    // Whether the guard grabs for a left press sent to @p widget: Qt offers a press nobody accepts to each
    // parent up to the window.
    bool guardGrabsFor(const QWidget *widget) const
    {
        for (const QWidget *w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (watched.count(w) != 0 && w->isVisible() && w->isEnabled())
                return true;
        }
        return false;
    }
};

// The guard's grab must not survive what it watches for.
void checkGrab(const Model &model, bool guardAlive)
{
    QWidget *grabber = QWidget::mouseGrabber();
    if (grabber == nullptr || grabber == model.foreign)
        return;
    FUZZ_CHECK(guardAlive);
    FUZZ_CHECK(grabber->isVisible());
    FUZZ_CHECK(grabber->isEnabled());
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
    auto widgets = std::make_unique<Widgets>();
    for (const QPointer<QWidget> &widget : widgets->all) {
        if (widget->isWindow() && in.byte() % 4 != 0)
            widget->show();
    }
    QPointer<GraphicsViewportMouseGuard> guard;
    std::unique_ptr<GraphicsViewportMouseGuard> ownGuard; // a guard without a Qt parent
    Model model;
    auto makeGuard = [&] {
        ownGuard.reset();
        delete guard.data(); // one guard at a time: every grab other code did not take is this one's
        model.watched.clear();
        model.guardGrabbed = nullptr;
        QWidget *parent = in.flag() ? widgets->at(in) : nullptr; // a guard the widget deletes with itself
        guard = new GraphicsViewportMouseGuard(parent);
        if (parent == nullptr)
            ownGuard.reset(guard.data());
        for (const QPointer<QWidget> &widget : widgets->all) {
            if (widget && in.flag()) {
                widget->installEventFilter(guard);
                model.watched.insert(widget);
            }
        }
    };
    makeGuard();

    for (int step = 0; step < kSteps && !in.empty(); ++step) {
        QWidget *widget = widgets->at(in);
        const uint8_t op = in.byte() % 12;
        if (widget == nullptr && op < 10)
            continue;
        switch (op) {
        case 0:
        case 1: {
            const Qt::MouseButton button = anyButton(in);
            const bool left = button == Qt::LeftButton;
            const bool guardGrabs = left && guard && model.guardGrabsFor(widget);
            sendMouse(widget, QEvent::MouseButtonPress, button, button | (in.flag() ? Qt::LeftButton : Qt::NoButton));
            if (guardGrabs) {
                model.foreign = nullptr;
                model.guardGrabbed = QWidget::mouseGrabber();
            }
            break;
        }
        case 2:
        case 3: {
            const Qt::MouseButton button = anyButton(in);
            QWidget *grabber = QWidget::mouseGrabber();
            sendMouse(widget, QEvent::MouseButtonRelease, button, Qt::NoButton);
            // The guard's own grab ends at the left release its widget gets, filter installed or not.
            if (button == Qt::LeftButton && guard && grabber == widget && grabber != model.foreign)
                FUZZ_CHECK(QWidget::mouseGrabber() == nullptr);
            break;
        }
        case 4:
            sendMouse(widget, in.flag() ? QEvent::MouseButtonDblClick : QEvent::MouseMove, anyButton(in),
                      Qt::LeftButton);
            break;
        case 5:
            widget->setVisible(!widget->isVisible() && in.flag());
            break;
        case 6:
            widget->setEnabled(!widget->isEnabled());
            break;
        case 7: {
            QWidget *window = widget->window();
            const QPointer<QWidget> grabber = QWidget::mouseGrabber();
            const bool grabberWasActive = grabber != nullptr && grabber->isActiveWindow();
            if (window->isVisible()) {
                window->activateWindow();
                QCoreApplication::processEvents();
            }
            if (grabberWasActive && grabber && grabber != model.foreign && !grabber->isActiveWindow())
                FUZZ_CHECK(QWidget::mouseGrabber() == nullptr);
            break;
        }
        case 8:
            if (guard) {
                if (in.flag()) {
                    widget->removeEventFilter(guard);
                    model.watched.erase(widget);
                } else {
                    widget->installEventFilter(guard);
                    model.watched.insert(widget);
                }
            }
            break;
        case 9:
            // Other code takes the grab: the guard has no say over it. Taken on the widget the guard made grab,
            // with no event in between, it cannot be told from the guard's own (Qt tells nobody of a grab).
            if (widget != model.guardGrabbed) {
                widget->grabMouse();
                model.foreign = widget;
            }
            break;
        case 10: {
            QWidget *grabber = QWidget::mouseGrabber();
            if (in.flag()) {
                ownGuard.reset();
                delete guard.data();
                FUZZ_CHECK(QWidget::mouseGrabber() == (grabber == model.foreign ? grabber : nullptr));
            }
            if (in.flag())
                makeGuard();
            break;
        }
        default:
            delete widget; // its children go too, and a guard it owns
            break;
        }
        checkGrab(model, !guard.isNull());
    }

    ownGuard.reset();
    delete guard.data();
    widgets.reset();
    FUZZ_CHECK(QWidget::mouseGrabber() == nullptr);
    return 0;
}
