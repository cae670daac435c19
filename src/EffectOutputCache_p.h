#ifndef LUMIVEX_EFFECTOUTPUTCACHE_P_H
#define LUMIVEX_EFFECTOUTPUTCACHE_P_H

// The finished output of the effects that render their item into images of their own (noise, shadow), kept
// from one paint to the next: a canvas repaints far more often than its items change. One cache for the
// whole library, with a byte budget over the kept images, least recently used out first; each effect owns
// at most one entry, found by its address, and frees it when its source changes and when it dies. GUI
// thread only, as the effects themselves.

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>
#include <QtGui/QImage>

#include <list>
#include <unordered_map>

class QPainter;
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
    QByteArray key;
    // The part of the output's device rectangle its paint exposed (exposureOf); empty for all of it.
    QByteArray exposure;
    QImage first;
    QImage second;
};

class EffectOutputCache
{
public:
    static constexpr qint64 kDefaultBudget = qint64(64) << 20;

    static EffectOutputCache &instance();

    // The kept output of @p owner when it was stored under @p key and rendered with all of it exposed or
    // with just @p exposure, marked as just used; null otherwise.
    const EffectOutput *find(const void *owner, const QByteArray &key, const QByteArray &exposure);
    // The kept output of @p owner when it was stored under @p key, whatever its exposure; not marked.
    const EffectOutput *peek(const void *owner, const QByteArray &key) const;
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

// The part of @p itemRect (item coordinates) that @p painter's paint exposes, relative to the rectangle's
// device pixels: empty when the paint reaches all of it. A view that repaints only an exposed region (a
// strip while it scrolls, its viewport for an item that reaches beyond it) leaves out of it the children
// outside that region, and items that draw only their exposed part: what an effect renders then is the
// output for that exposure alone. The paint engine's system clip is that region; a painter without one (an
// image, a printer) exposes everything. False in @p known where it cannot be told (a rectangle beyond the
// device's integers).
QByteArray exposureOf(const QPainter &painter, const QRectF &itemRect, bool *known);
} // namespace lumivex_detail

#endif // LUMIVEX_EFFECTOUTPUTCACHE_P_H
