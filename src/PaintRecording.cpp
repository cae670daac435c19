/*
 * Turns the calls of a QPainter into one growing byte array, each call a numeric tag followed by
 * its arguments. PaintRecording is the device the painter opens; it answers metric queries and
 * hands out the RecordingEngine it owns, which receives state changes and drawing calls. Both
 * kinds go through the same stream, so their order is part of the result. Nothing resets the bytes
 * or the complete flag: a recording covers everything painted on it since construction, and one
 * text item that cannot be described empties the fingerprint for good.
 */
#include "PaintRecording_p.h"

#include "Raster_p.h"

#include <QtCore/QIODevice>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QTextItem>

#include <cmath>

namespace lumivex_detail
{
namespace
{
// Each record starts with one of these, so calls with equal arguments still differ: an ellipse and
// a path never share their first four bytes.
enum Call {
    Begin = 1,
    State,
    Rects,
    Lines,
    Ellipse,
    Path,
    Points,
    Polygon,
    Pixmap,
    Text,
    TiledPixmap,
    Image,
};
} // namespace

// The stream writes through the address of bytes, so bytes has to stay declared before m_stream.
// AllFeatures makes QPainter pass gradients, transforms and the like on as they are instead of
// emulating them with other calls.
RecordingEngine::RecordingEngine()
    : QPaintEngine(QPaintEngine::AllFeatures)
    , m_stream(&bytes, QIODevice::WriteOnly)
{
    // Exact doubles: a coordinate that moved by the last bit must not read as the same call.
    m_stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void RecordingEngine::tag(int code)
{
    m_stream << qint32(code);
}

// Returning false here would make QPainter::begin() fail and nothing would be recorded.
bool RecordingEngine::begin(QPaintDevice *device)
{
    Q_UNUSED(device)
    tag(Begin);
    return true;
}

bool RecordingEngine::end()
{
    return true;
}

void RecordingEngine::writeBrush(const QBrush &brush)
{
    // QDataStream writes a texture's pixels (as PNG, at a cost far beyond a paint): by key instead.
    if (brush.style() == Qt::TexturePattern) {
        const QImage texture = brush.textureImage();
        m_stream << qint32(brush.style()) << brush.color() << brush.transform() << texture.cacheKey() << texture.size();
        return;
    }
    m_stream << brush;
}

void RecordingEngine::updateState(const QPaintEngineState &painterState)
{
    // All of it, whatever changed: the bytes then describe each call completely on their own.
    tag(State);
    // Taken apart rather than streamed whole, because QPen's stream operator would write its brush
    // directly, texture pixels included, and bypass writeBrush().
    const QPen pen = painterState.pen();
    // The first value is the set of dirty flags. The same settings reached through different
    // changes therefore give different bytes, which costs a render but never hides a change.
    m_stream << qint32(painterState.state()) << pen.widthF() << qint32(pen.style()) << qint32(pen.capStyle())
             << qint32(pen.joinStyle()) << pen.miterLimit() << pen.dashPattern() << pen.dashOffset()
             << pen.isCosmetic();
    writeBrush(pen.brush());
    writeBrush(painterState.brush());
    m_stream << painterState.brushOrigin();
    writeBrush(painterState.backgroundBrush());
    m_stream << qint32(painterState.backgroundMode()) << painterState.font() << painterState.font().key()
             << painterState.transform() << qint32(painterState.clipOperation()) << painterState.clipRegion()
             << painterState.clipPath() << painterState.isClipEnabled() << qint32(painterState.renderHints())
             << qint32(painterState.compositionMode()) << painterState.opacity();
}

void RecordingEngine::drawRects(const QRectF *rects, int rectCount)
{
    tag(Rects);
    // The count fixes where the list ends: two calls with one rectangle each do not read as one
    // call with two.
    m_stream << qint32(rectCount);
    for (int i = 0; i < rectCount; ++i)
        m_stream << rects[i];
}

void RecordingEngine::drawLines(const QLineF *lines, int lineCount)
{
    tag(Lines);
    m_stream << qint32(lineCount);
    for (int i = 0; i < lineCount; ++i)
        m_stream << lines[i];
}

void RecordingEngine::drawEllipse(const QRectF &rect)
{
    tag(Ellipse);
    m_stream << rect;
}

void RecordingEngine::drawPath(const QPainterPath &path)
{
    tag(Path);
    m_stream << path;
}

void RecordingEngine::drawPoints(const QPointF *points, int pointCount)
{
    tag(Points);
    m_stream << qint32(pointCount);
    for (int i = 0; i < pointCount; ++i)
        m_stream << points[i];
}

void RecordingEngine::drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode)
{
    tag(Polygon);
    // The same points give different pixels as an open polyline or under another fill rule, so the
    // mode is recorded too.
    m_stream << qint32(mode) << qint32(pointCount);
    for (int i = 0; i < pointCount; ++i)
        m_stream << points[i];
}

void RecordingEngine::drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr)
{
    tag(Pixmap);
    m_stream << r << sr << pm.cacheKey() << pm.size() << pm.devicePixelRatio();
}

// An empty item of zero width leaves the recording usable; only one that takes up width without
// text spoils it.
void RecordingEngine::drawTextItem(const QPointF &p, const QTextItem &textItem)
{
    tag(Text);
    const QString text = textItem.text();
    // Glyphs without their characters: what they show is not passed on.
    if (text.isEmpty() && textItem.width() != 0)
        complete = false;
    m_stream << p << text << textItem.font() << textItem.font().key() << qint32(textItem.renderFlags())
             << textItem.width() << textItem.ascent() << textItem.descent();
}

void RecordingEngine::drawTiledPixmap(const QRectF &r, const QPixmap &pixmap, const QPointF &s)
{
    tag(TiledPixmap);
    m_stream << r << s << pixmap.cacheKey() << pixmap.size() << pixmap.devicePixelRatio();
}

void RecordingEngine::drawImage(const QRectF &r, const QImage &pm, const QRectF &sr, Qt::ImageConversionFlags flags)
{
    tag(Image);
    m_stream << r << sr << qint32(flags) << pm.cacheKey() << pm.size() << pm.devicePixelRatio();
}

// The 1 x 1 image is never painted on; it only supplies resolution, depth and colour count, while
// the size comes from m_size.
PaintRecording::PaintRecording(const QSize &size)
    : m_like(1, 1, kImageFormat)
    , m_size(size)
    , m_engine(std::make_unique<RecordingEngine>())
{
}

PaintRecording::~PaintRecording() = default;

int PaintRecording::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        // Pixels to millimetres: at 3780 dots per metre, 378 pixels give 378000 / 3780 = 100.
        return qRound(m_size.width() * 1000 / double(m_like.dotsPerMeterX()));
    case PdmHeightMM:
        return qRound(m_size.height() * 1000 / double(m_like.dotsPerMeterY()));
    case PdmNumColors:
        return m_like.colorCount();
    case PdmDepth:
        return m_like.depth();
    case PdmDpiX:
        return m_like.logicalDpiX();
    case PdmDpiY:
        return m_like.logicalDpiY();
    case PdmPhysicalDpiX:
        return m_like.physicalDpiX();
    case PdmPhysicalDpiY:
        return m_like.physicalDpiY();
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // A ratio of 1 in Qt's fixed-point form, in agreement with PdmDevicePixelRatio above.
        return qRound(devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}
} // namespace lumivex_detail
