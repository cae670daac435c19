#include "EffectOutputCache_p.h"

#include "Numeric_p.h"

#include <QtCore/QRectF>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QRegion>

#include <cstring>
#include <utility>

namespace lumivex_detail
{
OutputKey &OutputKey::add(double value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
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
    static EffectOutputCache cache;
    return cache;
}

const EffectOutput *EffectOutputCache::find(const void *owner, const QByteArray &key, const QByteArray &exposure)
{
    const auto found = m_byOwner.find(owner);
    if (found == m_byOwner.end())
        return nullptr;
    const EffectOutput &output = found->second->output;
    // The output of the whole item serves any exposure: a fresh render for a part would miss only what the
    // view left out of it, which a full repaint of that part shows.
    if (output.key != key || !(output.exposure.isEmpty() || output.exposure == exposure))
        return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &found->second->output;
}

const EffectOutput *EffectOutputCache::peek(const void *owner, const QByteArray &key) const
{
    const auto found = m_byOwner.find(owner);
    return found != m_byOwner.end() && found->second->output.key == key ? &found->second->output : nullptr;
}

void EffectOutputCache::store(const void *owner, EffectOutput output)
{
    drop(owner);
    const qint64 bytes = qint64(output.first.sizeInBytes()) + qint64(output.second.sizeInBytes());
    if (bytes > m_budget)
        return;
    evictDownTo(m_budget - bytes);
    m_entries.push_front(Entry{ owner, std::move(output), bytes });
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
        const Entry &last = m_entries.back();
        m_usage -= last.bytes;
        m_byOwner.erase(last.owner);
        m_entries.pop_back();
    }
}

namespace
{
// The view decides by whole logical pixels which items an exposed region reaches, with a margin of its
// own for antialiasing; the system clip is that region in device pixels. Two device pixels more on every
// side absorb the rounding between the two.
constexpr int kExposureMargin = 2;
// Beyond this a device rectangle does not go into a QRegion's ints.
constexpr double kRegionLimit = 1 << 28;
} // namespace

QByteArray exposureOf(const QPainter &painter, const QRectF &itemRect, bool *known)
{
    *known = false;
    const QPaintEngine *engine = painter.paintEngine();
    if (engine == nullptr)
        return QByteArray();
    const QRegion exposed = engine->systemClip();
    const QRectF device = alignedOutward(painter.deviceTransform().mapRect(itemRect));
    if (!isFiniteRect(device) || qAbs(device.left()) > kRegionLimit || qAbs(device.top()) > kRegionLimit
        || device.width() > kRegionLimit || device.height() > kRegionLimit)
        return QByteArray();
    *known = true;
    if (exposed.isEmpty())
        return QByteArray();
    const QRect needed = device.toRect().adjusted(-kExposureMargin, -kExposureMargin, kExposureMargin, kExposureMargin);
    const QRegion part = exposed.intersected(needed);
    if (part == QRegion(needed))
        return QByteArray();
    OutputKey signature;
    signature.add(qint64(part.rectCount()));
    for (const QRect &rect : part) {
        const QRect relative = rect.translated(-needed.topLeft());
        signature.add(qint64(relative.x())).add(qint64(relative.y()));
        signature.add(qint64(relative.width())).add(qint64(relative.height()));
    }
    return signature.bytes();
}
} // namespace lumivex_detail
