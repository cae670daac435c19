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
    // A 32-bit division where the range allows it: the same remainder, several times cheaper.
    const std::int64_t rest = range <= 0xffffffff ? std::int64_t(v % std::uint32_t(range)) : std::int64_t(v) % range;
    return int(std::int64_t(min) + rest);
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
    // For an 8-bit mask of visible lanes: lane i takes the index of its own pixel among the visible
    // ones (spreading a packed vector back out), and entry j is the lane of the j-th visible one
    // (packing them together).
    alignas(32) std::int32_t spread[256][8];
    alignas(32) std::int32_t pack[256][8];
    // Bit a set: at alpha a, some channel (unpremultiply) or some sum (premultiply) comes out of the
    // double steps differently from the rational forms below, so vector code redoes those pixels.
    alignas(32) std::uint32_t exceptions[8];
};

// The double steps round c / k + 0.5 and s * k, so away from ties they agree with
// floor((510c + a) / 2a) and floor(s * a / 255). Those two are what vectors compute: the first as a
// float quotient (exact to 1/512, and a non-integer quotient stays 1/510 away from an integer), the
// second as a multiply by 0x8081 and a shift by 23. At a tie (an exact quotient, an exact product)
// the result depends on how a / 255.0 rounded; these tell which alphas have one that does not match
// (23 of the 255: a float quotient and an integer product are tested here exactly as vectors do them).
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
            t.spread[mask][lane] = shown != 0 ? before : 0;
            if (shown != 0)
                t.pack[mask][before] = lane;
            before += shown;
        }
    }
    for (int a = 1; a < 256; ++a) {
        if (!noiseUnpremultiplyIsRational(t, a) || !noisePremultiplyIsRational(t, a))
            t.exceptions[a >> 5] |= 1u << (a & 31);
    }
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
inline void noiseRowsPortable(
    const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state, int cursor)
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
#define LUMIVEX_NOISE_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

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

// The walk goes through a row a chunk at a time; a chunk with hidden pixels has its visible ones packed
// into `pixels` first, so that every vector does eight pixels' worth of work.
constexpr int kNoiseChunk = 512;

struct NoiseChunk {
    alignas(32) std::uint32_t pixels[kNoiseChunk + 8] = {};
    std::uint8_t visible[kNoiseChunk / 8] = {};
    // Pixels whose alpha is in the exception set, to be redone from the tables once their span is
    // through: where each sits, the table offset of its walk position, and its value before.
    int redoCount = 0;
    alignas(32) std::int32_t redoAt[kNoiseChunk + 8] = {};
    alignas(32) std::int32_t redoOffset[kNoiseChunk + 8] = {};
    alignas(32) std::uint32_t redoOriginal[kNoiseChunk + 8] = {};
};

// One channel of eight visible pixels by the rational forms. `pair` holds the channel in the low and
// the alpha in the high 16 bits of each lane, so one multiply-add gives 510c + a.
LUMIVEX_NOISE_INLINE_AVX2 __m256i noiseChannelAvx2(__m256i pair, __m256i alpha, __m256 twiceAlpha, __m256i offsets)
{
    const __m256i numerator = _mm256_madd_epi16(pair, _mm256_set1_epi32(510 | (1 << 16)));
    const __m256i u = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(numerator), twiceAlpha));
    const __m256i s = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_add_epi32(u, offsets), _mm256_setzero_si256()), _mm256_set1_epi32(0xff));
    // s * alpha fits 16 bits and the upper half of every lane is zero, so 16-bit multiplies do.
    const __m256i product = _mm256_mullo_epi16(s, alpha);
    return _mm256_srli_epi32(_mm256_mulhi_epu16(product, _mm256_set1_epi32(0x8081)), 7);
}

template <bool Partial> LUMIVEX_NOISE_INLINE_AVX2 void noiseStoreAvx2(int *at, __m256i active, __m256i value)
{
    if (Partial)
        _mm256_maskstore_epi32(at, active, value);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), value);
}

// Eight pixels base[index ..] that meet the offsets of run r from entry q on, the first at `cursor`.
// Opaque pixels (k = 1.0 exactly) reduce to a saturating byte add. Other alphas use the rational
// forms; lanes whose alpha is an exception are noted for a redo. With CheckHidden, a vector with a
// hidden pixel is left alone and false returned; without, every lane must be visible.
//
// A partial vector does only its first `lanes` pixels (1 .. 7) and touches no memory past them: the
// lanes after are loaded as zeros (alpha 1 for the arithmetic) and neither stored nor redone.
template <bool CheckHidden, bool Partial>
LUMIVEX_NOISE_INLINE_AVX2 bool noiseVectorAvx2(std::uint32_t *base, int index, int lanes, const NoiseRuns &runs, int r,
    int q, int cursor, const NoisePixelTables &t, NoiseChunk &chunk)
{
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i active = Partial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), iota) : _mm256_set1_epi32(-1);
    auto *at = reinterpret_cast<int *>(base + index);
    const __m256i px
        = Partial ? _mm256_maskload_epi32(at, active) : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    const __m256i opaque = _mm256_cmpeq_epi32(_mm256_and_si256(px, alphaMask), alphaMask);
    if (_mm256_movemask_epi8(
            Partial ? _mm256_or_si256(opaque, _mm256_xor_si256(active, _mm256_set1_epi32(-1))) : opaque)
        == -1) {
        const __m256i plus = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(runs.add[r] + q));
        const __m256i minus = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(runs.sub[r] + q));
        noiseStoreAvx2<Partial>(at, active, _mm256_subs_epu8(_mm256_adds_epu8(px, plus), minus));
        return true;
    }
    const __m256i hidden = _mm256_cmpeq_epi32(_mm256_and_si256(px, alphaMask), _mm256_setzero_si256());
    if (CheckHidden && _mm256_movemask_epi8(_mm256_and_si256(hidden, active)) != 0)
        return false;
    const __m256i alpha
        = Partial ? _mm256_max_epi32(_mm256_srli_epi32(px, 24), _mm256_set1_epi32(1)) : _mm256_srli_epi32(px, 24);
    // Per pixel (channel, 0, alpha, 0) as bytes; -1 clears the byte.
    const __m256i pairRed = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1, 2, -1, 3, -1,
        6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
    const __m256i pairGreen = _mm256_setr_epi8(1, -1, 3, -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1, 1, -1, 3, -1,
        5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15, -1);
    const __m256i pairBlue = _mm256_setr_epi8(0, -1, 3, -1, 4, -1, 7, -1, 8, -1, 11, -1, 12, -1, 15, -1, 0, -1, 3, -1,
        4, -1, 7, -1, 8, -1, 11, -1, 12, -1, 15, -1);
    const __m256 twice = _mm256_cvtepi32_ps(_mm256_add_epi32(alpha, alpha));
    const __m256i red = noiseChannelAvx2(_mm256_shuffle_epi8(px, pairRed), alpha, twice,
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(runs.red[r] + q)));
    const __m256i green = noiseChannelAvx2(_mm256_shuffle_epi8(px, pairGreen), alpha, twice,
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(runs.green[r] + q)));
    const __m256i blue = noiseChannelAvx2(_mm256_shuffle_epi8(px, pairBlue), alpha, twice,
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(runs.blue[r] + q)));
    noiseStoreAvx2<Partial>(at, active,
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(px, alphaMask), _mm256_slli_epi32(red, 16)),
            _mm256_or_si256(_mm256_slli_epi32(green, 8), blue)));

    // The exception lanes, packed onto the end of the redo list without a branch.
    const __m256i word = _mm256_permutevar8x32_epi32(
        _mm256_load_si256(reinterpret_cast<const __m256i *>(t.exceptions)), _mm256_srli_epi32(alpha, 5));
    const __m256i bit = _mm256_srlv_epi32(word, _mm256_and_si256(alpha, _mm256_set1_epi32(31)));
    const __m256i redoLanes = _mm256_slli_epi32(bit, 31);
    const unsigned redo = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(redoLanes, active))));
    const __m256i pack = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.pack[redo]));
    const int n = chunk.redoCount;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(chunk.redoOriginal + n), _mm256_permutevar8x32_epi32(px, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(chunk.redoAt + n),
        _mm256_permutevar8x32_epi32(_mm256_add_epi32(_mm256_set1_epi32(index), iota), pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(chunk.redoOffset + n),
        _mm256_permutevar8x32_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(cursor), _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21)), pack));
    chunk.redoCount = n + __builtin_popcount(redo);
    return true;
}

// The walk over base[begin .. end), at most one chunk. InPlace: the pixels are a row's, and the walk
// stops at the first vector with a hidden one; otherwise all are visible. Returns where it stopped.
template <bool InPlace>
LUMIVEX_NOISE_TARGET_AVX2 inline int noiseSpanAvx2(std::uint32_t *base, int begin, int end, const NoiseRuns &runs,
    const std::int32_t *table, int last, std::uint32_t &state, int &cursor, NoiseChunk &chunk)
{
    const NoisePixelTables &t = noisePixelTables();
    chunk.redoCount = 0;
    int i = begin;
    bool stopped = false;
    while (i < end && !stopped) {
        // Pixels left before the cursor runs out; none of them redraws it.
        const int remaining = (last - cursor) / 3 + 1;
        const int r = cursor % 3;
        const int q = cursor / 3;
        const int span = remaining < end - i ? remaining : end - i;
        int j = 0;
        for (; j + 8 <= span; j += 8) {
            if (!noiseVectorAvx2<InPlace, false>(base, i + j, 8, runs, r, q + j, cursor + 3 * j, t, chunk)) {
                stopped = true;
                break;
            }
        }
        if (!stopped && j < span) {
            if (noiseVectorAvx2<InPlace, true>(base, i + j, span - j, runs, r, q + j, cursor + 3 * j, t, chunk))
                j = span;
            else
                stopped = true;
        }
        cursor += 3 * j;
        i += j;
        if (cursor > last)
            cursor = noiseRandom(state, 0, last);
    }
    for (int k = 0; k < chunk.redoCount; ++k)
        base[chunk.redoAt[k]] = noisePixel(chunk.redoOriginal[k], table + chunk.redoOffset[k], t);
    return i;
}

// row[x .. end), at most one chunk, that has hidden pixels: the visible ones are packed, walked and
// spread back. Returns how many were hidden.
LUMIVEX_NOISE_TARGET_AVX2 inline int noisePackedAvx2(std::uint32_t *row, int x, int end, const NoiseRuns &runs,
    const std::int32_t *table, int last, std::uint32_t &state, int &cursor, NoiseChunk &chunk)
{
    const NoisePixelTables &t = noisePixelTables();
    const __m256i zero = _mm256_setzero_si256();
    const int full = x + ((end - x) & ~7);
    int count = 0;
    for (int b = x; b < full; b += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + b));
        const unsigned hidden
            = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_srli_epi32(px, 24), zero))));
        const unsigned visible = ~hidden & 0xffu;
        chunk.visible[(b - x) >> 3] = std::uint8_t(visible);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(chunk.pixels + count),
            _mm256_permutevar8x32_epi32(px, _mm256_load_si256(reinterpret_cast<const __m256i *>(t.pack[visible]))));
        count += __builtin_popcount(visible);
    }
    for (int b = full; b < end; ++b) {
        if ((row[b] >> 24) != 0)
            chunk.pixels[count++] = row[b];
    }
    noiseSpanAvx2<false>(chunk.pixels, 0, count, runs, table, last, state, cursor, chunk);
    int k = 0;
    for (int b = x; b < full; b += 8) {
        const unsigned visible = chunk.visible[(b - x) >> 3];
        __m256i *at = reinterpret_cast<__m256i *>(row + b);
        const __m256i px = _mm256_loadu_si256(at);
        const __m256i spread
            = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(chunk.pixels + k)),
                _mm256_load_si256(reinterpret_cast<const __m256i *>(t.spread[visible])));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(spread, px, _mm256_cmpeq_epi32(_mm256_srli_epi32(px, 24), zero)));
        k += __builtin_popcount(visible);
    }
    for (int b = full; b < end; ++b) {
        if ((row[b] >> 24) != 0)
            row[b] = chunk.pixels[k++];
    }
    return (end - x) - count;
}

// A chunk is first walked in place; where that meets a hidden pixel, the rest of the chunk is packed.
// Once a chunk had many hidden pixels the next is packed straight away.
LUMIVEX_NOISE_TARGET_AVX2 inline void noiseRowsAvx2(
    const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state, int cursor)
{
    if (n != kNoiseTableSize) {
        noiseRowsPortable(image, table, n, state, cursor);
        return;
    }
    NoiseRuns runs;
    fillNoiseRuns(runs, table);
    NoiseChunk chunk;
    const int last = n - 3;
    bool packNext = false;
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t *row = image.row(y);
        int x = 0;
        while (x < image.width) {
            const int end = image.width - x > kNoiseChunk ? x + kNoiseChunk : image.width;
            if (!packNext) {
                x = noiseSpanAvx2<true>(row, x, end, runs, table, last, state, cursor, chunk);
                if (x == end)
                    continue;
            }
            const int hidden = noisePackedAvx2(row, x, end, runs, table, last, state, cursor, chunk);
            packNext = hidden * 8 >= end - x;
            x = end;
        }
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
    static const NoiseKernel best = noiseKernelAvailable(NoiseKernel::Avx2) ? NoiseKernel::Avx2 : NoiseKernel::Portable;
    return best;
}

// One whole pass from the seed. The cursor's first draw happens before the size is looked at, so an
// empty image still advances the generator once. An unavailable kernel falls back to the portable one.
inline void applyNoiseKernel(
    NoiseKernel kernel, const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state)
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
