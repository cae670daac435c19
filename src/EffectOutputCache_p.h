#ifndef LUMIVEX_EFFECTOUTPUTCACHE_P_H
#define LUMIVEX_EFFECTOUTPUTCACHE_P_H

// What the effects that render their item into images of their own (noise, shadow) derive from that
// rendering, kept from one paint to the next with the rendering it came from: a canvas repaints far more
// often than its items change, and an item that renders the same pixels again has the same noise and the
// same glow. The rendering itself is made on every paint and compared: Qt tells an effect of a change to
// its item (sourceChanged) only when its scene processes the change, and never for a scene without views
// or for a change made while the scene awaits a full repaint (QGraphicsScene::update(), a new background),
// so its word cannot decide what is drawn. One cache for the whole library, with a byte budget over the
// kept images, least recently used out first; each effect owns at most one entry, found by its address,
// and frees it when its parameters change, when it is disabled and when it dies. GUI thread only, as the
// effects themselves.

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>
#include <QtGui/QImage>

#include <list>
#include <unordered_map>

class QRectF;

namespace lumivex_detail
{
// Everything an output depends on, as exact bytes: equal keys mean the effect would render the same images.
// Doubles go in bit for bit, so 0 and -0 differ (a re-render, never a wrong reuse).
class OutputKey
{
public:
    OutputKey &add(double value);
    OutputKey &add(qint64 value);
    OutputKey &add(const QRectF &rect);
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

struct EffectOutput {
    QByteArray key; // the parameters that, with the rendering, made the result
    QByteArray recording; // what the item's paint recorded (PaintRecording) when it rendered `rendering`
    QImage rendering;
    QImage result;
};

class EffectOutputCache
{
public:
    static constexpr qint64 kDefaultBudget = qint64(64) << 20;

    static EffectOutputCache &instance();

    // The kept output of @p owner when it was stored under @p key, marked as just used; null otherwise.
    const EffectOutput *find(const void *owner, const QByteArray &key);
    // Keeps @p output for @p owner in place of what it had, then drops the least recently used entries
    // until the budget holds. An output larger than the whole budget is not kept.
    void store(const void *owner, EffectOutput output);
    void drop(const void *owner);

    void setBudget(qint64 bytes);
    qint64 budget() const { return m_budget; }
    qint64 usage() const { return m_usage; }

private:
    struct Entry {
        const void *owner;
        EffectOutput output;
        qint64 bytes;
    };
    using List = std::list<Entry>;

    void evictDownTo(qint64 bytes);

    List m_entries; // most recently used first
    std::unordered_map<const void *, List::iterator> m_byOwner;
    qint64 m_budget = kDefaultBudget;
    qint64 m_usage = 0;
};

} // namespace lumivex_detail

#endif // LUMIVEX_EFFECTOUTPUTCACHE_P_H
