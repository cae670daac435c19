// lumivex-canvas: a small QGraphicsView canvas built on Lumivex. Without a display, or with --render DIR,
// it writes its picture gallery instead of opening the window.

#include "CanvasWindow.h"
#include "Gallery.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>

namespace
{
void printUsage()
{
    std::printf("usage: lumivex-canvas [--render DIR]\n"
                "  Opens the canvas window. With --render, or when there is no display, writes the picture\n"
                "  gallery as PNG files into DIR (default: gallery/ beside the executable) and prints their paths.\n");
}

// Decided before QApplication exists, since that is what picks the platform plugin.
bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return !(platform.startsWith("offscreen") || platform.startsWith("minimal"));
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}
} // namespace

int main(int argc, char **argv)
{
    bool render = false;
    QString directory;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--render") == 0) {
            if (i + 1 >= argc) {
                printUsage();
                return 2;
            }
            render = true;
            directory = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    }

    if (!render && hasDisplay()) {
        QApplication app(argc, argv);
        CanvasWindow window;
        window.show();
        return app.exec();
    }

    // The gallery needs no screen; offscreen also makes it independent of the desktop's fonts and scaling.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!render) {
        directory = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gallery"));
        std::fprintf(stderr, "No display: writing the picture gallery instead of opening the window.\n");
    }
    QString error;
    const QStringList paths = renderGallery(directory, &error);
    for (const QString &path : paths)
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "lumivex-canvas: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
