/*
 * Keeps rendered effect images in a list ordered by last use, with a hash map from owner address
 * to list node. A hit in find() or a new entry from store() goes to the front, and evictDownTo()
 * removes from the back. List, map and m_usage must change together, or lookups and the budget go
 * wrong.
 */
#include "EffectOutputCache_p.h"

#include <QtCore/QRectF>

#include <cstring>
#include <utility>

namespace lumivex_detail
{
OutputKey &OutputKey::add(double value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    // No type tag or separator is added, so keys compare meaningfully only when built from the
    // same fields in the same order.
    m_bytes.append(bytes, int(sizeof value));
    return *this;
}

OutputKey &OutputKey::add(qint64 value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    m_bytes.append(bytes, int(sizeof value));
    return *this;
}

OutputKey &OutputKey::add(const QRectF &rect)
{
    return add(rect.x()).add(rect.y()).add(rect.width()).add(rect.height());
}

EffectOutputCache &EffectOutputCache::instance()
{
    // Never destroyed: an effect that outlives main() (owned by a static, or deleted in a static's
    // destructor) still frees its entry into a live cache. What is kept at exit goes with the process.
    static EffectOutputCache *const cache = new EffectOutputCache;
    return *cache;
}

const EffectOutput *EffectOutputCache::find(const void *owner, const QByteArray &key)
{
    const auto found = m_byOwner.find(owner);
    if (found == m_byOwner.end() || found->second->output.key != key)
        return nullptr;
    // Splicing relinks the node without moving it, so the map's iterator stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &found->second->output;
}

void EffectOutputCache::store(const void *owner, EffectOutput output)
{
    // Dropped first, so the old entry is gone even when the new output is too large to keep.
    drop(owner);
    const qint64 bytes = qint64(output.rendering.sizeInBytes()) + qint64(output.result.sizeInBytes())
        + qint64(output.recording.size());
    if (bytes > m_budget)
        return;
    // With a budget of 100, 90 used and 30 arriving, this evicts until at most 70 remain.
    evictDownTo(m_budget - bytes);
    m_entries.push_front(Entry { owner, std::move(output), bytes });
    m_byOwner[owner] = m_entries.begin();
    m_usage += bytes;
}

void EffectOutputCache::drop(const void *owner)
{
    const auto found = m_byOwner.find(owner);
    if (found == m_byOwner.end())
        return;
    m_usage -= found->second->bytes;
    m_entries.erase(found->second);
    m_byOwner.erase(found);
}

void EffectOutputCache::setBudget(qint64 bytes)
{
    m_budget = qMax<qint64>(bytes, 0);
    evictDownTo(m_budget);
}

void EffectOutputCache::evictDownTo(qint64 bytes)
{
    while (m_usage > bytes && !m_entries.empty()) {
        // A reference into the node, so pop_back() must come last.
        const Entry &last = m_entries.back();
        m_usage -= last.bytes;
        m_byOwner.erase(last.owner);
        m_entries.pop_back();
    }
}

} // namespace lumivex_detail
