#ifndef LUMIVEX_CACHEDDRAWER_P_H
#define LUMIVEX_CACHEDDRAWER_P_H

#include <QtCore/QtGlobal>

namespace lumivex_detail
{
// How long the cache size must stay unchanged under CacheDeferred before the drawer asks for a sharp
// repaint: longer than the gaps between the steps of a wheel zoom or a pinch, short enough that the
// result still feels like an answer to the gesture. Tests, benchmarks and the demo wait on this value.
constexpr int kSettleIntervalMs = 200;

// The pixels one drawer's images may hold together, per device pixel of the painter it paints on: room for
// the shown part of an item with its margin in a view turned by 45 degrees (twice the device's pixels in
// its bounding box) next to the scale-1 image. Past it the drawer caches only what the device shows.
constexpr int kDrawerBudgetPerDevicePixel = 4;
// The scale-1 image, which the drawer stretches over what its cached image does not hold, takes at most
// this share of the budget; a larger item keeps it at the largest scale below 1 that fits.
constexpr int kBoundImageBudgetDivisor = 4;
// The shown part is cached with a fraction of its width and height added on every side: a sliver at the
// first render at a scale, whose pixels the first frame at a deep zoom pays for beside a direct paint, and
// a fifth once the view has moved past the kept part, so that a pan then draws from the kept image for a
// fifth of the view at a time. A tighter budget narrows either.
constexpr double kShownPartMargin = 0.05;
constexpr double kPanningMargin = 0.2;
// Qt 5's raster engine samples a transformed image in 16.16 fixed point: an image much wider than 2^16
// pixels drawn through a rotation or a reduction, or one magnified more than 2^16 times, makes it read out
// of bounds. No drawer image has a side past half that, still four times the width of an 8K screen, and
// none is drawn magnified past half that, a stretch that only a transient frame at an absurd zoom asks for.
constexpr int kMaxDrawerImageSide = 1 << 15;
constexpr double kMaxDrawnMagnification = 1 << 15;
} // namespace lumivex_detail

#endif // LUMIVEX_CACHEDDRAWER_P_H
