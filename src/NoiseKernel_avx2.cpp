// The AVX2 walk, compiled with -mavx2 for this file alone and only called where the processor has AVX2.
// Everything but the entry point has internal linkage, so no copy built for AVX2 can stand in for a
// function that another unit calls on a machine without it.

#include "NoiseKernel_p.h"

#if LUMIVEX_NOISE_AVX2
#ifndef __AVX2__
#error "NoiseKernel_avx2.cpp must be compiled with -mavx2"
#endif
#include <immintrin.h>

// The per-vector steps stay inlined into the loops, as the walk was tuned with them.
#define LUMIVEX_AVX2_INLINE __attribute__((always_inline)) inline

namespace lumivex_detail
{
namespace
{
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
LUMIVEX_AVX2_INLINE __m256i noiseChannelAvx2(__m256i pair, __m256i alpha, __m256 twiceAlpha, __m256i offsets)
{
    const __m256i numerator = _mm256_madd_epi16(pair, _mm256_set1_epi32(510 | (1 << 16)));
    const __m256i u = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(numerator), twiceAlpha));
    const __m256i s = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(u, offsets), _mm256_setzero_si256()),
                                       _mm256_set1_epi32(0xff));
    // s * alpha fits 16 bits and the upper half of every lane is zero, so 16-bit multiplies do.
    const __m256i product = _mm256_mullo_epi16(s, alpha);
    return _mm256_srli_epi32(_mm256_mulhi_epu16(product, _mm256_set1_epi32(0x8081)), 7);
}

template <bool Partial>
LUMIVEX_AVX2_INLINE void noiseStoreAvx2(int *at, __m256i active, __m256i value)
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
LUMIVEX_AVX2_INLINE bool noiseVectorAvx2(std::uint32_t *base, int index, int lanes, const NoiseRuns &runs, int r, int q,
                                         int cursor, const NoisePixelTables &t, NoiseChunk &chunk)
{
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i active = Partial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), iota) : _mm256_set1_epi32(-1);
    auto *at = reinterpret_cast<int *>(base + index);
    const __m256i px
        = Partial ? _mm256_maskload_epi32(at, active) : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    const __m256i opaque = _mm256_cmpeq_epi32(_mm256_and_si256(px, alphaMask), alphaMask);
    if (_mm256_movemask_epi8(Partial ? _mm256_or_si256(opaque, _mm256_xor_si256(active, _mm256_set1_epi32(-1)))
                                     : opaque)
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
    noiseStoreAvx2<Partial>(
        at, active,
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(px, alphaMask), _mm256_slli_epi32(red, 16)),
                        _mm256_or_si256(_mm256_slli_epi32(green, 8), blue)));

    // The exception lanes, packed onto the end of the redo list without a branch.
    const __m256i word = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i *>(t.exceptions)),
                                                     _mm256_srli_epi32(alpha, 5));
    const __m256i bit = _mm256_srlv_epi32(word, _mm256_and_si256(alpha, _mm256_set1_epi32(31)));
    const __m256i redoLanes = _mm256_slli_epi32(bit, 31);
    const unsigned redo = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(redoLanes, active))));
    const __m256i pack = _mm256_load_si256(reinterpret_cast<const __m256i *>(t.pack[redo]));
    const int n = chunk.redoCount;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(chunk.redoOriginal + n), _mm256_permutevar8x32_epi32(px, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(chunk.redoAt + n),
                        _mm256_permutevar8x32_epi32(_mm256_add_epi32(_mm256_set1_epi32(index), iota), pack));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(chunk.redoOffset + n),
        _mm256_permutevar8x32_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(cursor), _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21)), pack));
    chunk.redoCount = n + __builtin_popcount(redo);
    return true;
}

// The walk over base[begin .. end), at most one chunk. InPlace: the pixels are a row's, and the walk
// stops at the first vector with a hidden one; otherwise all are visible. Returns where it stopped.
template <bool InPlace>
int noiseSpanAvx2(std::uint32_t *base, int begin, int end, const NoiseRuns &runs, const std::int32_t *table, int last,
                  std::uint32_t &state, int &cursor, NoiseChunk &chunk)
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
int noisePackedAvx2(std::uint32_t *row, int x, int end, const NoiseRuns &runs, const std::int32_t *table, int last,
                    std::uint32_t &state, int &cursor, NoiseChunk &chunk)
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
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(chunk.pixels + count),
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

} // namespace

// A chunk is first walked in place; where that meets a hidden pixel, the rest of the chunk is packed.
// Once a chunk had many hidden pixels the next is packed straight away.

void noiseRowsAvx2(const NoiseImage &image, const std::int32_t *table, int n, std::uint32_t &state, int cursor)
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
} // namespace lumivex_detail
#endif
