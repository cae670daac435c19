#ifndef LUMIVEX_NOISEKERNEL_P_H
#define LUMIVEX_NOISEKERNEL_P_H

// The pixel walk of GraphicsEffectGradientNoise::NoiseEffect. Declared here so that the tests and the
// benchmark run each kernel of the library's own build (NoiseKernel.cpp, NoiseKernel_avx2.cpp) directly;
// the library picks one at run time.

#include <cstddef>
#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define LUMIVEX_NOISE_AVX2 1
#else
#define LUMIVEX_NOISE_AVX2 0
#endif

namespace lumivex_detail
{
constexpr std::uint32_t kNoiseSeed = 1231434;
constexpr int kNoiseTableSize = 768;

// One generator step. Unsigned, so the wrap-around is defined; the result is what the signed 32-bit
// recurrence with an arithmetic shift gives. Any min <= max works (the range is taken in 64 bits);
// max < min yields min, after the step.
int noiseRandom(std::uint32_t &state, int min, int max);

// Everything a visible pixel's channel needs depends on (alpha, channel) before the offset and on
// (alpha, clamped sum) after it, so both halves of the double arithmetic are tabulated once, from the
// very same expressions. Row 0 (alpha 0) is never used for a result and stays zero.
struct NoisePixelTables {
    // trunc(c / k + 0.5) with k = a / 255.0; up to 65025 when c > a (not a valid premultiplied pixel).
    // Two spare entries: a 32-bit gather of the last one reads past it.
    alignas(32) std::uint16_t unpremultiplied[256 * 256 + 2];
    // trunc(s * k), s in 0 .. 255. Four spare entries for the same reason.
    alignas(32) std::uint8_t premultiplied[256 * 256 + 4];
    // For an 8-bit mask of visible lanes: lane i takes the index of its own pixel among the visible
    // ones (spreading a packed vector back out), and entry j is the lane of the j-th visible one
    // (packing them together).
    alignas(32) std::int32_t spread[256][8];
    alignas(32) std::int32_t pack[256][8];
    // Bit a set: at alpha a, some channel (unpremultiply) or some sum (premultiply) comes out of the
    // double steps differently from the rational forms the vector code uses, so it redoes those pixels.
    alignas(32) std::uint32_t exceptions[8];
};

// 200 KiB, filled on first use, in static storage (never on a stack).
const NoisePixelTables &noisePixelTables();

// Internal linkage on purpose: the AVX2 unit is compiled for another instruction set, and a shared
// out-of-line copy of these could end up running on a machine without it.
static inline int clampChannel(int s)
{
    s = s < 0 ? 0 : s;
    return s > 255 ? 255 : s;
}

// One visible pixel with the offsets o[0..2] for red, green and blue. The sums cannot overflow: the
// un-premultiplied value is at most 65025 and a table entry at most 2^30 either way.
static inline std::uint32_t noisePixel(std::uint32_t p, const std::int32_t *o, const NoisePixelTables &t)
{
    const std::uint32_t row = (p >> 24) << 8;
    const std::uint32_t r = t.premultiplied[row + clampChannel(t.unpremultiplied[row + ((p >> 16) & 0xff)] + o[0])];
    const std::uint32_t g = t.premultiplied[row + clampChannel(t.unpremultiplied[row + ((p >> 8) & 0xff)] + o[1])];
    const std::uint32_t b = t.premultiplied[row + clampChannel(t.unpremultiplied[row + (p & 0xff)] + o[2])];
    return (p & 0xff000000u) | (r << 16) | (g << 8) | b;
}

struct NoiseImage {
    std::uint8_t *bits;
    int width;
    int height;
    std::ptrdiff_t bytesPerLine;

    std::uint32_t *row(int y) const { return reinterpret_cast<std::uint32_t *>(bits + y * bytesPerLine); }
};

// The walk over every row from a cursor position, in the two implementations.
void noiseRowsPortable(const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state, int cursor);
#if LUMIVEX_NOISE_AVX2
// Only to be called where the processor has AVX2.
void noiseRowsAvx2(const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state, int cursor);
#endif

enum class NoiseKernel { Portable, Avx2 };

bool noiseKernelAvailable(NoiseKernel kernel);
NoiseKernel bestNoiseKernel();

// One whole pass from the seed. The cursor's first draw happens before the size is looked at, so an
// empty image still advances the generator once. An unavailable kernel falls back to the portable one.
void applyNoiseKernel(NoiseKernel kernel, const NoiseImage &image, const std::int32_t *table, int n,
                      std::uint32_t &state);
} // namespace lumivex_detail

#endif // LUMIVEX_NOISEKERNEL_P_H
