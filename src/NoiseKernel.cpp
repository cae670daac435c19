#include "NoiseKernel_p.h"

namespace lumivex_detail
{
int noiseRandom(std::uint32_t &state, int min, int max)
{
    state = state * 214013u + 2531011u;
    // Arithmetic shift spelled out: >> of a negative int is implementation-defined before C++20.
    const std::uint32_t shifted = (state >> 15) | ((state & 0x80000000u) != 0 ? 0xfffe0000u : 0u);
    const std::uint32_t v = state ^ shifted; // bit 31 is always clear
    if (max < min)
        return min;
    const std::int64_t range = std::int64_t(max) - std::int64_t(min) + 1;
    // A 32-bit division where the range allows it: the same remainder, several times cheaper.
    const std::int64_t rest = range <= 0xffffffff ? std::int64_t(v % std::uint32_t(range)) : std::int64_t(v) % range;
    return int(std::int64_t(min) + rest);
}

namespace
{
// The double steps round c / k + 0.5 and s * k, so away from ties they agree with
// floor((510c + a) / 2a) and floor(s * a / 255). Those two are what vectors compute: the first as a
// float quotient (exact to 1/512, and a non-integer quotient stays 1/510 away from an integer), the
// second as a multiply by 0x8081 and a shift by 23. At a tie (an exact quotient, an exact product)
// the result depends on how a / 255.0 rounded; these tell which alphas have one that does not match
// (23 of the 255: a float quotient and an integer product are tested here exactly as vectors do them).
bool unpremultiplyIsRational(const NoisePixelTables &t, int a)
{
    for (int c = 0; c < 256; ++c) {
        if (int(float(510 * c + a) / float(2 * a)) != t.unpremultiplied[a * 256 + c])
            return false;
    }
    return true;
}

bool premultiplyIsRational(const NoisePixelTables &t, int a)
{
    for (int s = 0; s < 256; ++s) {
        if (int((std::uint32_t(s * a) * 0x8081u) >> 23) != t.premultiplied[a * 256 + s])
            return false;
    }
    return true;
}

void fillNoisePixelTables(NoisePixelTables &t)
{
    for (int a = 1; a < 256; ++a) {
        const double k = a / 255.0;
        for (int c = 0; c < 256; ++c) {
            t.unpremultiplied[a * 256 + c] = std::uint16_t(int(c / k + 0.5));
            t.premultiplied[a * 256 + c] = std::uint8_t(int(c * k));
        }
    }
    for (int mask = 0; mask < 256; ++mask) {
        int before = 0;
        for (int lane = 0; lane < 8; ++lane) {
            const int shown = (mask >> lane) & 1;
            t.spread[mask][lane] = shown != 0 ? before : 0;
            if (shown != 0)
                t.pack[mask][before] = lane;
            before += shown;
        }
    }
    for (int a = 1; a < 256; ++a) {
        if (!unpremultiplyIsRational(t, a) || !premultiplyIsRational(t, a))
            t.exceptions[a >> 5] |= 1u << (a & 31);
    }
}
} // namespace

const NoisePixelTables &noisePixelTables()
{
    // Zero from the start, so row 0 needs no fill.
    static NoisePixelTables tables;
    static const bool filled = (fillNoisePixelTables(tables), true);
    (void)filled;
    return tables;
}

// Branch-free per pixel: a hidden pixel computes a result it throws away and leaves the cursor where
// it is, so images with scattered transparency cost no mispredictions.
void noiseRowsPortable(const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state, int cursor)
{
    const NoisePixelTables &t = noisePixelTables();
    const int last = n - 3;
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t *row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t shown = (p >> 24) != 0 ? 1u : 0u;
            const std::uint32_t keep = shown - 1u;
            row[x] = (noisePixel(p, table + cursor, t) & ~keep) | (p & keep);
            cursor += int(3 * shown);
            if (cursor > last)
                cursor = noiseRandom(state, 0, last);
        }
    }
}

bool noiseKernelAvailable(NoiseKernel kernel)
{
    if (kernel == NoiseKernel::Portable)
        return true;
#if LUMIVEX_NOISE_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

NoiseKernel bestNoiseKernel()
{
    static const NoiseKernel best = noiseKernelAvailable(NoiseKernel::Avx2) ? NoiseKernel::Avx2 : NoiseKernel::Portable;
    return best;
}

void applyNoiseKernel(NoiseKernel kernel, const NoiseImage &image, const std::int32_t *table, int n,
                      std::uint32_t &state)
{
    state = kNoiseSeed;
    const int cursor = noiseRandom(state, 0, n - 3);
    if (image.height <= 0 || image.bits == nullptr || n < 3)
        return;
#if LUMIVEX_NOISE_AVX2
    if (kernel == NoiseKernel::Avx2 && noiseKernelAvailable(kernel)) {
        noiseRowsAvx2(image, table, n, state, cursor);
        return;
    }
#else
    (void)kernel;
#endif
    noiseRowsPortable(image, table, n, state, cursor);
}
} // namespace lumivex_detail
