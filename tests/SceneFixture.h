#ifndef LUMIVEX_TESTS_SCENEFIXTURE_H
#define LUMIVEX_TESTS_SCENEFIXTURE_H

// Shared by the effect tests: render real items through a QGraphicsScene into a transparent image.

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

namespace lumivex_test
{
// Renders @p sceneRect of @p scene onto a transparent premultiplied image of @p size (one scene unit per
// pixel when the sizes match), with @p deviceTransform applied on top (rotation, zoom).
inline QImage renderScene(QGraphicsScene &scene, const QRectF &sceneRect, const QSize &size,
                          const QTransform &deviceTransform = QTransform())
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    painter.setTransform(deviceTransform);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), sceneRect, Qt::IgnoreAspectRatio);
    painter.end();
    return image;
}

// Where two images first differ, for a failure message; empty when they are the same pixel for pixel.
inline QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size() || actual.format() != expected.format())
        return QStringLiteral("size or format differs");
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

// A filled rectangle item that counts its paints, so a test can tell whether drawSource() ran.
class CountingRectItem : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        ++paints;
        QGraphicsRectItem::paint(painter, option, widget);
    }
    int paints = 0;
};
} // namespace lumivex_test

#endif // LUMIVEX_TESTS_SCENEFIXTURE_H
