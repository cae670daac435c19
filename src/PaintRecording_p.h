#ifndef LUMIVEX_PAINTRECORDING_P_H
#define LUMIVEX_PAINTRECORDING_P_H

// A paint device that rasterises nothing and writes down every call a painter makes on it, with the whole
// painter state at each change, as bytes: two paints that write the same bytes made the same calls in the
// same states, and so raster the same pixels onto the same image. The effects paint their item into one
// to tell whether it would render what it rendered last time, at a fraction of a raster paint's cost.
//
// Images and pixmaps (drawn, or as brush textures) go in by cacheKey(), which Qt changes whenever their
// pixels may have changed, as QPixmapCache relies on. A call that cannot be written down completely (a
// text item without its characters: glyph runs carry glyph indexes the painter does not pass on) makes the
// recording unusable, so the effect renders.

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>

#include <memory>

namespace lumivex_detail
{
class RecordingEngine final : public QPaintEngine
{
public:
    RecordingEngine();

    bool begin(QPaintDevice *device) override;
    bool end() override;
    void updateState(const QPaintEngineState &painterState) override;
    void drawRects(const QRectF *rects, int rectCount) override;
    void drawLines(const QLineF *lines, int lineCount) override;
    void drawEllipse(const QRectF &rect) override;
    void drawPath(const QPainterPath &path) override;
    void drawPoints(const QPointF *points, int pointCount) override;
    void drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override;
    void drawTextItem(const QPointF &p, const QTextItem &textItem) override;
    void drawTiledPixmap(const QRectF &r, const QPixmap &pixmap, const QPointF &s) override;
    void drawImage(const QRectF &r, const QImage &pm, const QRectF &sr, Qt::ImageConversionFlags flags) override;
    Type type() const override { return QPaintEngine::User; }

    QByteArray bytes;
    bool complete = true;

private:
    void writeBrush(const QBrush &brush);
    void tag(int code);

    QDataStream m_stream;
};

class PaintRecording final : public QPaintDevice
{
public:
    // Metrics as an image of @p size in the library's format has them, so that an item lays out (fonts,
    // sizes) as it does on the image the effect renders it into.
    explicit PaintRecording(const QSize &size);
    ~PaintRecording() override;

    QPaintEngine *paintEngine() const override { return m_engine.get(); }
    // The calls written down; empty when the recording cannot tell (see the file comment).
    QByteArray fingerprint() const { return m_engine->complete ? m_engine->bytes : QByteArray(); }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QImage m_like;
    QSize m_size;
    std::unique_ptr<RecordingEngine> m_engine;
};
} // namespace lumivex_detail

#endif // LUMIVEX_PAINTRECORDING_P_H
