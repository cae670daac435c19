#ifndef LUMIVEX_NOISEKERNEL_P_H
#define LUMIVEX_NOISEKERNEL_P_H

// The pixel walk of GraphicsEffectGradientNoise::NoiseEffect, in a header so that the tests and the
// benchmark can run every kernel directly; the library picks one at run time.

#include <cstddef>
#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define LUMIVEX_NOISE_AVX2 1
#include <immintrin.h>
#define LUMIVEX_NOISE_TARGET_AVX2 __attribute__((target("avx2")))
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
inline int noiseRandom(std::uint32_t &state, int min, int max)
{
    state = state * 214013u + 2531011u;
    // Arithmetic shift spelled out: >> of a negative int is implementation-defined before C++20.
    const std::uint32_t shifted = (state >> 15) | ((state & 0x80000000u) != 0 ? 0xfffe0000u : 0u);
    const std::uint32_t v = state ^ shifted; // bit 31 is always clear
    if (max < min)
        return min;
    const std::int64_t range = std::int64_t(max) - std::int64_t(min) + 1;
    return int(std::int64_t(min) + std::int64_t(v) % range);
}

// Everything a visible pixel's channel needs depends on (alpha, channel) before the offset and on
// (alpha, clamped sum) after it, so both halves of the double arithmetic are tabulated once, from the
// very same expressions. Row 0 (alpha 0) is never used for a result and stays zero.
struct NoisePixelTables {
    // trunc(c / k + 0.5) with k = a / 255.0; up to 65025 when c > a (not a valid premultiplied pixel).
    // Two spare entries: a 32-bit gather of the last one reads past it.
    alignas(32) std::uint16_t unpremultiplied[256 * 256 + 2];
    // trunc(s * k), s in 0 .. 255. Four spare entries for the same reason.
    alignas(32) std::uint8_t premultiplied[256 * 256 + 4];
    // For an 8-bit mask of visible lanes: lane i takes the offsets of the visible lanes before it.
    alignas(32) std::int32_t compact[256][8];
    // Bit a set: at alpha a, some channel (unpremultiply) or some sum (premultiply) comes out of the
    // double steps differently from the rational forms below, so vector code checks those lanes.
    alignas(32) std::uint32_t unpremultiplyExceptions[8];
    alignas(32) std::uint32_t premultiplyExceptions[8];
    alignas(32) std::uint32_t anyExceptions[8];
};

// The double steps round c / k + 0.5 and s * k, so away from ties they agree with
// floor((510c + a) / 2a) and floor(s * a / 255). Those two are what vectors compute: the first as a
// float quotient (exact to 1/512, and a non-integer quotient stays 1/510 away from an integer), the
// second as a multiply by 0x8081 and a shift by 23. At a tie (an exact quotient, an exact product)
// the result depends on how a / 255.0 rounded; these tell which alphas have a tie that does not match.
inline bool noiseUnpremultiplyIsRational(const NoisePixelTables &t, int a)
{
    for (int c = 0; c < 256; ++c) {
        if (int(float(510 * c + a) / float(2 * a)) != t.unpremultiplied[a * 256 + c])
            return false;
    }
    return true;
}

inline bool noisePremultiplyIsRational(const NoisePixelTables &t, int a)
{
    for (int s = 0; s < 256; ++s) {
        if (int((std::uint32_t(s * a) * 0x8081u) >> 23) != t.premultiplied[a * 256 + s])
            return false;
    }
    return true;
}

inline void fillNoisePixelTables(NoisePixelTables &t)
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
            t.compact[mask][lane] = shown != 0 ? before : 0;
            before += shown;
        }
    }
    for (int a = 1; a < 256; ++a) {
        if (!noiseUnpremultiplyIsRational(t, a))
            t.unpremultiplyExceptions[a >> 5] |= 1u << (a & 31);
        if (!noisePremultiplyIsRational(t, a))
            t.premultiplyExceptions[a >> 5] |= 1u << (a & 31);
    }
    for (int word = 0; word < 8; ++word)
        t.anyExceptions[word] = t.unpremultiplyExceptions[word] | t.premultiplyExceptions[word];
}

// 200 KiB: in static storage (zero from the start, so row 0 needs no fill), never on a stack.
inline const NoisePixelTables &noisePixelTables()
{
    static NoisePixelTables tables;
    static const bool filled = (fillNoisePixelTables(tables), true);
    (void)filled;
    return tables;
}

inline int clampChannel(int s)
{
    s = s < 0 ? 0 : s;
    return s > 255 ? 255 : s;
}

// One visible pixel with the offsets o[0..2] for red, green and blue. The sums cannot overflow: the
// un-premultiplied value is at most 65025 and a table entry at most 2^30 either way.
inline std::uint32_t noisePixel(std::uint32_t p, const std::int32_t *o, const NoisePixelTables &t)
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

// Branch-free per pixel: a hidden pixel computes a result it throws away and leaves the cursor where
// it is, so images with scattered transparency cost no mispredictions.
inline void noiseRowsPortable(const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state,
                              int cursor)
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

#if LUMIVEX_NOISE_AVX2
// Offsets as the visible pixels of one run of the cursor meet them: pixel q of a run that starts at
// entry r + 3q. Eight spare entries per run so a full vector load never leaves its row.
struct NoiseRuns {
    static constexpr int kLength = kNoiseTableSize / 3 + 8;
    alignas(32) std::int32_t red[3][kLength];
    alignas(32) std::int32_t green[3][kLength];
    alignas(32) std::int32_t blue[3][kLength];
    // The same offsets split into what saturating byte arithmetic adds and subtracts, in pixel layout.
    alignas(32) std::int32_t add[3][kLength];
    alignas(32) std::int32_t sub[3][kLength];
};

inline void fillNoiseRuns(NoiseRuns &runs, const std::int32_t *table)
{
    for (int r = 0; r < 3; ++r) {
        for (int q = 0; q < NoiseRuns::kLength; ++q) {
            const int at = r + 3 * q;
            const bool inside = at + 2 < kNoiseTableSize;
            const int o[3] = { inside ? table[at] : 0, inside ? table[at + 1] : 0, inside ? table[at + 2] : 0 };
            runs.red[r][q] = o[0];
            runs.green[r][q] = o[1];
            runs.blue[r][q] = o[2];
            std::uint32_t add = 0;
            std::uint32_t sub = 0;
            for (int c = 0; c < 3; ++c) {
                add = (add << 8) | std::uint32_t(clampChannel(o[c]));
                sub = (sub << 8) | std::uint32_t(clampChannel(-o[c]));
            }
            runs.add[r][q] = std::int32_t(add);
            runs.sub[r][q] = std::int32_t(sub);
        }
    }
}

LUMIVEX_NOISE_TARGET_AVX2 inline __m256i noiseOffsetsAvx2(const std::int32_t *run, int q, __m256i lanes)
{
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(run + q)), lanes);
}

// One channel of eight pixels by the rational forms. `pair` holds the channel in the low and the alpha
// in the high 16 bits of each lane, so one multiply-add gives 510c + a; `alpha` and `twiceAlpha` are
// at least 1 and 2 in every lane, so no lane divides by zero.
struct NoiseChannelAvx2 {
    __m256i value;
    __m256i quotientTie;
    __m256i product;
};

LUMIVEX_NOISE_TARGET_AVX2 inline NoiseChannelAvx2 noiseChannelAvx2(__m256i pair, __m256i alpha, __m256 twiceAlpha,
                                                                   __m256i offsets)
{
    const __m256i numerator = _mm256_madd_epi16(pair, _mm256_set1_epi32(510 | (1 << 16)));
    const __m256 quotient = _mm256_div_ps(_mm256_cvtepi32_ps(numerator), twiceAlpha);
    const __m256i u = _mm256_cvttps_epi32(quotient);
    // A float quotient is a whole number exactly at a tie: any other stays 1/510 away from one.
    const __m256i quotientTie =
        _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(u), quotient, _CMP_EQ_OQ));
    const __m256i s =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(u, offsets), _mm256_setzero_si256()), _mm256_set1_epi32(0xff));
    // s * alpha fits 16 bits and the upper half of every lane is zero, so 16-bit multiplies do.
    const __m256i product = _mm256_mullo_epi16(s, alpha);
    return { _mm256_srli_epi32(_mm256_mulhi_epu16(product, _mm256_set1_epi32(0x8081)), 7), quotientTie, product };
}

// Lanes where the channel sits on a tie of a step whose alpha is in the matching exception set.
LUMIVEX_NOISE_TARGET_AVX2 inline __m256i noiseTiesAvx2(const NoiseChannelAvx2 &c, __m256i checkUnpremultiply,
                                                       __m256i checkPremultiply)
{
    const __m256i productTie =
        _mm256_cmpeq_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c.value, 8), c.value), c.product);
    return _mm256_or_si256(_mm256_and_si256(c.quotientTie, checkUnpremultiply),
                           _mm256_and_si256(productTie, checkPremultiply));
}

// All-ones in the lanes whose alpha is in the 256-bit set.
LUMIVEX_NOISE_TARGET_AVX2 inline __m256i noiseAlphaInSet(const std::uint32_t *set, __m256i alpha)
{
    const __m256i word =
        _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i *>(set)), _mm256_srli_epi32(alpha, 5));
    const __m256i bit = _mm256_srlv_epi32(word, _mm256_and_si256(alpha, _mm256_set1_epi32(31)));
    return _mm256_cmpeq_epi32(_mm256_and_si256(bit, _mm256_set1_epi32(1)), _mm256_set1_epi32(1));
}

LUMIVEX_NOISE_TARGET_AVX2 inline bool noiseAllOpaqueAvx2(__m256i px)
{
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(px, alphaMask), alphaMask)) == -1;
}

// Eight pixels at a time while the cursor's run lasts for all visible pixels of the block. Opaque
// pixels (k = 1.0 exactly) reduce to a saturating byte add. Other alphas use the rational forms; the
// rare lanes where those may differ from the double steps are redone from the tables.
LUMIVEX_NOISE_TARGET_AVX2 inline void noiseRowsAvx2(const NoiseImage &image, const std::int32_t *table, int n,
                                                    std::uint32_t &state, int cursor)
{
    if (n != kNoiseTableSize) {
        noiseRowsPortable(image, table, n, state, cursor);
        return;
    }
    const NoisePixelTables &t = noisePixelTables();
    NoiseRuns runs;
    fillNoiseRuns(runs, table);
    const int last = n - 3;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    // Per pixel (channel, 0, alpha, 0) as bytes; -1 clears the byte.
    const __m256i pairRed = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1, 2, -1, 3, -1,
                                             6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
    const __m256i pairGreen = _mm256_setr_epi8(1, -1, 3, -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1, 1, -1, 3,
                                               -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1);
    const __m256i pairBlue = _mm256_setr_epi8(0, -1, 3, -1, 4, -1, 7, -1, 8, -1, 11, -1, 12, -1, 15, -1, 0, -1, 3, -1,
                                              4, -1, 7, -1, 8, -1, 11, -1, 12, -1, 15, -1);

    // One pixel exactly as the portable walk does it; true when the cursor ran out and was redrawn.
    auto scalar = [&](std::uint32_t &p) {
        if ((p >> 24) == 0)
            return false;
        p = noisePixel(p, table + cursor, t);
        cursor += 3;
        if (cursor <= last)
            return false;
        cursor = noiseRandom(state, 0, last);
        return true;
    };

    for (int y = 0; y < image.height; ++y) {
        std::uint32_t *row = image.row(y);
        int x = 0;
        while (x + 8 <= image.width) {
            __m256i *at = reinterpret_cast<__m256i *>(row + x);
            __m256i px = _mm256_loadu_si256(at);
            const int remaining = (last - cursor) / 3 + 1;
            const int r = cursor % 3;
            const int q = cursor / 3;
            if (remaining >= 8 && noiseAllOpaqueAvx2(px)) {
                // The common case of an opaque item: straight through the run, no lane shuffling.
                const std::int32_t *add = runs.add[r] + q;
                const std::int32_t *sub = runs.sub[r] + q;
                int done = 0;
                do {
                    const __m256i plus = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(add + done));
                    const __m256i minus = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sub + done));
                    _mm256_storeu_si256(at, _mm256_subs_epu8(_mm256_adds_epu8(px, plus), minus));
                    done += 8;
                    x += 8;
                    if (x + 8 > image.width || remaining - done < 8)
                        break;
                    at = reinterpret_cast<__m256i *>(row + x);
                    px = _mm256_loadu_si256(at);
                } while (noiseAllOpaqueAvx2(px));
                cursor += 3 * done;
                if (cursor > last)
                    cursor = noiseRandom(state, 0, last);
                continue;
            }
            const __m256i alpha = _mm256_srli_epi32(px, 24);
            const __m256i hiddenLanes = _mm256_cmpeq_epi32(alpha, zero);
            const unsigned hidden = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(hiddenLanes)));
            if (hidden == 0xff) {
                x += 8;
                continue;
            }
            const unsigned visible = ~hidden & 0xffu;
            const int count = __builtin_popcount(visible);
            if (remaining < count) {
                // The run ends inside this block: finish it pixel by pixel and go on from the pixel
                // after the redraw, which need not be a multiple of 8.
                while (!scalar(row[x++])) {
                }
                continue;
            }
            const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.compact[visible]));
            const unsigned opaque =
                unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, byteMask))));
            unsigned redo = 0;
            __m256i out;
            if ((opaque | hidden) == 0xff) {
                const __m256i add = noiseOffsetsAvx2(runs.add[r], q, lanes);
                const __m256i sub = noiseOffsetsAvx2(runs.sub[r], q, lanes);
                out = _mm256_subs_epu8(_mm256_adds_epu8(px, add), sub);
            } else {
                const __m256i a = _mm256_max_epi32(alpha, one);
                const __m256i twice = _mm256_add_epi32(a, a);
                const __m256 twiceF = _mm256_cvtepi32_ps(twice);
                const NoiseChannelAvx2 red = noiseChannelAvx2(_mm256_shuffle_epi8(px, pairRed), a, twiceF,
                                                              noiseOffsetsAvx2(runs.red[r], q, lanes));
                const NoiseChannelAvx2 green = noiseChannelAvx2(_mm256_shuffle_epi8(px, pairGreen), a, twiceF,
                                                                noiseOffsetsAvx2(runs.green[r], q, lanes));
                const NoiseChannelAvx2 blue = noiseChannelAvx2(_mm256_shuffle_epi8(px, pairBlue), a, twiceF,
                                                               noiseOffsetsAvx2(runs.blue[r], q, lanes));
                out = _mm256_or_si256(
                    _mm256_or_si256(_mm256_and_si256(px, alphaMask), _mm256_slli_epi32(red.value, 16)),
                    _mm256_or_si256(_mm256_slli_epi32(green.value, 8), blue.value));
                const __m256i checkU = noiseAlphaInSet(t.unpremultiplyExceptions, alpha);
                const __m256i checkP = noiseAlphaInSet(t.premultiplyExceptions, alpha);
                const __m256i ties =
                    _mm256_or_si256(_mm256_or_si256(noiseTiesAvx2(red, checkU, checkP), noiseTiesAvx2(green, checkU, checkP)),
                                    noiseTiesAvx2(blue, checkU, checkP));
                redo = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(ties))) & visible;
            }
            _mm256_storeu_si256(at, _mm256_blendv_epi8(out, px, hiddenLanes));
            if (redo != 0) {
                alignas(32) std::uint32_t original[8];
                _mm256_store_si256(reinterpret_cast<__m256i *>(original), px);
                for (; redo != 0; redo &= redo - 1) {
                    const int lane = __builtin_ctz(redo);
                    row[x + lane] = noisePixel(original[lane], table + cursor + 3 * t.compact[visible][lane], t);
                }
            }
            cursor += 3 * count;
            if (cursor > last)
                cursor = noiseRandom(state, 0, last);
            x += 8;
        }
        for (; x < image.width; ++x)
            scalar(row[x]);
    }
}
#endif

enum class NoiseKernel { Portable, Avx2 };

inline bool noiseKernelAvailable(NoiseKernel kernel)
{
    if (kernel == NoiseKernel::Portable)
        return true;
#if LUMIVEX_NOISE_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

inline NoiseKernel bestNoiseKernel()
{
    static const NoiseKernel best =
        noiseKernelAvailable(NoiseKernel::Avx2) ? NoiseKernel::Avx2 : NoiseKernel::Portable;
    return best;
}

// One whole pass from the seed. The cursor's first draw happens before the size is looked at, so an
// empty image still advances the generator once. An unavailable kernel falls back to the portable one.
inline void applyNoiseKernel(NoiseKernel kernel, const NoiseImage &image, const std::int32_t *table, int n,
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

#endif // LUMIVEX_NOISEKERNEL_P_H
