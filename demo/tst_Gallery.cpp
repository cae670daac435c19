// Runs the real lumivex-canvas without a display, as scripts/demo does on a headless machine, and checks
// the pictures it says it wrote.

#include "Gallery.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <algorithm>

namespace
{
// Generous: the asan build paints the heavy drawing several times over.
constexpr int kRenderTimeoutMs = 300000;
// An empty panel is one flat colour; an antialiased item brings dozens.
constexpr int kMinColoursInPanel = 16;
// Less than this share of changed pixels is not an effect but rounding.
constexpr double kMinChangedShare = 0.01;
// Caching into an image and compositing it later rounds differently from painting directly, by a few
// levels; a stretched image differs by far more along every stroke.
constexpr int kSharpTolerance = 24;
// Below this (in the channel that changes most) there is no edge to judge.
constexpr int kMinEdgeContrast = 32;
// Drawn at the physical resolution an edge on a pixel boundary makes its whole step between two pixels;
// scaled up from ratio 1 the pixel it cuts covers both and more, which leaves about a quarter.
constexpr double kMinSharpStep = 0.8;

QRect physical(const QRect &logical, double ratio)
{
    return QRect((QPointF(logical.topLeft()) * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize());
}

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

// Share of pixels where some channel differs by more than @p tolerance.
double changedShare(const QImage &a, const QImage &b, int tolerance = 0)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            changed += qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance
                || qAbs(qBlue(p) - qBlue(q)) > tolerance;
        }
    }
    return double(changed) / (a.width() * a.height());
}

struct Colour {
    double red = 0, green = 0, blue = 0;
    Colour operator-(const Colour &o) const { return { red - o.red, green - o.green, blue - o.blue }; }
    double dot(const Colour &o) const { return red * o.red + green * o.green + blue * o.blue; }
    double largest() const { return qMax(qAbs(red), qMax(qAbs(green), qAbs(blue))); }
};

// Column @p x averaged over rows @p top to @p bottom: the gallery's noise and palette average out.
Colour columnMean(const QImage &image, int x, int top, int bottom)
{
    Colour sum;
    for (int y = top; y <= bottom; ++y) {
        const QRgb p = image.pixel(x, y);
        sum.red += qRed(p);
        sum.green += qGreen(p);
        sum.blue += qBlue(p);
    }
    const int rows = bottom - top + 1;
    return { sum.red / rows, sum.green / rows, sum.blue / rows };
}
} // namespace

class tst_Gallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void picture_data();
    void picture();
    void deferredTurnsSharpStaticStays();
    void sharpAtPixelRatioTwo();

private:
    QImage load(const QString &fileName) const;
    QStringList m_paths;
};

void tst_Gallery::initTestCase()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    QProcess canvas;
    canvas.setProcessEnvironment(environment);
    canvas.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    canvas.start(QStringLiteral(LUMIVEX_CANVAS_EXE), QStringList());
    QVERIFY(canvas.waitForFinished(kRenderTimeoutMs));
    QCOMPARE(canvas.exitStatus(), QProcess::NormalExit);
    QCOMPARE(canvas.exitCode(), 0);
    m_paths = QString::fromLocal8Bit(canvas.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(m_paths.size(), int(galleryPictures().size()));
}

QImage tst_Gallery::load(const QString &fileName) const
{
    for (const QString &path : m_paths) {
        if (QFileInfo(path).fileName() == fileName)
            return QImage(path);
    }
    return QImage();
}

void tst_Gallery::picture_data()
{
    QTest::addColumn<int>("index");
    const std::vector<GalleryPicture> pictures = galleryPictures();
    for (size_t i = 0; i < pictures.size(); ++i)
        QTest::newRow(qPrintable(pictures[i].fileName)) << int(i);
}

void tst_Gallery::picture()
{
    QFETCH(int, index);
    const GalleryPicture expected = galleryPictures().at(size_t(index));
    const QImage image = load(expected.fileName);
    QVERIFY2(!image.isNull(), qPrintable(expected.fileName));
    const double ratio = expected.pixelRatio;
    QCOMPARE(image.size(), (QSizeF(expected.size) * ratio).toSize());
    for (const QRect &panel : expected.panels)
        QVERIFY(colourCount(image.copy(physical(panel, ratio))) >= kMinColoursInPanel);
    if (expected.effectBesidePlain)
        QVERIFY(changedShare(image.copy(physical(expected.panels.at(0), ratio)),
                             image.copy(physical(expected.panels.at(1), ratio)))
                >= kMinChangedShare);
}

// The cache pictures show the first paint after a zoom (left) and the paint after the settle time (right).
void tst_Gallery::deferredTurnsSharpStaticStays()
{
    const std::vector<GalleryPicture> pictures = galleryPictures();
    auto panels = [&](const QString &fileName) {
        const QImage image = load(fileName);
        for (const GalleryPicture &picture : pictures) {
            if (picture.fileName == fileName)
                return qMakePair(image.copy(picture.panels.at(0)), image.copy(picture.panels.at(1)));
        }
        return qMakePair(QImage(), QImage());
    };
    const auto deferred = panels(QStringLiteral("cache-deferred.png"));
    QVERIFY(changedShare(deferred.first, deferred.second, kSharpTolerance) >= kMinChangedShare);
    const auto stretched = panels(QStringLiteral("cache-static.png"));
    QCOMPARE(stretched.first, stretched.second);
    const auto direct = panels(QStringLiteral("cache-none.png"));
    QCOMPARE(direct.first, direct.second);
    // The settled deferred paint is as sharp as painting directly.
    QVERIFY(changedShare(deferred.second, direct.second, kSharpTolerance) < kMinChangedShare);
}

// The shadow card, the noise at zoom 3 and the cached drawing, each with an edge on a physical pixel
// boundary that only a rendering at the physical resolution can draw as one step.
void tst_Gallery::sharpAtPixelRatioTwo()
{
    const std::vector<GalleryPicture> pictures = galleryPictures();
    const auto expected = std::find_if(pictures.begin(), pictures.end(), [](const GalleryPicture &picture) {
        return picture.fileName == QLatin1String("hidpi-ratio-2.png");
    });
    QVERIFY(expected != pictures.end());
    QCOMPARE(expected->pixelRatio, 2.0);
    const QImage image = load(expected->fileName);
    QCOMPARE(image.size(), expected->size * 2);
    for (const QRect &panel : expected->panels) {
        QVERIFY2(std::any_of(expected->sharpEdges.begin(), expected->sharpEdges.end(),
                             [&](const QLineF &edge) { return panel.contains(edge.p1().toPoint()); }),
                 "every panel has an edge to judge");
    }
    // The boundary lies between columns x - 1 and x; three pixels out and two in are the two sides.
    for (const QLineF &edge : expected->sharpEdges) {
        const int x = qRound(edge.x1() * 2);
        const int top = qRound(edge.y1() * 2);
        const int bottom = qRound(edge.y2() * 2);
        const Colour outside = columnMean(image, x - 3, top, bottom);
        const Colour inside = columnMean(image, x + 2, top, bottom);
        const Colour across = inside - outside;
        const QByteArray where = QByteArray::number(edge.x1()) + ": ";
        QVERIFY2(across.largest() >= kMinEdgeContrast,
                 where + "no edge, contrast " + QByteArray::number(across.largest()));
        const double step = (columnMean(image, x, top, bottom) - columnMean(image, x - 1, top, bottom)).dot(across)
            / across.dot(across);
        QVERIFY2(step >= kMinSharpStep, where + "step " + QByteArray::number(step));
    }
}

QTEST_MAIN(tst_Gallery)
#include "tst_Gallery.moc"
