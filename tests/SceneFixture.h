#ifndef LUMIVEX_TESTS_SCENEFIXTURE_H
#define LUMIVEX_TESTS_SCENEFIXTURE_H

// Shared by the effect tests: render real items through a QGraphicsScene into a transparent image.

#include <QtCore/QString>
#include <QtGui/QBrush>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

namespace lumivex_test
{
// Renders @p sceneRect of @p scene onto a transparent premultiplied image of @p size (one scene unit per
// pixel when the sizes match), with @p deviceTransform applied on top (rotation, zoom). With @p ratio, the
// image has that device pixel ratio: @p size logical pixels, @p ratio times as many physical ones.
inline QImage renderScene(QGraphicsScene &scene, const QRectF &sceneRect, const QSize &size,
                          const QTransform &deviceTransform = QTransform(), double ratio = 1.0)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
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

// A rectangle of one brush and no outline, so its pixels are exactly @p rect; @p scene owns it.
inline CountingRectItem *addRect(QGraphicsScene &scene, const QRectF &rect, const QBrush &brush)
{
    auto *item = new CountingRectItem(rect);
    item->setPen(Qt::NoPen);
    item->setBrush(brush);
    scene.addItem(item);
    return item;
}

// Whether anything at all reached @p point, however faint.
inline bool painted(const QImage &image, const QPoint &point)
{
    return qAlpha(image.pixel(point)) != 0;
}

inline int paintedCount(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += painted(image, QPoint(x, y)) ? 1 : 0;
    }
    return count;
}

struct Rendered {
    QImage image;
    int paints; // how often the item itself was painted: whether the effect drew its source
};

// A red item filling @p sceneRect, which is the whole scene, rendered once through @p effect onto an image
// of @p size. The effect goes with the item, which does not outlive the call.
inline Rendered renderThroughEffect(QGraphicsEffect *effect, const QRectF &sceneRect, const QSize &size,
                                    const QTransform &deviceTransform = QTransform(), double ratio = 1.0)
{
    QGraphicsScene scene(sceneRect);
    CountingRectItem *item = addRect(scene, sceneRect, Qt::red);
    item->setGraphicsEffect(effect);
    const QImage image = renderScene(scene, sceneRect, size, deviceTransform, ratio);
    return { image, item->paints };
}
} // namespace lumivex_test

#endif // LUMIVEX_TESTS_SCENEFIXTURE_H
