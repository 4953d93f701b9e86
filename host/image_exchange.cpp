#include "host/image_exchange.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define VELMARK_RGB_SSSE3 1
#endif

#include "engine/effect_renderer.h"
#include "host/host_session.h"

namespace velmark {

namespace {

// Source-over of the target colour at coverage c (1..255) onto the pixel at
// p. Only the first min(planes, 4) planes take the colour; the transparency
// plane (wherever it lies) takes the new opacity; any other plane keeps its
// value.
inline void CompositeAt(uint8_t* p, int c, const PixelTarget& t) {
    const int colourPlanes = t.planes < 4 ? t.planes : 4;
    if (c == 255) {
        for (int k = 0; k < colourPlanes; ++k) p[k] = t.colour[k];
        if (t.alphaPlane != -1) p[t.alphaPlane] = 255;
        return;
    }
    const int a = t.alphaPlane != -1 ? p[t.alphaPlane] : 255;
    const int e = a + c - (a * c) / 255;  // never 0: e >= c > 0
    for (int k = 0; k < colourPlanes; ++k) {
        p[k] = static_cast<uint8_t>((((255 - c) * p[k] * a) / 255 + c * t.colour[k]) / e);
    }
    if (t.alphaPlane != -1) p[t.alphaPlane] = static_cast<uint8_t>(e);
}

inline uint8_t* PixelAddress(const PixelTarget& t, int32_t x, int32_t y) {
    return t.data + static_cast<ptrdiff_t>(x) * t.columnStride +
           static_cast<ptrdiff_t>(y) * t.rowStride;
}

PixelTarget MakeTarget(const FilterRecord& r) {
    PixelTarget t;
    t.width = r.inRect.right - r.inRect.left;
    t.height = r.inRect.bottom - r.inRect.top;
    t.rowStride = r.outRowBytes;
    t.columnStride = r.outColumnBytes;
    t.planes = r.planes;
    t.alphaPlane = r.inTransparencyMask != 0 ? r.inLayerPlanes : -1;
    std::memcpy(t.colour, r.foreColor, 4);
    t.data = static_cast<uint8_t*>(r.outData);
    return t;
}

// Index of the first non-zero byte in [from, to), or `to`.
inline int32_t NextNonZero(const uint8_t* row, int32_t from, int32_t to) {
    int32_t x = from;
    while (x < to && (x & 7) != 0) {
        if (row[x] != 0) return x;
        ++x;
    }
    while (x + 8 <= to) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word != 0) break;
        x += 8;
    }
    while (x < to && row[x] == 0) ++x;
    return x;
}

// Quotients n / e for 0 <= n < 65536 and 1 <= e <= 255 without a division:
// (n * kReciprocal[e]) >> 32 with kReciprocal[e] = ceil(2^32 / e). The
// error of the product is below n / 2^32 < 2^-16, less than the 1/e that
// separates n / e from the next whole number, so the quotient is exact.
// kReciprocal[0] is 0: a result divided by it is never stored.
struct Reciprocals {
    uint64_t value[256];
    constexpr Reciprocals() : value() {
        for (uint64_t e = 1; e < 256; ++e) value[e] = ((uint64_t{1} << 32) + e - 1) / e;
    }
};
constexpr Reciprocals kReciprocal;

// CompositeAt's blend for the usual layer, without a branch: at coverage
// 255 it also gives the colour at opacity 255. The division by the new
// opacity e is the exact reciprocal product (every numerator is at most
// 255 * 255: (255 - c) * 255 from the old colour plus c * 255 from the new
// one). c is 1..255.
inline void BlendRgba(uint8_t* p, uint32_t c, const uint8_t colour[4]) {
    const uint32_t a = p[3];
    const uint32_t e = a + c - (a * c) / 255;
    const uint64_t m = kReciprocal.value[e];
    const uint32_t keep = (255 - c) * a;
    for (int k = 0; k < 3; ++k) {
        const uint32_t n = (keep * p[k]) / 255 + c * colour[k];
        p[k] = static_cast<uint8_t>((n * m) >> 32);
    }
    p[3] = static_cast<uint8_t>(e);
}

#if defined(__SSE2__)
// BlendRgba on four neighbouring pixels at once, each lane a pixel, exactly
// the same integers:
//  - (a * c) / 255 for a * c <= 255 * 255 is (x + 1 + (x >> 8)) >> 8;
//  - ((255 - c) * a * p) / 255 (below 2^24) and n / e are truncated float
//    quotients: both operands are exact in a float, and the rounding error
//    of the quotient stays below the distance 1/255 (or 1/e) from a
//    quotient that is not whole to the next whole number. Both identities
//    were checked for every value that can occur.
// Lanes whose coverage is 0 keep their pixel.
class BlendRgba4 {
public:
    explicit BlendRgba4(const uint8_t colour[4])
        : red_(_mm_set1_epi32(colour[0])), green_(_mm_set1_epi32(colour[1])), blue_(_mm_set1_epi32(colour[2])),
          colourPlanes_(_mm_set1_epi32(colour[0] | colour[1] << 8 | colour[2] << 16)),
          colour16_(_mm_setr_epi16(colour[0], colour[1], colour[2], 255, colour[0], colour[1], colour[2], 255)) {}

    // Four coverage bytes (already clipped by the selection).
    __attribute__((always_inline)) void Blend(uint8_t* p, int32_t coverageBytes) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(coverageBytes), zero), zero);
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i untouched = _mm_cmpeq_epi32(c, zero);
        const __m128i alpha = _mm_srli_epi32(px, 24);
        const int opacity = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, byte));
        if (opacity == 0xFFFF) {
            // Opaque pixels: a = e = 255, and each plane is ((255 - c) *
            // old + c * colour) / 255, a numerator of at most 255 * 255,
            // whose quotient by 255 is (n + 1 + (n >> 8)) >> 8 (checked for
            // every such n); the transparency plane, old 255 and colour 255,
            // stays 255, and a pixel of coverage 0 keeps its planes. Two
            // pixels to a vector of sixteen-bit planes.
            const __m128i cb = _mm_cvtsi32_si128(coverageBytes);
            const __m128i c2 = _mm_unpacklo_epi8(cb, cb);
            const __m128i c4 = _mm_unpacklo_epi16(c2, c2);  // each pixel's coverage in its four planes
            const __m128i full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
            const auto half = [&](__m128i cover, __m128i old) {
                const __m128i n =
                    _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, cover), old), _mm_mullo_epi16(cover, colour16_));
                return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, one), _mm_srli_epi16(n, 8)), 8);
            };
            const __m128i low = half(_mm_unpacklo_epi8(c4, zero), _mm_unpacklo_epi8(px, zero));
            const __m128i high = half(_mm_unpackhi_epi8(c4, zero), _mm_unpackhi_epi8(px, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
            return;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) {
            // Fully transparent pixels: e = c and each plane is c * colour /
            // c, the colour itself, at opacity c.
            const __m128i blended = _mm_or_si128(colourPlanes_, _mm_slli_epi32(c, 24));
            const __m128i result = _mm_or_si128(_mm_and_si128(untouched, px), _mm_andnot_si128(untouched, blended));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), result);
            return;
        }
        const __m128i a = alpha;
        const __m128i ac = _mm_mullo_epi16(a, c);
        const __m128i acBy255 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(ac, _mm_set1_epi32(1)), _mm_srli_epi32(ac, 8)), 8);
        const __m128i e = _mm_sub_epi32(_mm_add_epi32(a, c), acBy255);
        const __m128 eFloat = _mm_max_ps(_mm_cvtepi32_ps(e), _mm_set1_ps(1));
        const __m128i keep = _mm_mullo_epi16(_mm_sub_epi32(byte, c), a);
        const auto plane = [&](__m128i old, __m128i colour) {
            const __m128i product = _mm_add_epi32(_mm_mullo_epi16(keep, old), _mm_slli_epi32(_mm_mulhi_epu16(keep, old), 16));
            const __m128i kept = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(product), _mm_set1_ps(255)));
            const __m128i n = _mm_add_epi32(kept, _mm_mullo_epi16(c, colour));
            return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), eFloat));
        };
        const __m128i r = plane(_mm_and_si128(px, byte), red_);
        const __m128i g = plane(_mm_and_si128(_mm_srli_epi32(px, 8), byte), green_);
        const __m128i b = plane(_mm_and_si128(_mm_srli_epi32(px, 16), byte), blue_);
        const __m128i blended = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                             _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(e, 24)));
        const __m128i result = _mm_or_si128(_mm_and_si128(untouched, px), _mm_andnot_si128(untouched, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), result);
    }

    // Sixteen pixels, all opaque, with their sixteen coverage bytes: the
    // opaque case of Blend on each four, without a branch. A coverage of 0
    // gives the old planes back ((255 * old) / 255) and 255 the colour, so
    // no pixel needs telling apart.
    __attribute__((always_inline)) void BlendOpaque16(uint8_t* p, __m128i coverage) const {
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
        const auto half = [&](__m128i cover, __m128i old) {
            const __m128i n =
                _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, cover), old), _mm_mullo_epi16(cover, colour16_));
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, one), _mm_srli_epi16(n, 8)), 8);
        };
        const __m128i c8[2] = {_mm_unpacklo_epi8(coverage, coverage), _mm_unpackhi_epi8(coverage, coverage)};
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            // Each pixel's coverage in its four planes.
            const __m128i c4 = (q & 1) == 0 ? _mm_unpacklo_epi16(c8[q >> 1], c8[q >> 1]) : _mm_unpackhi_epi16(c8[q >> 1], c8[q >> 1]);
            __m128i* at = reinterpret_cast<__m128i*>(p + 16 * q);
            const __m128i px = _mm_loadu_si128(at);
            const __m128i low = half(_mm_unpacklo_epi8(c4, zero), _mm_unpacklo_epi8(px, zero));
            const __m128i high = half(_mm_unpackhi_epi8(c4, zero), _mm_unpackhi_epi8(px, zero));
            _mm_storeu_si128(at, _mm_packus_epi16(low, high));
        }
    }

    // Sixteen fully transparent pixels with their sixteen coverage bytes:
    // the colour at opacity c where c is not 0, as Blend gives it.
    __attribute__((always_inline)) void BlendTransparent16(uint8_t* p, __m128i coverage) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i c8[2] = {_mm_unpacklo_epi8(coverage, zero), _mm_unpackhi_epi8(coverage, zero)};
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const __m128i c = (q & 1) == 0 ? _mm_unpacklo_epi16(c8[q >> 1], zero) : _mm_unpackhi_epi16(c8[q >> 1], zero);
            __m128i* at = reinterpret_cast<__m128i*>(p + 16 * q);
            const __m128i untouched = _mm_cmpeq_epi32(c, zero);
            const __m128i blended = _mm_or_si128(colourPlanes_, _mm_slli_epi32(c, 24));
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(untouched, _mm_loadu_si128(at)),
                                              _mm_andnot_si128(untouched, blended)));
        }
    }

private:
    __m128i red_, green_, blue_, colourPlanes_, colour16_;
};
#endif

#if defined(__SSE2__)
// True when the sixty-four coverage bytes at `coverage` are all 0.
inline bool NoCoverageIn64(const uint8_t* coverage) {
    const __m128i* c = reinterpret_cast<const __m128i*>(coverage);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(c), _mm_loadu_si128(c + 1)),
                                     _mm_or_si128(_mm_loadu_si128(c + 2), _mm_loadu_si128(c + 3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// The sixteen coverage bytes from `at`, clipped by the selection when there
// is one: per byte max(0, c + s - 255) = c - (255 - s), saturating.
inline __m128i ClippedCoverage16(const uint8_t* coverage, const uint8_t* selection, int32_t at) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + at));
    if (selection == nullptr) return c;
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(selection + at));
    return _mm_subs_epu8(c, _mm_andnot_si128(s, _mm_set1_epi8(-1)));
}
#endif

// Composites one row of the usual layer (four planes a pixel, interleaved,
// the transparency plane last) with the results of CompositeAt. The
// coverage is scanned first, sixty-four pixels at a time where it is 0 (the
// host's output already holds the source), for the groups of sixteen
// pixels that have any; those are then composited with the pixels of the
// groups a few places ahead already on their way from memory. Sixteen
// pixels of coverage 255 take the colour at opacity 255 at once; other
// pixels are blended four at a time (lanes of coverage 0 keep their
// pixel), the row's last few one by one.
void CompositeRgbaRow(uint8_t* out, const uint8_t* coverage, const uint8_t* selection, int32_t count,
                      const uint8_t colour[4]) {
    int32_t x = 0;
#if defined(__SSE2__)
    const BlendRgba4 four(colour);
    const __m128i fullPixels = _mm_set1_epi32(static_cast<int>(colour[0] | colour[1] << 8 | colour[2] << 16 | 0xFFu << 24));
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
    constexpr int kGroups = 128;  // groups found before they are composited
    constexpr int kAhead = 4;     // groups whose pixels are fetched ahead
    int32_t found[kGroups];
    const int32_t groupsEnd = count & ~15;
    while (x < groupsEnd) {
        int n = 0;
        for (; x < groupsEnd && n < kGroups; x += 16) {
            if (groupsEnd - x >= 64 && NoCoverageIn64(coverage + x)) {
                x += 48;
                continue;
            }
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero)) != 0xFFFF) found[n++] = x;
        }
        for (int k = 0; k < n && k < kAhead; ++k) {
            _mm_prefetch(reinterpret_cast<const char*>(out + static_cast<ptrdiff_t>(found[k]) * 4), _MM_HINT_T0);
        }
        for (int k = 0; k < n; ++k) {
            if (k + kAhead < n) {
                const char* ahead = reinterpret_cast<const char*>(out + static_cast<ptrdiff_t>(found[k + kAhead]) * 4);
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + 63, _MM_HINT_T0);
            }
            const int32_t at = found[k];
            const __m128i c = ClippedCoverage16(coverage, selection, at);
            const int none = _mm_movemask_epi8(_mm_cmpeq_epi8(c, zero));
            if (none == 0xFFFF) continue;
            uint8_t* p = out + static_cast<ptrdiff_t>(at) * 4;
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, full)) == 0xFFFF) {
                // Full coverage: the colour at opacity 255, whatever was there.
                for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * q), fullPixels);
                continue;
            }
            // Sixteen opaque pixels (the usual layer) at once, whatever
            // their coverage.
            const __m128i* px = reinterpret_cast<const __m128i*>(p);
            const __m128i p0 = _mm_loadu_si128(px), p1 = _mm_loadu_si128(px + 1);
            const __m128i p2 = _mm_loadu_si128(px + 2), p3 = _mm_loadu_si128(px + 3);
            const __m128i alphas = _mm_and_si128(_mm_and_si128(p0, p1), _mm_and_si128(p2, p3));
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(alphas, full)) & 0x8888) == 0x8888) {
                four.BlendOpaque16(p, c);
                continue;
            }
            const __m128i anyAlpha = _mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3));
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(anyAlpha, zero)) & 0x8888) == 0x8888) {
                four.BlendTransparent16(p, c);
                continue;
            }
            // Else four pixels at a time, every four whatever its coverage
            // (Blend keeps pixels of coverage 0 and gives those of 255 the
            // colour at opacity 255): fewer branches than telling them
            // apart, which the processor cannot foresee.
            alignas(16) uint32_t quads[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(quads), c);
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) four.Blend(p + 16 * q, static_cast<int32_t>(quads[q]));
        }
    }
#endif
    for (; x < count; ++x) {
        int32_t c = coverage[x];
        if (selection != nullptr) c = c + selection[x] - 255;
        if (c > 0) BlendRgba(out + static_cast<ptrdiff_t>(x) * 4, static_cast<uint32_t>(c), colour);
    }
}

// Composites pixels [x, count) of a row of a layer of three interleaved
// colour planes without transparency (a = e = 255) with the results of
// CompositeAt: each plane becomes ((255 - c) * old + c * colour) / 255, the
// quotient taken as (n + 1 + (n >> 8)) >> 8 (exact for every n up to 255 *
// 255). Runs of coverage 0 are skipped sixteen pixels at a time.
void CompositeRgbPixels(uint8_t* out, const uint8_t* coverage, const uint8_t* selection, int32_t x, int32_t count,
                        const uint8_t colour[4]) {
    const uint32_t r = colour[0], g = colour[1], b = colour[2];
    while (x < count) {
        if (count - x >= 16) {
            uint64_t words[2];
            std::memcpy(words, coverage + x, 16);
            if ((words[0] | words[1]) == 0) {
                x += 16;
                continue;
            }
        }
        const int32_t end = std::min(count, x + 16);
        for (; x < end; ++x) {
            int32_t c = coverage[x];
            if (selection != nullptr) c = c + selection[x] - 255;
            if (c <= 0) continue;
            uint8_t* p = out + static_cast<ptrdiff_t>(x) * 3;
            if (c >= 255) {
                p[0] = static_cast<uint8_t>(r);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(b);
                continue;
            }
            const uint32_t keep = 255 - static_cast<uint32_t>(c), cover = static_cast<uint32_t>(c);
            const auto plane = [&](uint32_t old, uint32_t col) {
                const uint32_t n = keep * old + cover * col;
                return static_cast<uint8_t>((n + 1 + (n >> 8)) >> 8);
            };
            p[0] = plane(p[0], r);
            p[1] = plane(p[1], g);
            p[2] = plane(p[2], b);
        }
    }
}

#if defined(VELMARK_RGB_SSSE3)
// CompositeRgbPixels on sixteen pixels (48 bytes) at a time, with the same
// integers: each byte's pixel coverage is spread over its three planes by a
// byte shuffle, and every plane is blended in sixteen-bit lanes by the same
// formula, which gives the old plane at coverage 0 ((255 * old + 1 +
// (255 * old >> 8)) >> 8 = old) and the colour at 255; so a group needs no
// telling its pixels apart. Groups of coverage 255 throughout take the
// colour without reading the old pixels; groups of 0 are skipped, sixty-four
// pixels at a time where the coverage allows. The last count % 16 pixels go
// one by one.
__attribute__((target("ssse3"))) void CompositeRgbRowSsse3(uint8_t* out, const uint8_t* coverage,
                                                          const uint8_t* selection, int32_t count,
                                                          const uint8_t colour[4]) {
    alignas(16) uint8_t pattern[48];
    for (int k = 0; k < 48; ++k) pattern[k] = colour[k % 3];
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
    const __m128i full16 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    // Byte k of the v-th vector of a group belongs to pixel (16 * v + k) / 3.
    const __m128i spread[3] = {
        _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
        _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15),
    };
    __m128i colours[3], colourLow[3], colourHigh[3];
    for (int v = 0; v < 3; ++v) {
        colours[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * v));
        colourLow[v] = _mm_unpacklo_epi8(colours[v], zero);
        colourHigh[v] = _mm_unpackhi_epi8(colours[v], zero);
    }
    const auto half = [&](__m128i cover, __m128i old, __m128i col) {
        const __m128i n = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full16, cover), old), _mm_mullo_epi16(cover, col));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, one), _mm_srli_epi16(n, 8)), 8);
    };
    const int32_t groupsEnd = count & ~15;
    int32_t x = 0;
    while (x < groupsEnd) {
        if (groupsEnd - x >= 64 && NoCoverageIn64(coverage + x)) {
            x += 64;
            continue;
        }
        const __m128i c = ClippedCoverage16(coverage, selection, x);
        __m128i* p = reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(x) * 3);
        x += 16;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero)) == 0xFFFF) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, full)) == 0xFFFF) {
            for (int v = 0; v < 3; ++v) _mm_storeu_si128(p + v, colours[v]);
            continue;
        }
#pragma GCC unroll 3
        for (int v = 0; v < 3; ++v) {
            const __m128i cover = _mm_shuffle_epi8(c, spread[v]);
            const __m128i px = _mm_loadu_si128(p + v);
            const __m128i low = half(_mm_unpacklo_epi8(cover, zero), _mm_unpacklo_epi8(px, zero), colourLow[v]);
            const __m128i high = half(_mm_unpackhi_epi8(cover, zero), _mm_unpackhi_epi8(px, zero), colourHigh[v]);
            _mm_storeu_si128(p + v, _mm_packus_epi16(low, high));
        }
    }
    CompositeRgbPixels(out, coverage, selection, x, count, colour);
}

// True when this processor has the byte shuffle CompositeRgbRowSsse3 uses.
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Composites one row of a layer of three interleaved colour planes without
// transparency, as CompositeRgbPixels does.
void CompositeRgbRow(uint8_t* out, const uint8_t* coverage, const uint8_t* selection, int32_t count,
                     const uint8_t colour[4]) {
#if defined(VELMARK_RGB_SSSE3)
    if (HasSsse3()) {
        CompositeRgbRowSsse3(out, coverage, selection, count, colour);
        return;
    }
#endif
    CompositeRgbPixels(out, coverage, selection, 0, count, colour);
}

// What one continue call composites: the target and where the coverage and
// the selection of each row come from.
struct CompositeJob {
    PixelTarget target;
    const uint8_t* coverage;  // the renderer's mask, or null
    int64_t maskSize;
    int64_t maskWidth;
    const uint8_t* selection;  // or null
    int32_t selectionRowBytes;
    enum class Layout { kRgba, kRgb, kAny } layout;

    // Composites row y, as WriteImage's per-pixel definition does.
    void Row(int32_t y) const {
        if (coverage == nullptr) return;
        // Coverage of (x, y) is coverage[y * maskWidth + x] while that index
        // lies inside the mask, else 0.
        const int64_t rowStart = static_cast<int64_t>(y) * maskWidth;
        int64_t limit = maskSize - rowStart;
        if (limit < 0) limit = 0;
        const int32_t xEnd = static_cast<int32_t>(limit < target.width ? limit : target.width);
        if (xEnd <= 0) return;
        const uint8_t* mrow = coverage + rowStart;
        const uint8_t* srow = selection != nullptr ? selection + static_cast<ptrdiff_t>(y) * selectionRowBytes : nullptr;
        switch (layout) {
            case Layout::kRgba:
                CompositeRgbaRow(PixelAddress(target, 0, y), mrow, srow, xEnd, target.colour);
                return;
            case Layout::kRgb:
                CompositeRgbRow(PixelAddress(target, 0, y), mrow, srow, xEnd, target.colour);
                return;
            case Layout::kAny:
                break;
        }
        for (int32_t x = NextNonZero(mrow, 0, xEnd); x < xEnd; x = NextNonZero(mrow, x + 1, xEnd)) {
            int c = mrow[x];
            if (srow != nullptr) {
                c = c + srow[x] - 255;
                if (c <= 0) continue;
            }
            CompositeAt(PixelAddress(target, x, y), c, target);
        }
    }
};

// Rows are handed to the threads in pieces, only after the host's thread
// has reported them to the host and asked its abort test (in row order, on
// that thread alone); so an abort at row y leaves rows y and later
// untouched, and the rows before y are all written before WriteImage
// returns. The host's thread releases rows at most a few pieces ahead of
// the rows done, composites pieces itself while it may not release more,
// and joins the other threads before it returns.
class CompositeThreads {
public:
    CompositeThreads(const CompositeJob& job, const FilterRecord& record, int32_t height, int32_t pieceRows,
                     int32_t threads)
        : job_(job), record_(record), height_(height), piece_(pieceRows),
          lead_(static_cast<int64_t>(pieceRows) * 4 * threads) {
        try {
            for (int32_t k = 1; k < threads; ++k) helpers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            // Fewer threads: the host's thread does the rest.
        }
    }

    ~CompositeThreads() { Finish(); }

    CompositeThreads(const CompositeThreads&) = delete;
    CompositeThreads& operator=(const CompositeThreads&) = delete;

    // Reports, releases and composites every row; false when the host's
    // abort test answered true.
    bool Run() {
        int32_t y = 0;
        bool aborted = false;
        while (y < height_) {
            while (y < height_ && y - done_.load(std::memory_order_acquire) < lead_) {
                if (record_.progressProc != nullptr) record_.progressProc(y, height_);
                if (record_.abortProc != nullptr && record_.abortProc()) {
                    aborted = true;
                    break;
                }
                ++y;
                released_.store(y, std::memory_order_release);
                if (y % piece_ == 0) Signal();
            }
            if (aborted) break;
            if (y < height_ && !RunPiece()) {
                // Every released piece is taken: wait for one to be done.
                const int64_t done = done_.load(std::memory_order_acquire);
                if (y - done >= lead_) done_.wait(done, std::memory_order_acquire);
            }
        }
        Finish();
        return !aborted;
    }

private:
    void Signal() {
        signal_.fetch_add(1, std::memory_order_release);
        signal_.notify_all();
    }

    // Takes the next piece of released rows (a whole piece, unless no more
    // rows are coming) and composites it; false when there is none.
    bool RunPiece() {
        int32_t start = claimed_.load(std::memory_order_relaxed);
        for (;;) {
            const bool last = finished_.load(std::memory_order_acquire);
            const int32_t limit = released_.load(std::memory_order_acquire);
            if (start >= limit) return false;
            int32_t end = start + piece_;
            if (end > limit) {
                if (!last && limit < height_) return false;
                end = limit;
            }
            if (claimed_.compare_exchange_weak(start, end, std::memory_order_acq_rel)) {
                for (int32_t y = start; y < end; ++y) job_.Row(y);
                done_.fetch_add(end - start, std::memory_order_release);
                done_.notify_all();
                return true;
            }
        }
    }

    void Help() {
        for (;;) {
            const uint32_t seen = signal_.load(std::memory_order_acquire);
            if (RunPiece()) continue;
            if (finished_.load(std::memory_order_acquire) &&
                claimed_.load(std::memory_order_acquire) >= released_.load(std::memory_order_acquire)) {
                return;
            }
            signal_.wait(seen, std::memory_order_acquire);
        }
    }

    // No more rows are released: the released ones are composited, the
    // threads joined.
    void Finish() {
        if (!finished_.exchange(true)) Signal();
        while (RunPiece()) {
        }
        for (std::thread& t : helpers_) {
            if (t.joinable()) t.join();
        }
    }

    const CompositeJob& job_;
    const FilterRecord& record_;
    const int32_t height_, piece_;
    const int64_t lead_;
    std::atomic<int32_t> released_{0};  // rows 0 .. released_ - 1 may be composited
    std::atomic<int32_t> claimed_{0};   // rows before this are taken
    std::atomic<int64_t> done_{0};      // rows composited
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> signal_{0};   // changes when rows are released or none follow
    std::vector<std::thread> helpers_;
};

}  // namespace

bool HostRenderProgress(int32_t done, int32_t total) {
    const FilterRecord* host = Session().filterRecord;
    if (host == nullptr || host->processEvent == nullptr) return false;
    if (done > 0 && total > 0 && host->progressProc != nullptr) host->progressProc(done, total);
    return host->abortProc != nullptr && host->abortProc();
}

int16_t PrepareHostImage(FilterRecord& record, EffectRenderer& renderer) {
    record.maskRect = record.filterRect;
    record.maskRate = 0x00010000;
    record.maskPadding = plugInWantsEdgeReplication;
    if (record.advanceState != nullptr) {
        // A host that cannot deliver the selection must not get lines drawn
        // over the unselected pixels as if there were none.
        const int16_t delivered = record.advanceState();
        if (delivered != noErr) return delivered;
    }

    if (!renderer.AllocateMask(ImageRectOf(record.filterRect))) return memFullErr;
    renderer.hostProgress = &HostRenderProgress;
    renderer.selectionMask = record.maskData;
    renderer.selectionRowBytes = record.maskRowBytes;
    if (renderer.selectionMask != nullptr && renderer.width > 0 &&
        renderer.selectionRowBytes < renderer.width) {
        // A mask whose rows are shorter than the rectangle cannot be read
        // safely; refuse rather than read beyond it.
        renderer.selectionMask = nullptr;
        return filterBadParameters;
    }
    return noErr;
}

void CompositePixel(int32_t x, int32_t y, int32_t c, const PixelTarget& target) {
    if (x < 0 || x >= target.width || y < 0 || y >= target.height) return;
    if (c < 0) c = 0;
    if (c > 255) c = 255;
    if (c == 0) return;
    CompositeAt(PixelAddress(target, x, y), c, target);
}

int16_t WriteImage(FilterRecord& record, const EffectRenderer& renderer) {
    int16_t result = userCanceledErr;  // a return on abort reports a cancel
    record.autoMask = 0;  // the selection is applied here; the host must not mask again
    const PixelTarget target = MakeTarget(record);

    const bool empty = target.width <= 0 || target.height <= 0;
    if (!empty && (target.data == nullptr || target.planes <= 0 ||
                   (target.alphaPlane != -1 &&
                    (target.alphaPlane < 0 || target.alphaPlane >= target.planes)))) {
        return filterBadParameters;
    }

    CompositeJob job;
    job.target = target;
    job.coverage = renderer.maskBuffer.get();
    job.maskSize = job.coverage != nullptr ? renderer.maskSize : 0;
    job.maskWidth = renderer.width;
    job.selection = renderer.selectionMask;
    job.selectionRowBytes = renderer.selectionRowBytes;
    // The usual layers (RGB and transparency, or RGB alone, interleaved)
    // take specialised rows with the same results.
    job.layout = target.planes == 4 && target.alphaPlane == 3 && target.columnStride == 4
                     ? CompositeJob::Layout::kRgba
                     : (target.planes == 3 && target.alphaPlane == -1 && target.columnStride == 3
                            ? CompositeJob::Layout::kRgb
                            : CompositeJob::Layout::kAny);
    const int32_t height = empty ? 0 : target.height;
    // Threads composite pieces of the render's band height, at most
    // kCompositePieceRows: an abort waits for the rows already released,
    // four pieces a thread, so the pieces stay short whatever the bands.
    constexpr int32_t kCompositePieceRows = 64;
    const int32_t pieceRows = std::min(renderer.renderBandRows > 0 ? renderer.renderBandRows : 8, kCompositePieceRows);
    const int32_t threads =
        static_cast<int32_t>(std::min<int64_t>(renderer.ThreadCount(), (int64_t{height} + pieceRows - 1) / pieceRows));

    // Rows of the output that do not overlap can be composited apart.
    const bool rowsApart = target.columnStride > 0 &&
                           target.rowStride >= static_cast<int64_t>(target.width) * target.columnStride;
    if (threads > 1 && job.coverage != nullptr && rowsApart) {
        CompositeThreads pieces(job, record, height, pieceRows, threads);
        if (!pieces.Run()) return result;
    } else {
        for (int32_t y = 0; y < height; ++y) {
            if (record.progressProc != nullptr) record.progressProc(y, height);
            if (record.abortProc != nullptr && record.abortProc()) return result;
            job.Row(y);
        }
    }

    result = noErr;
    record.inRect = VRect{0, 0, 0, 0};
    record.outRect = VRect{0, 0, 0, 0};
    record.maskRect = VRect{0, 0, 0, 0};
    return result;
}

int16_t ColourSpaceForMode(int16_t imageMode) {
    switch (imageMode) {
        case plugInModeGrayScale: return plugIncolorServicesGraySpace;
        case plugInModeCMYKColor: return plugIncolorServicesCMYKSpace;
        case plugInModeHSLColor: return plugIncolorServicesHSLSpace;
        case plugInModeHSBColor: return plugIncolorServicesHSBSpace;
        default: return plugIncolorServicesRGBSpace;
    }
}

bool ChooseForegroundColour(FilterRecord& record) {
    if (record.colorServices == nullptr) return false;
    ColorServicesInfo info;
    std::memset(&info, 0, sizeof info);
    info.infoSize = static_cast<int32_t>(sizeof info);
    info.selector = plugIncolorServicesChooseColor;
    info.sourceSpace = info.resultSpace = ColourSpaceForMode(record.imageMode);
    for (int k = 0; k < 4; ++k) info.colorComponents[k] = record.foreColor[k];
    if (record.colorServices(&info) != 0) return false;
    bool same = true;
    for (int k = 0; k < 4; ++k) same = same && info.colorComponents[k] == record.foreColor[k];
    if (same) return false;
    for (int k = 0; k < 4; ++k) record.foreColor[k] = static_cast<uint8_t>(info.colorComponents[k] & 0xFF);
    if (record.advanceState != nullptr) record.advanceState();
    return true;
}

namespace {

// Hue (0..255 for a full turn), chroma and the lowest component, all
// 0..255, to red, green and blue.
void HueToRgb(int hueByte, double chroma, double lowest, uint8_t rgb[3]) {
    const double h = hueByte * 6.0 / 256.0;  // sector 0..6
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0: r = chroma; g = x; break;
        case 1: r = x; g = chroma; break;
        case 2: g = chroma; b = x; break;
        case 3: g = x; b = chroma; break;
        case 4: r = x; b = chroma; break;
        default: r = chroma; b = x; break;
    }
    const auto byte = [&](double v) {
        const double c = std::round(v + lowest);
        return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
    };
    rgb[0] = byte(r);
    rgb[1] = byte(g);
    rgb[2] = byte(b);
}

}  // namespace

bool SwatchColour(int16_t imageMode, const FilterColor colour, uint8_t rgb[3]) {
    switch (imageMode) {
        case plugInModeGrayScale:
            rgb[0] = rgb[1] = rgb[2] = colour[0];
            return true;
        case plugInModeRGBColor:
            for (int i = 0; i < 3; ++i) rgb[i] = colour[i];
            return true;
        case plugInModeCMYKColor:
            for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::max(0, 255 - colour[i] - colour[3]));
            return true;
        case plugInModeHSBColor: {
            const double s = colour[1] / 255.0, v = colour[2];
            const double chroma = v * s;
            HueToRgb(colour[0], chroma, v - chroma, rgb);
            return true;
        }
        case plugInModeHSLColor: {
            const double s = colour[1] / 255.0, l = colour[2];
            const double chroma = (1 - std::fabs(2 * l / 255.0 - 1)) * s * 255.0;
            HueToRgb(colour[0], chroma, l - chroma / 2, rgb);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace velmark
