/*
 * Checks when an event filter takes and gives up Qt's application-wide mouse grab as mouse events
 * reach the widgets it watches. Around each test run, init() shows a fresh widget with a new guard
 * installed on it, and cleanup() frees both along with any grab still held. The tests of the grab
 * send events, then read QWidget::mouseGrabber(), which the whole process shares, and the widget's
 * own counters. The test of interrupted drags builds a DragFixture of two windows instead, because
 * it needs a child viewport and a rival for the grab and the activation.
 */
#include "GraphicsViewportMouseGuard.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

#include <memory>

namespace
{
// Counts the mouse events that reach it, to show the guard consumes none.
class RecordingWidget : public QWidget
{
public:
    RecordingWidget() { resize(100, 100); }
    // An object's handlers run only after its event filters have returned false, so a count that
    // goes up proves the event got past the guard.
    int presses = 0;
    int releases = 0;
    int doubleClicks = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++releases;
        QWidget::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // QWidget's own handler passes a double-click on to mousePressEvent(), so one double-click
        // raises presses too. A test that compares presses after a double-click has to count it
        // in.
        ++doubleClicks;
        QWidget::mouseDoubleClickEvent(event);
    }
};

const QPoint kInside(50, 50);

// button is the one that caused the event and buttons the set held once it has happened: a left
// press carries LeftButton in both, a left release LeftButton and NoButton. Callers have to keep
// the two consistent, since nothing here derives one from the other.
QMouseEvent mouseEvent(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    return QMouseEvent(type, QPointF(kInside), QPointF(kInside), button, buttons, Qt::NoModifier);
}

// How a host cuts a drag short while the guard holds the grab.
enum class Cut {
    DeleteGuard,
    RemoveFilterThenRelease,
    HideWidget,
    DisableWidget,
    HideWindow,
    DisableWindow,
    Deactivate
};

// A viewport inside a window, as in a QGraphicsView, and a second window to hand the activation to. The
// guard watches the viewport, or the window itself.
struct DragFixture {
    // The members are initialized in the order they are declared, not as listed here, so viewport
    // must stay declared after window, its parent, and before grabbing, which copies its pointer.
    explicit DragFixture(bool onWindow)
        : viewport(new QWidget(&window))
        , guard(std::make_unique<GraphicsViewportMouseGuard>())
        , grabbing(onWindow ? &window : viewport)
    {
        window.resize(200, 200);
        // The viewport covers 20 to 119 of the window's 200 pixels each way. The point (150, 150)
        // used by inside() is thus in the window but clear of the viewport, and a press there is
        // the window's own.
        viewport->setGeometry(20, 20, 100, 100);
        grabbing->installEventFilter(guard.get());
        other.move(300, 0);
        other.resize(100, 100);
    }
    QWidget window;
    QWidget *viewport;
    QWidget other;
    // A unique_ptr lets a test destroy the guard in mid-drag; the fixture's destructor then finds
    // it empty. Otherwise the guard goes before other and window, being declared after them.
    std::unique_ptr<GraphicsViewportMouseGuard> guard;
    QWidget *grabbing;
    // Inside the grabbing widget and outside any child of it.
    QPoint inside() const { return grabbing == viewport ? kInside : QPoint(150, 150); }
};
} // namespace

// Needed for Cut to serve as a test data column. The macro specializes a Qt template and so has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Cut)

class tst_GraphicsViewportMouseGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init() and cleanup() around each data row, not just each function, and calls a
    // slot ending in _data to fill the table of the test it is named after.
    void init();
    void cleanup();
    void leftPressGrabsLeftReleaseReleases();
    void otherButtonsNeitherGrabNorRelease_data();
    void otherButtonsNeitherGrabNorRelease();
    void otherButtonWhileLeftHeldKeepsGrab();
    void doubleClickDoesNotGrab();
    void leftReleaseWithoutGrab();
    void eachWatchedWidgetActsAlone();
    void nonWidgetsPassUntouched();
    void alwaysReturnsFalse_data();
    void alwaysReturnsFalse();
    void knownToTheMetaObjectSystem();
    void grabEndsWhenTheDragIsCut_data();
    void grabEndsWhenTheDragIsCut();
    void hiddenOrDisabledWidgetIsNotGrabbed_data();
    void hiddenOrDisabledWidgetIsNotGrabbed();

private:
    std::unique_ptr<RecordingWidget> m_widget;
    std::unique_ptr<GraphicsViewportMouseGuard> m_guard;
};

void tst_GraphicsViewportMouseGuard::init()
{
    m_widget = std::make_unique<RecordingWidget>();
    m_guard = std::make_unique<GraphicsViewportMouseGuard>();
    m_widget->installEventFilter(m_guard.get());
    m_widget->show();
    // Only a visible widget can hold the grab, so the tests must not start before the window is on
    // screen. A check that fails in init() keeps the test function from running.
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void tst_GraphicsViewportMouseGuard::cleanup()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse(); // a failed test must not leave the next one grabbed
    m_guard.reset();
    m_widget.reset();
}

void tst_GraphicsViewportMouseGuard::leftPressGrabsLeftReleaseReleases()
{
    QTest::mousePress(m_widget.get(), Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), m_widget.get());
    QTest::mouseRelease(m_widget.get(), Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(m_widget->presses, 1);
    QCOMPARE(m_widget->releases, 1);
}

void tst_GraphicsViewportMouseGuard::otherButtonsNeitherGrabNorRelease_data()
{
    QTest::addColumn<int>("buttonValue");
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void tst_GraphicsViewportMouseGuard::otherButtonsNeitherGrabNorRelease()
{
    QFETCH(int, buttonValue);
    const auto button = Qt::MouseButton(buttonValue);
    QTest::mousePress(m_widget.get(), button, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QTest::mouseRelease(m_widget.get(), button, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    // Nor does their release end a grab the widget holds.
    m_widget->grabMouse();
    QTest::mousePress(m_widget.get(), button, Qt::NoModifier, kInside);
    QTest::mouseRelease(m_widget.get(), button, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), m_widget.get());
    // One pair of events came before the manual grab and one during it, which makes 2 of each.
    QCOMPARE(m_widget->presses, 2);
    QCOMPARE(m_widget->releases, 2);
}

// The button that caused the event counts, not the set held: a right click during a left drag keeps the grab.
void tst_GraphicsViewportMouseGuard::otherButtonWhileLeftHeldKeepsGrab()
{
    QMouseEvent leftPress = mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // These are built by hand to fix the held set exactly: the right press reports both buttons,
    // the right release still reports the left one.
    QMouseEvent rightPress = mouseEvent(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    QMouseEvent rightRelease = mouseEvent(QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton);
    QMouseEvent leftRelease = mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendEvent(m_widget.get(), &leftPress);
    QCOMPARE(QWidget::mouseGrabber(), m_widget.get());
    QCoreApplication::sendEvent(m_widget.get(), &rightPress);
    QCoreApplication::sendEvent(m_widget.get(), &rightRelease);
    QCOMPARE(QWidget::mouseGrabber(), m_widget.get());
    QCoreApplication::sendEvent(m_widget.get(), &leftRelease);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void tst_GraphicsViewportMouseGuard::doubleClickDoesNotGrab()
{
    QMouseEvent doubleClick = mouseEvent(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(m_widget.get(), &doubleClick);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(m_widget->doubleClicks, 1);

    // A whole double-click as the window system delivers it ends without a grab: the last release lets go.
    QTest::mouseDClick(m_widget.get(), Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(m_widget->doubleClicks, 2);
}

void tst_GraphicsViewportMouseGuard::leftReleaseWithoutGrab()
{
    QTest::mouseRelease(m_widget.get(), Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(m_widget->releases, 1);
}

void tst_GraphicsViewportMouseGuard::eachWatchedWidgetActsAlone()
{
    RecordingWidget other;
    other.installEventFilter(m_guard.get());
    other.move(200, 0);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    QTest::mousePress(&other, Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), &other);
    QTest::mouseRelease(&other, Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    // A press sent to the other widget moves the grab there: the guard acts on the widget the event is for.
    QTest::mousePress(m_widget.get(), Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), m_widget.get());
    QMouseEvent leftPress = mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // sendEvent() delivers straight to the receiver it is given. Input from the window system
    // would go to m_widget instead, as the current grabber.
    QCoreApplication::sendEvent(&other, &leftPress);
    QCOMPARE(QWidget::mouseGrabber(), &other);
    QCOMPARE(m_widget->presses, 1);
    QCOMPARE(other.presses, 2);
    QTest::mouseRelease(&other, Qt::LeftButton, Qt::NoModifier, kInside);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void tst_GraphicsViewportMouseGuard::nonWidgetsPassUntouched()
{
    QObject object;
    // eventFilter() may be called for any QObject, so the guard has to find out whether the
    // receiver is a widget before it treats it as one.
    object.installEventFilter(m_guard.get());
    QMouseEvent leftPress = mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(&object, &leftPress);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    m_widget->grabMouse();
    QMouseEvent leftRelease = mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendEvent(&object, &leftRelease);
    QCOMPARE(QWidget::mouseGrabber(), m_widget.get());
}

void tst_GraphicsViewportMouseGuard::alwaysReturnsFalse_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::newRow("left press") << int(QEvent::MouseButtonPress) << int(Qt::LeftButton);
    QTest::newRow("left release") << int(QEvent::MouseButtonRelease) << int(Qt::LeftButton);
    QTest::newRow("right press") << int(QEvent::MouseButtonPress) << int(Qt::RightButton);
    QTest::newRow("left double-click") << int(QEvent::MouseButtonDblClick) << int(Qt::LeftButton);
    QTest::newRow("move") << int(QEvent::MouseMove) << int(Qt::NoButton);
}

void tst_GraphicsViewportMouseGuard::alwaysReturnsFalse()
{
    QFETCH(int, type);
    QFETCH(int, button);
    QMouseEvent event = mouseEvent(QEvent::Type(type), Qt::MouseButton(button), Qt::MouseButtons(button));
    QObject object;
    // Called directly, because sendEvent() does not tell what the filter itself returned. In the
    // left press row this leaves m_widget holding the grab, which cleanup() then ends.
    QVERIFY(!m_guard->eventFilter(m_widget.get(), &event));
    QVERIFY(!m_guard->eventFilter(&object, &event));
    // A plain QEvent, not a QMouseEvent: the guard must look at the type before it casts the
    // event.
    QEvent other(QEvent::Show);
    QVERIFY(!m_guard->eventFilter(m_widget.get(), &other));
}

void tst_GraphicsViewportMouseGuard::knownToTheMetaObjectSystem()
{
    QObject *asObject = m_guard.get();
    QCOMPARE(qobject_cast<GraphicsViewportMouseGuard *>(asObject), m_guard.get());
    QCOMPARE(asObject->metaObject(), &GraphicsViewportMouseGuard::staticMetaObject);
    QCOMPARE(asObject->metaObject()->className(), "GraphicsViewportMouseGuard");
    QCOMPARE(asObject->metaObject()->superClass(), &QObject::staticMetaObject);
    QVERIFY(asObject->inherits("GraphicsViewportMouseGuard"));
    QObject plain;
    QCOMPARE(qobject_cast<GraphicsViewportMouseGuard *>(&plain), nullptr);

    auto owner = std::make_unique<QObject>();
    // QPointer turns null when its object is destroyed, so the last check shows that the parent
    // deleted the guard, and with it that the constructor passed the parent on.
    QPointer<GraphicsViewportMouseGuard> child = new GraphicsViewportMouseGuard(owner.get());
    QCOMPARE(child->parent(), owner.get());
    // findChild() by type goes through qobject_cast: a host finds the guard it made this way.
    QCOMPARE(owner->findChild<GraphicsViewportMouseGuard *>(), child.data());
    owner.reset();
    QVERIFY(child.isNull());
}

void tst_GraphicsViewportMouseGuard::grabEndsWhenTheDragIsCut_data()
{
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<bool>("onWindow");
    QTest::addColumn<bool>("takenOver");
    const std::pair<const char *, Cut> cuts[] = {
        { "guard deleted", Cut::DeleteGuard },     { "filter removed, then released", Cut::RemoveFilterThenRelease },
        { "widget hidden", Cut::HideWidget },      { "widget disabled", Cut::DisableWidget },
        { "window hidden", Cut::HideWindow },      { "window disabled", Cut::DisableWindow },
        { "window deactivated", Cut::Deactivate },
    };
    for (const auto &cut : cuts) {
        QTest::addRow("%s", cut.first) << cut.second << false << false;
        QTest::addRow("%s, grab taken over", cut.first) << cut.second << false << true;
        // These two act on the viewport only, so they would not touch a drag that the window
        // itself holds. The other five cuts get a third row, which makes 7 * 2 + 5 = 19.
        if (cut.second != Cut::HideWidget && cut.second != Cut::DisableWidget)
            QTest::addRow("%s, window grabbing", cut.first) << cut.second << true << false;
    }
}

// Without the release the guard waits for, its grab would keep every mouse event of the application on
// the widget. A grab some other code took in the meantime is not the guard's to end.
void tst_GraphicsViewportMouseGuard::grabEndsWhenTheDragIsCut()
{
    QFETCH(Cut, cut);
    QFETCH(bool, onWindow);
    QFETCH(bool, takenOver);
    DragFixture f(onWindow);
    f.window.show();
    f.other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(QTest::qWaitForWindowExposed(&f.other));
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));

    QTest::mousePress(f.grabbing, Qt::LeftButton, Qt::NoModifier, f.inside());
    QCOMPARE(QWidget::mouseGrabber(), f.grabbing);
    // There is one grabber per application, so grabMouse() on the second window takes the grab
    // from the first while the guard still waits for its release.
    if (takenOver)
        f.other.grabMouse();
    switch (cut) {
    case Cut::DeleteGuard:
        f.guard.reset();
        break;
    case Cut::RemoveFilterThenRelease:
        // From here on the release no longer passes through the filter, so the grab cannot depend
        // on the guard seeing it there.
        f.grabbing->removeEventFilter(f.guard.get());
        QTest::mouseRelease(f.grabbing, Qt::LeftButton, Qt::NoModifier, f.inside());
        break;
    case Cut::HideWidget:
        f.viewport->hide();
        break;
    case Cut::DisableWidget:
        f.viewport->setEnabled(false);
        break;
    case Cut::HideWindow:
        // Hiding or disabling a window does the same to its children, so the viewport is cut off
        // too without being named.
        f.window.hide();
        break;
    case Cut::DisableWindow:
        f.window.setEnabled(false);
        break;
    case Cut::Deactivate:
        f.other.activateWindow();
        // activateWindow() only asks; the window system changes the active window later, so the
        // test has to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&f.other));
        break;
    }
    QCOMPARE(QWidget::mouseGrabber(), takenOver ? &f.other : nullptr);
}

void tst_GraphicsViewportMouseGuard::hiddenOrDisabledWidgetIsNotGrabbed_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("hidden") << true;
    QTest::newRow("disabled") << false;
}

// Such a widget could not keep the grab (no release would end it), so a press sent to it takes none.
void tst_GraphicsViewportMouseGuard::hiddenOrDisabledWidgetIsNotGrabbed()
{
    QFETCH(bool, hidden);
    if (hidden)
        m_widget->hide();
    else
        m_widget->setEnabled(false);
    QMouseEvent leftPress = mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // Sent directly, the press still gets to the guard: event filters run before QWidget::event(),
    // which is where a disabled widget drops mouse input.
    QCoreApplication::sendEvent(m_widget.get(), &leftPress);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

QTEST_MAIN(tst_GraphicsViewportMouseGuard)
#include "tst_GraphicsViewportMouseGuard.moc"
