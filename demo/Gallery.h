#ifndef LUMIVEX_DEMO_GALLERY_H
#define LUMIVEX_DEMO_GALLERY_H

// The headless picture gallery: every effect beside the plain item, every caching policy after a zoom,
// a resize sequence, the whole canvas and a picture at device pixel ratio 2, as PNG files.

#include <QtCore/QLine>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <vector>

struct GalleryPicture {
    QString fileName;
    QString caption; // one line, as the README shows it
    QSize size; // logical pixels; the file has pixelRatio times as many in each direction
    QVector<QRect> panels; // the areas that show items, logical; the caption bands lie outside them
    bool effectBesidePlain = false; // panels[0] shows the plain item, panels[1] the same item with an effect
    double pixelRatio = 1.0; // the device pixel ratio the picture is drawn at
    // Vertical edges inside the items (logical) that fall on a pixel boundary at pixelRatio and in the middle
    // of a pixel at ratio 1: drawn at its ratio the picture steps there from one pixel to the next, drawn at
    // ratio 1 and scaled up it cannot.
    QVector<QLineF> sharpEdges;
};

/** The pictures that renderGallery() writes, in order. */
std::vector<GalleryPicture> galleryPictures();

/** Renders every picture into @p directory (created when missing) and returns the paths written. On a
 *  failure sets @p error and returns the paths written so far. Needs a QApplication; takes about a
 *  second, most of it waiting for CacheDeferred to settle. */
QStringList renderGallery(const QString &directory, QString *error);

#endif // LUMIVEX_DEMO_GALLERY_H
