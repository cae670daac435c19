/*
 * Renders a fixed list of pictures off screen and writes them as PNG files. Each entry joins a
 * description (file name, logical size, panel rectangles) to a function that draws it; that
 * function starts from a blank picture, paints scenes or a window into the panels and labels the
 * band below them. One list serves both public functions: one returns only the descriptions, the
 * other draws and saves in list order and stops at the first failure. A QApplication must exist,
 * since widgets are built and some renderers wait in a nested event loop.
 */
#include "Gallery.h"

#include "CanvasItems.h"
#include "CanvasWindow.h"
#include "HandleOverlay.h"
#include "Panels.h"

#include "CachedDrawer_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsScene>

#include <algorithm>
#include <functional>

namespace
{
constexpr int kCaptionHeight = 26;
const QSize kEffectCell(250, 190);
const QSizeF kCardSize(170, 110);
const QSize kCacheCell(300, 200);
const QSize kResizeCell(260, 230);
const QSize kWindowSize(1120, 680);
constexpr double kCacheZoom = 3.0;
// Longer than the drawer's settle time, so the deferred re-render has been asked for.
constexpr int kSettleWaitMs = lumivex_detail::kSettleIntervalMs + 100;
const QColor kPaper(244, 241, 234);
// Above this the picture goes to a 256-colour palette: the antialiased heavy drawing would otherwise
// take hundreds of kilobytes in the repository.
constexpr qint64 kMaxTrueColourPngBytes = 48 * 1024;
const QColor kCaptionBand(226, 221, 210);

using Renderer = std::function<QImage(const GalleryPicture &)>;

// A renderer reads panels by fixed index, so it must be given the picture it was listed with;
// besidePlain(), for one, needs two panels.
struct Entry {
    GalleryPicture picture;
    Renderer render;
};

QVector<QRect> row(const QSize &cell, int count)
{
    QVector<QRect> panels;
    for (int i = 0; i < count; ++i)
        panels.append(QRect(QPoint(i * cell.width(), 0), cell));
    return panels;
}

// The size is in logical pixels and includes the caption band: two cells of 250 x 190 make 500 x
// 216. Pixel ratio and sharp edges keep their defaults unless the caller changes them.
GalleryPicture picture(const QString &fileName, const QString &caption, const QSize &cell, int count,
                       bool effectBesidePlain = false)
{
    GalleryPicture result;
    result.fileName = fileName;
    result.caption = caption;
    result.size = QSize(cell.width() * count, cell.height() + kCaptionHeight);
    result.panels = row(cell, count);
    result.effectBesidePlain = effectBesidePlain;
    return result;
}

// Allocates physical pixels but is painted in logical ones: 750 x 216 at ratio 2 becomes 1500 x
// 432 pixels, and the ratio set on the image makes a QPainter scale by 2, so panel rectangles need
// no conversion.
QImage blankPicture(const GalleryPicture &picture)
{
    QImage image((QSizeF(picture.size) * picture.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(picture.pixelRatio);
    image.fill(kPaper);
    return image;
}

// One label under each panel, in the band below it.
void drawLabels(QImage &image, const GalleryPicture &picture, const QStringList &labels)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    for (int i = 0; i < picture.panels.size() && i < labels.size(); ++i) {
        const QRect panel = picture.panels.at(i);
        // QRect::bottom() is the last row inside the panel, 189 for a height of 190, hence the 1
        // added.
        const QRect band(panel.left(), panel.bottom() + 1, panel.width(), kCaptionHeight);
        painter.fillRect(band, kCaptionBand);
        painter.setPen(QColor(60, 56, 50));
        painter.drawText(band.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, labels.at(i));
    }
}

// The zoom comes from the two rectangles alone: a source 100 wide drawn to a target 300 wide is
// zoom 3. Ignoring the aspect ratio makes the source fill the target exactly, so positions can be
// computed from the rectangles.
void renderRegion(QGraphicsScene &scene, QImage &image, const QRectF &target, const QRectF &source)
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    scene.render(&painter, target, source, Qt::IgnoreAspectRatio);
}

void centreIn(CanvasItem *item, const QRect &cell)
{
    // Works wherever the item's origin sits in its rectangle, as long as the item has no
    // transform. An ellipse centred on its origin has a bounding centre of (0, 0) and goes to
    // (125, 95) in the first effect cell. The QRectF matters, as QRect::center() would round to
    // whole pixels.
    item->setPos(QRectF(cell).center() - item->boundingRect().center());
}

// ---- Effects -------------------------------------------------------------------------------------------

Renderer besidePlain(std::function<CanvasItem *()> make, EffectSettings settings, QString label)
{
    // The lambda runs after entries() has returned, so it holds copies. It calls make twice for
    // each picture because the scene takes over its items and deletes them at the end.
    return [make, settings, label](const GalleryPicture &picture) {
        QGraphicsScene scene;
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        CanvasItem *plain = make();
        CanvasItem *withEffect = make();
        // Only the kind differs: the plain item keeps the same opacity setting, so the effect is
        // the one difference between the panels.
        EffectSettings plainSettings = settings;
        plainSettings.kind = EffectKind::None;
        plain->applyEffect(plainSettings);
        withEffect->applyEffect(settings);
        centreIn(plain, picture.panels.at(0));
        centreIn(withEffect, picture.panels.at(1));
        scene.addItem(plain);
        scene.addItem(withEffect);
        QImage image = blankPicture(picture);
        const QRectF area(QPointF(0, 0), QSizeF(picture.size.width(), picture.panels.at(0).height()));
        renderRegion(scene, image, area, area);
        const QString opacity = settings.opacity < 1 ? QStringLiteral(", opacity %1").arg(settings.opacity) : QString();
        drawLabels(image, picture, { QStringLiteral("plain") + opacity, label });
        return image;
    };
}

CanvasItem *makeCard()
{
    return new CardItem(QStringLiteral("Card"), QStringLiteral("Text, a gradient and a rounded frame."), kCardSize);
}

CanvasItem *makeImage()
{
    return new ImageItem(QSizeF(180, 120));
}

CanvasItem *makeEllipse()
{
    return new EllipseItem(QSizeF(160, 110));
}

// ---- Caching policies ----------------------------------------------------------------------------------

Renderer afterZoom(CacheType type)
{
    return [type](const GalleryPicture &picture) {
        QGraphicsScene scene;
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        auto *heavy = new HeavyItem(QSizeF(kCacheCell));
        heavy->setCacheType(type);
        scene.addItem(heavy);

        // First paint at zoom 1, as a canvas shows the item before the user zooms in.
        QImage scratch(kCacheCell, QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        const QRectF whole(QPointF(0, 0), QSizeF(kCacheCell));
        renderRegion(scene, scratch, whole, whole);

        // Then the middle of the item at zoom 3.
        const QSizeF cropSize(kCacheCell.width() / kCacheZoom, kCacheCell.height() / kCacheZoom);
        // The crop is 100 x 66.67 from (100, 66.67); drawn into a 300 x 200 panel it is enlarged
        // three times.
        const QRectF crop(whole.center() - QPointF(cropSize.width() / 2, cropSize.height() / 2), cropSize);
        QImage image = blankPicture(picture);
        // callbackCount() runs from construction, so each label reports a difference: the content
        // draws made by that one render, without those of the first paint.
        int before = heavy->callbackCount();
        renderRegion(scene, image, picture.panels.at(0), crop);
        const int atZoom = heavy->callbackCount() - before;

        // An event loop rather than a sleep, so that timers and queued events are delivered during
        // the wait.
        QEventLoop settle;
        QTimer::singleShot(kSettleWaitMs, &settle, &QEventLoop::quit);
        settle.exec();
        before = heavy->callbackCount();
        renderRegion(scene, image, picture.panels.at(1), crop);
        const int later = heavy->callbackCount() - before;

        drawLabels(image, picture,
                   { QStringLiteral("%1 at zoom 3: %2 callbacks").arg(cacheTypeName(type)).arg(atZoom),
                     QStringLiteral("%1 ms later: %2 callbacks").arg(kSettleWaitMs).arg(later) });
        return image;
    };
}

// ---- Device pixel ratio 2 ------------------------------------------------------------------------------

constexpr double kHiDpiRatio = 2.0;
// Paper left of and above the zoomed items, in scene units: 21 physical pixels at zoom 3 and ratio 2, so
// the items' images land pixel for pixel.
constexpr double kZoomedMargin = 3.5;
// The frames of the card and of the heavy drawing start at the item's edge. An item's own edge is its
// image's edge, sharp at any resolution; the frame's inner edge lies inside the image, on a pixel boundary
// at zoom 3 and ratio 2 (9 pixels in) but in the middle of a pixel (4.5) at ratio 1.
constexpr double kFrameWidth = 1.5;
// Clear of the card's rounded corners (radius 10) and of the caption band.
constexpr double kEdgeInset = 20;

// Centred, then moved by half a logical pixel: the card's edge lies inside the shadow's image, which
// surrounds it with the glow, and falls on a pixel boundary there only at ratio 2.
QPointF hiDpiCardPos()
{
    // Gives (40.5, 40): x falls in the middle of a pixel at ratio 1 but on the whole physical
    // pixel 81 at ratio 2.
    return QPointF((kEffectCell.width() - kCardSize.width()) / 2 + 0.5,
                   (kEffectCell.height() - kCardSize.height()) / 2);
}

QRectF zoomedCrop()
{
    // The crop is 83.33 x 63.33, which a 250 x 190 panel shows at zoom 3. Its negative start puts
    // the item's origin 10.5 logical pixels into the panel, 21 physical ones.
    return QRectF(QPointF(-kZoomedMargin, -kZoomedMargin), QSizeF(kEffectCell) / kCacheZoom);
}

// Lines in logical picture coordinates along which a sharp vertical edge is expected. The first is
// the shadow card's left edge, x 40.5 from y 60 to 130; panel 0 starts at 0, so it needs no
// offset.
QVector<QLineF> hiDpiEdges(const QVector<QRect> &panels)
{
    const QPointF card = hiDpiCardPos();
    QVector<QLineF> edges
        = { QLineF(card.x(), card.y() + kEdgeInset, card.x(), card.y() + kCardSize.height() - kEdgeInset) };
    for (int i : { 1, 2 }) {
        // Margin 3.5 plus frame 1.5, times 3, puts the inner edge 15 pixels into the panel: x 265
        // and 515.
        const double x = panels.at(i).left() + (kZoomedMargin + kFrameWidth) * kCacheZoom;
        edges.append(QLineF(x, (kZoomedMargin + kEdgeInset) * kCacheZoom, x, panels.at(i).height() - kEdgeInset));
    }
    return edges;
}

// Takes over the item: the local scene owns it and deletes it on return, so the caller must set it
// up before and not touch it after.
void renderAlone(CanvasItem *item, QImage &image, const QRectF &target, const QRectF &source)
{
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    scene.addItem(item);
    renderRegion(scene, image, target, source);
}

Renderer atRatioTwo(EffectSettings shadow, EffectSettings noise)
{
    return [shadow, noise](const GalleryPicture &picture) {
        QImage image = blankPicture(picture);
        CanvasItem *shadowCard = makeCard();
        shadowCard->applyEffect(shadow);
        shadowCard->setPos(hiDpiCardPos());
        renderAlone(shadowCard, image, picture.panels.at(0), QRectF(QPointF(0, 0), QSizeF(kEffectCell)));
        // Left at its default position (0, 0), from which zoomedCrop() and hiDpiEdges() measure.
        CanvasItem *noiseCard = makeCard();
        noiseCard->applyEffect(noise);
        renderAlone(noiseCard, image, picture.panels.at(1), zoomedCrop());

        // Shown first at zoom 1 on an ordinary screen, then at zoom 3 on one of ratio 2: stretched until the
        // change has settled, then re-rendered at the physical resolution.
        QGraphicsScene scene;
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        auto *heavy = new HeavyItem(QSizeF(kCacheCell));
        heavy->setCacheType(CacheDeferred);
        scene.addItem(heavy);
        QImage scratch(kCacheCell, QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        const QRectF whole(QPointF(0, 0), QSizeF(kCacheCell));
        renderRegion(scene, scratch, whole, whole);
        // Drawn into an image that is thrown away: this render is the item's first at the new zoom
        // and ratio, and its stretched result must not lie under the settled one in panel 2.
        QImage stretched = blankPicture(picture);
        renderRegion(scene, stretched, picture.panels.at(2), zoomedCrop());
        QEventLoop settle;
        QTimer::singleShot(kSettleWaitMs, &settle, &QEventLoop::quit);
        settle.exec();
        renderRegion(scene, image, picture.panels.at(2), zoomedCrop());

        drawLabels(image, picture,
                   { QStringLiteral("GraphicsEffectShadow, zoom 1"),
                     QStringLiteral("GraphicsEffectGradientNoise, zoom 3"),
                     QStringLiteral("CacheDeferred, zoom 3, settled") });
        return image;
    };
}

// ---- Resizing ------------------------------------------------------------------------------------------

QImage resizeSequence(const GalleryPicture &picture)
{
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    auto *card = new CardItem(QStringLiteral("Card"), QStringLiteral("Resize me."), QSizeF(110, 70));
    card->setPos(30, 50);
    auto *overlay = new HandleOverlay;
    scene.addItem(card);
    scene.addItem(overlay);
    overlay->setTarget(card);

    QImage image = blankPicture(picture);
    const QRectF region(QPointF(0, 0), QSizeF(kResizeCell));
    QStringList labels;
    // The number of labels so far is the index of the next panel, so the label is appended after
    // the render; a fifth snapshot would run past the four panels.
    auto snapshot = [&](const QString &label) {
        renderRegion(scene, image, picture.panels.at(labels.size()), region);
        labels.append(label);
    };
    // Plays a mouse drag: press on the handle, two moves, release. Both moves are measured from
    // the press point, and the handle is looked up afresh because earlier drags may have moved it.
    // Returns the growth against the size just before, so 110 to 165 wide reads 1.50.
    auto drag = [&](Qt::WindowFrameSection handle, const QPointF &by, Qt::KeyboardModifiers modifiers) {
        const QPointF from = overlay->handleScenePos(handle);
        const QSizeF before = card->size();
        overlay->beginDrag(handle, from);
        overlay->dragTo(from + by / 2, modifiers);
        overlay->dragTo(from + by, modifiers);
        overlay->endDrag();
        return QStringLiteral("%1 x %2")
            .arg(card->size().width() / before.width(), 0, 'f', 2)
            .arg(card->size().height() / before.height(), 0, 'f', 2);
    };

    snapshot(QStringLiteral("selected: 8 resize handles, 1 rotation"));
    const QString free = drag(Qt::BottomRightSection, QPointF(60, 40), Qt::NoModifier);
    snapshot(QStringLiteral("corner dragged by (60, 40): %1").arg(free));
    const QString kept = drag(Qt::BottomRightSection, QPointF(40, -10), Qt::ShiftModifier);
    snapshot(QStringLiteral("Shift, corner by (40, -10): %1").arg(kept));
    const QPointF rotation = overlay->handleScenePos(Qt::TitleBarArea);
    const QPointF centre = card->sceneTransform().map(card->boundingRect().center());
    // The end point keeps the handle's distance from the centre: (0.5, -0.866) is the sine and the
    // negated cosine of 30 degrees, with y pointing down, so it lies 30 degrees clockwise from
    // straight up. Shift's snapping takes out the rounding.
    const double arm = QLineF(centre, rotation).length();
    overlay->beginDrag(Qt::TitleBarArea, rotation);
    overlay->dragTo(centre + QPointF(arm * 0.5, -arm * 0.866), Qt::ShiftModifier); // 30 degrees clockwise
    overlay->endDrag();
    snapshot(QStringLiteral("rotation handle, Shift: 30 degrees"));
    drawLabels(image, picture, labels);
    return image;
}

// ---- The window ----------------------------------------------------------------------------------------

QImage windowShot(const GalleryPicture &picture)
{
    CanvasWindow window;
    window.resize(picture.panels.at(0).size());
    EffectSettings shadow;
    shadow.kind = EffectKind::Shadow;
    shadow.shadowDistance = 5;
    shadow.shadowBlurRadius = 12;
    shadow.shadowColor = QColor(20, 30, 60, 150);
    window.items().card->applyEffect(shadow);
    window.items().ellipse->setSelected(true);
    // Never shown: QWidget::grab() lays out and paints a hidden window as on screen, and the offscreen
    // platform would only warn about a window it cannot size. The first grab delivers the pending resize
    // events, so the view knows its size before it is centred.
    window.grab();
    // showEvent() does this for a window that is shown; here it has to be called.
    window.centreCanvas();
    QImage image = blankPicture(picture);
    QPainter painter(&image);
    painter.drawImage(picture.panels.at(0).topLeft(), window.grab().toImage());
    // drawLabels() opens a painter of its own, and an image takes only one at a time.
    painter.end();
    drawLabels(image, picture,
               { QStringLiteral("lumivex-canvas: the ellipse selected, a shadow on the card, the heavy drawing "
                                "under CacheDeferred") });
    return image;
}

// Builds the descriptions and renderers anew on each call and draws nothing. Labels and captions
// repeat the settings as plain text, so a changed value, such as the shadow's 6 and 12, has to be
// changed there too.
std::vector<Entry> entries()
{
    EffectSettings noise;
    noise.kind = EffectKind::GradientNoise;
    noise.opacity = 0.45;
    EffectSettings shadow;
    shadow.kind = EffectKind::Shadow;
    shadow.shadowDistance = 6;
    shadow.shadowBlurRadius = 12;
    shadow.shadowColor = QColor(10, 20, 90, 170);
    EffectSettings clip;
    clip.kind = EffectKind::Clip;
    clip.clipInset = 0.18;
    EffectSettings rotated;
    rotated.kind = EffectKind::ClipPathRotated;
    rotated.clipAngle = 20;
    EffectSettings background;
    background.kind = EffectKind::BackgroundColor;
    background.backgroundColor = QColor(255, 200, 80);

    std::vector<Entry> list = {
        { picture(QStringLiteral("canvas.png"),
                  QStringLiteral("The demo window: canvas, transform, effect and cache panels"), kWindowSize, 1),
          windowShot },
        { picture(QStringLiteral("effect-gradient-noise.png"),
                  QStringLiteral("GraphicsEffectGradientNoise on a card drawn at opacity 0.45"), kEffectCell, 2, true),
          besidePlain(makeCard, noise, QStringLiteral("GraphicsEffectGradientNoise (level 37)")) },
        { picture(QStringLiteral("effect-shadow.png"),
                  QStringLiteral("GraphicsEffectShadow, distance 6 px, blur radius 12 px, dark blue"), kEffectCell, 2,
                  true),
          besidePlain(makeCard, shadow, QStringLiteral("GraphicsEffectShadow 6 px, radius 12")) },
        { picture(QStringLiteral("effect-clip.png"), QStringLiteral("GraphicsEffectClip, 18 % cut from every side"),
                  kEffectCell, 2, true),
          besidePlain(makeImage, clip, QStringLiteral("GraphicsEffectClip, inset 18 %")) },
        { picture(QStringLiteral("effect-clip-path-rotated.png"),
                  QStringLiteral("GraphicsEffectClipPathRotated, a star turned by 20 degrees about the centre"),
                  kEffectCell, 2, true),
          besidePlain(makeImage, rotated, QStringLiteral("GraphicsEffectClipPathRotated, 20 deg")) },
        { picture(QStringLiteral("effect-background-color.png"),
                  QStringLiteral("GraphicsEffectBackgroundColor behind an ellipse centred on its origin"), kEffectCell,
                  2, true),
          besidePlain(makeEllipse, background, QStringLiteral("GraphicsEffectBackgroundColor")) },
    };
    for (CacheType type : { CacheNone, CacheImmediate, CacheStatic, CacheAdaptive, CacheDeferred }) {
        const QString name = cacheTypeName(type);
        // mid(5) drops the first five letters, so the name CacheDeferred gives cache-deferred.png.
        list.push_back({ picture(QStringLiteral("cache-%1.png").arg(name.mid(5).toLower()),
                                 QStringLiteral("%1: the heavy drawing right after a zoom from 1 to 3, and once "
                                                "the zoom has settled")
                                     .arg(name),
                                 kCacheCell, 2),
                         afterZoom(type) });
    }
    list.push_back({ picture(QStringLiteral("resize-sequence.png"),
                             QStringLiteral("Resizing and rotating through the handles, step by step"), kResizeCell, 4),
                     resizeSequence });
    GalleryPicture hiDpi = picture(QStringLiteral("hidpi-ratio-2.png"),
                                   QStringLiteral("At device pixel ratio 2: the shadow card, the noise at zoom 3 and "
                                                  "the settled CacheDeferred drawing at zoom 3, sharp to the "
                                                  "physical pixel"),
                                   kEffectCell, 3);
    // Set before the entry copies the picture. Size and panels stay logical, 750 x 216;
    // blankPicture() turns the ratio into physical pixels.
    hiDpi.pixelRatio = kHiDpiRatio;
    hiDpi.sharpEdges = hiDpiEdges(hiDpi.panels);
    list.push_back({ hiDpi, atRatioTwo(shadow, noise) });
    return list;
}
// Popularity palette: the 256 most frequent colours at 5 bits per channel, each the mean of its bin. Good
// for flat UI and a few inks; smooth gradients band a little, which these pictures can afford.
QImage toPalette(const QImage &image)
{
    struct Bin {
        uint key = 0;
        qint64 count = 0, red = 0, green = 0, blue = 0;
    };
    QHash<uint, Bin> bins;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs a 32-bit format; savePng() passes RGB32.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // Dropping the low three bits joins 8 neighbouring levels. The paper colour (244, 241,
            // 234) becomes (30, 30, 29) and the key 30 * 1024 + 30 * 32 + 29 = 31709.
            const uint key = uint(qRed(p) >> 3) << 10 | uint(qGreen(p) >> 3) << 5 | uint(qBlue(p) >> 3);
            // operator[] creates a zeroed bin at the first pixel of a colour, so every bin counts
            // at least one and the division below cannot meet zero.
            Bin &bin = bins[key];
            bin.key = key;
            ++bin.count;
            bin.red += qRed(p);
            bin.green += qGreen(p);
            bin.blue += qBlue(p);
        }
    }
    QVector<Bin> sorted;
    sorted.reserve(bins.size());
    for (const Bin &bin : bins)
        sorted.append(bin);
    // Ties broken by the bin itself: QHash's order changes from run to run, the pictures must not.
    std::sort(sorted.begin(), sorted.end(),
              [](const Bin &a, const Bin &b) { return a.count != b.count ? a.count > b.count : a.key < b.key; });
    QVector<QRgb> table;
    // A picture with fewer bins gets a shorter table. Bins beyond the 256th get no entry, and
    // their pixels take a colour from the table.
    for (int i = 0; i < sorted.size() && i < 256; ++i) {
        const Bin &bin = sorted.at(i);
        table.append(qRgb(int(bin.red / bin.count), int(bin.green / bin.count), int(bin.blue / bin.count)));
    }
    return image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

bool savePng(const QImage &image, const QString &path)
{
    // Opaque RGB and the strongest compression first; the palette only where that is still too big.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoded into memory first, because the choice below depends on the size of the finished PNG
    // and nothing should reach the disk before it is made.
    if (!buffer.open(QIODevice::WriteOnly) || !rgb.save(&buffer, "PNG", 0))
        return false;
    if (bytes.size() <= kMaxTrueColourPngBytes) {
        QFile file(path);
        // Opening for writing empties an older file of that name; a short write counts as a
        // failure.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    return toPalette(rgb).save(path, "PNG", 0);
}
} // namespace

// The order is that of the files renderGallery() writes, and no picture is drawn.
std::vector<GalleryPicture> galleryPictures()
{
    std::vector<GalleryPicture> pictures;
    for (const Entry &entry : entries())
        pictures.push_back(entry.picture);
    return pictures;
}

// Returns the paths written so far, also after a failure, so a caller must look at error to tell a
// full run from a broken one. error must not be null and is left alone on success.
QStringList renderGallery(const QString &directory, QString *error)
{
    QStringList written;
    QDir dir(directory);
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create %1").arg(directory);
        return written;
    }
    for (const Entry &entry : entries()) {
        const QString path = dir.absoluteFilePath(entry.picture.fileName);
        if (!savePng(entry.render(entry.picture), path)) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return written;
        }
        written.append(path);
    }
    return written;
}
