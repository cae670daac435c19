#ifndef LUMIVEX_QTPRIVATE_P_H
#define LUMIVEX_QTPRIVATE_P_H

#include <QtCore/QtGlobal>

class QImage;
class QPainter;

// QtWidgets exports its blur routine (the one QGraphicsBlurEffect and QGraphicsDropShadowEffect use) but
// declares it in no public header. The signature has been the same from Qt 4.6 through Qt 6.
#if QT_VERSION < QT_VERSION_CHECK(5, 0, 0) || QT_VERSION >= QT_VERSION_CHECK(7, 0, 0)
#error "qt_blurImage's signature is only checked for Qt 5 and Qt 6"
#endif
void qt_blurImage(QPainter *p, QImage &blurImage, qreal radius, bool quality, bool alphaOnly, int transposed);

#endif // LUMIVEX_QTPRIVATE_P_H
