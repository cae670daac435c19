// The real window on a real X server: an Xvfb of the test's own, started before QApplication picks its
// platform plugin and stopped when the test ends, so no display of the machine is touched or needed.

#include "CanvasWindow.h"
#include "HandleOverlay.h"

#include <Algorithms.h>

#include <QtCore/QRegularExpression>
#include <QtGui/QWindow>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kXvfbStartTimeoutMs = 20000;
constexpr int kDragSteps = 4;
// Far beyond the drawer's settle interval: a loaded machine (or ASan) delays the repaint, never the result.
constexpr int kSettleTimeoutMs = 5000;

// Xvfb picks a free display number itself (-displayfd) and writes it once it accepts clients, so two
// tests started at once never race for a number.
class XvfbServer
{
public:
    ~XvfbServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return std::string();
        m_pid = fork();
        if (m_pid == 0) {
            // Also goes when the test dies without running destructors (an abort, a sanitizer report).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready = { fds[0], POLLIN, 0 };
        char c = 0;
        while (m_pid > 0 && poll(&ready, 1, kXvfbStartTimeoutMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        return number.empty() ? std::string() : ":" + number;
    }

private:
    pid_t m_pid = -1;
};

// QtTest warns about a mouse event outside the window; Qt 5 prints that as a test note, Qt 6 as a
// qWarning that a test must expect.
void expectOutsideWarning()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("occurs outside")));
#endif
}

Qt::WindowFrameSection opposite(Qt::WindowFrameSection section)
{
    return section == Qt::RightSection ? Qt::LeftSection : Qt::TopLeftSection;
}
} // namespace

class tst_CanvasWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowOpensOnX11();
    void handleDragPastWindowEdge_data();
    void handleDragPastWindowEdge();
    void rotationHandleTurnsAboutCentre();
    void deferredZoomRepaintsOnceSettled();
};

void tst_CanvasWindow::windowOpensOnX11()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CanvasWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.view()->viewport()->isVisible());
}

void tst_CanvasWindow::handleDragPastWindowEdge_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<bool>("keepAspectRatio");
    QTest::addColumn<QPoint>("pastEdge"); // beyond the window's right and bottom edge; y 0 keeps the row
    QTest::newRow("corner") << int(Qt::BottomRightSection) << false << QPoint(60, 40);
    QTest::newRow("side") << int(Qt::RightSection) << false << QPoint(80, 0);
    QTest::newRow("corner with shift") << int(Qt::BottomRightSection) << true << QPoint(30, 90);
}

void tst_CanvasWindow::handleDragPastWindowEdge()
{
    QFETCH(int, handle);
    QFETCH(bool, keepAspectRatio);
    QFETCH(QPoint, pastEdge);
    const auto section = static_cast<Qt::WindowFrameSection>(handle);

    CanvasWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CanvasItem *card = window.items().card;
    card->setSelected(true);
    QCOMPARE(window.overlay()->target(), card);

    QGraphicsView *view = window.view();
    QWidget *viewport = view->viewport();
    QWindow *x11Window = window.windowHandle();
    const QPoint press = viewport->mapTo(&window, view->mapFromScene(window.overlay()->handleScenePos(section)));
    QVERIFY(viewport->rect().contains(viewport->mapFrom(&window, press)));
    const QPoint end(window.width() + pastEdge.x(), pastEdge.y() ? window.height() + pastEdge.y() : press.y());
    auto toScene = [&](const QPoint &windowPos) { return view->mapToScene(viewport->mapFrom(&window, windowPos)); };
    const QPointF fixed = window.overlay()->handleScenePos(opposite(section));
    const QPointF start = toScene(press);
    const QSizeF startSize = card->size();
    const Qt::KeyboardModifiers modifiers = keepAspectRatio ? Qt::ShiftModifier : Qt::NoModifier;

    QTest::mousePress(x11Window, Qt::LeftButton, modifiers, press);
    QCOMPARE(QWidget::mouseGrabber(), viewport);
    for (int step = 1; step <= kDragSteps; ++step) {
        const QPoint at = press + (end - press) * step / kDragSteps;
        if (!window.rect().contains(at))
            expectOutsideWarning();
        QTest::mouseEvent(QTest::MouseMove, x11Window, Qt::NoButton, modifiers, at);
        QCOMPARE(QWidget::mouseGrabber(), viewport);
    }
    expectOutsideWarning();
    QTest::mouseRelease(x11Window, Qt::LeftButton, modifiers, end);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    // Factors about the fixed handle that carry the press point onto the release point.
    const QPointF before = start - fixed;
    QPointF after = toScene(end) - fixed;
    if (keepAspectRatio) {
        const QPointF along = before / std::hypot(before.x(), before.y());
        const double length = after.x() * along.x() + after.y() * along.y();
        after = along * length;
    }
    const double expectedX = after.x() / before.x();
    const double expectedY = section == Qt::RightSection ? 1.0 : after.y() / before.y();
    QVERIFY(expectedX > 1.1);
    QVERIFY(std::abs(card->size().width() / startSize.width() - expectedX) < 1e-9);
    QVERIFY(std::abs(card->size().height() / startSize.height() - expectedY) < 1e-9);
    if (keepAspectRatio)
        QVERIFY(std::abs(expectedX - expectedY) < 1e-9);
    // The opposite handle stayed where it was.
    const QPointF fixedNow = window.overlay()->handleScenePos(opposite(section));
    QVERIFY(std::abs(fixedNow.x() - fixed.x()) < 1e-9 && std::abs(fixedNow.y() - fixed.y()) < 1e-9);
}

void tst_CanvasWindow::rotationHandleTurnsAboutCentre()
{
    CanvasWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CanvasItem *card = window.items().card;
    card->setSelected(true);
    QGraphicsView *view = window.view();
    QWidget *viewport = view->viewport();
    const QPointF centre = card->sceneTransform().map(card->boundingRect().center());
    const QPoint press
        = viewport->mapTo(&window, view->mapFromScene(window.overlay()->handleScenePos(Qt::TitleBarArea)));
    // Straight to the right of the centre: the handle, above the item at first, now points along +x.
    const QPoint end = viewport->mapTo(&window, view->mapFromScene(centre + QPointF(150, 0)));

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(window.windowHandle(), end);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, end);

    // Within the rounding of the pointer to whole pixels, 150 pixels out.
    QVERIFY(std::abs(ExtractRotation(card->sceneTransform()) - 90.0) < 0.5);
    const QPointF centreNow = card->sceneTransform().map(card->boundingRect().center());
    QVERIFY(std::abs(centreNow.x() - centre.x()) < 1e-9 && std::abs(centreNow.y() - centre.y()) < 1e-9);
}

// The window wires CachedDrawer::paintNeeded to a repaint: without it the zoomed drawing stays stretched.
void tst_CanvasWindow::deferredZoomRepaintsOnceSettled()
{
    CanvasWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HeavyItem *heavy = window.items().heavy;
    QCOMPARE(heavy->cacheType(), CacheDeferred);
    // The first paint renders the device-scale image; the unscaled one follows once the view is still.
    QTRY_COMPARE_WITH_TIMEOUT(heavy->callbackCount(), 2, kSettleTimeoutMs);
    window.view()->zoomBy(2.0);
    // Re-rendered once after the zoom has settled: the device-scale image alone, as the drawing is unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(heavy->callbackCount(), 3, kSettleTimeoutMs);
}

int main(int argc, char *argv[])
{
    XvfbServer xvfb;
    const std::string display = xvfb.start();
    if (display.empty()) {
        std::fprintf(stderr, "tst_CanvasWindow: could not start Xvfb (Debian package xvfb)\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // A bare X server: no GL (Mesa's drivers keep allocations past exit) and no session bus to find.
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumivex-test-bus", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        tst_CanvasWindow test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_CanvasWindow.moc"
