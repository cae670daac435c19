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
        ++doubleClicks;
        QWidget::mouseDoubleClickEvent(event);
    }
};

const QPoint kInside(50, 50);

QMouseEvent mouseEvent(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    return QMouseEvent(type, QPointF(kInside), QPointF(kInside), button, buttons, Qt::NoModifier);
}
} // namespace

class tst_GraphicsViewportMouseGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
    QCOMPARE(m_widget->presses, 2);
    QCOMPARE(m_widget->releases, 2);
}

// The button that caused the event counts, not the set held: a right click during a left drag keeps the grab.
void tst_GraphicsViewportMouseGuard::otherButtonWhileLeftHeldKeepsGrab()
{
    QMouseEvent leftPress = mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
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
    QVERIFY(!m_guard->eventFilter(m_widget.get(), &event));
    QVERIFY(!m_guard->eventFilter(&object, &event));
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
    QPointer<GraphicsViewportMouseGuard> child = new GraphicsViewportMouseGuard(owner.get());
    QCOMPARE(child->parent(), owner.get());
    // findChild() by type goes through qobject_cast: a host finds the guard it made this way.
    QCOMPARE(owner->findChild<GraphicsViewportMouseGuard *>(), child.data());
    owner.reset();
    QVERIFY(child.isNull());
}

QTEST_MAIN(tst_GraphicsViewportMouseGuard)
#include "tst_GraphicsViewportMouseGuard.moc"
