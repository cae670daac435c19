#ifndef LUMIVEX_CACHEDDRAWER_P_H
#define LUMIVEX_CACHEDDRAWER_P_H

namespace lumivex_detail
{
// How long the cache size must stay unchanged under CacheDeferred before the drawer asks for a sharp
// repaint: longer than the gaps between the steps of a wheel zoom or a pinch, short enough that the
// result still feels like an answer to the gesture. Tests, benchmarks and the demo wait on this value.
constexpr int kSettleIntervalMs = 200;
} // namespace lumivex_detail

#endif // LUMIVEX_CACHEDDRAWER_P_H
