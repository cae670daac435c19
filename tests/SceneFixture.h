#ifndef LUMIVEX_TESTS_SCENEFIXTURE_H
#define LUMIVEX_TESTS_SCENEFIXTURE_H

// Shared by the effect tests: render real items through a QGraphicsScene into a transparent image.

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
