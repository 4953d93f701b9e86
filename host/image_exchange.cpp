#include "host/image_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
        : red_(_mm_set1_epi32(colour[0])), green_(_mm_set1_epi32(colour[1])), blue_(_mm_set1_epi32(colour[2])) {}

    // Four coverage bytes (already clipped by the selection).
    __attribute__((always_inline)) void Blend(uint8_t* p, int32_t coverageBytes) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(coverageBytes), zero), zero);
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a = _mm_srli_epi32(px, 24);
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
        const __m128i untouched = _mm_cmpeq_epi32(c, zero);
        const __m128i result = _mm_or_si128(_mm_and_si128(untouched, px), _mm_andnot_si128(untouched, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), result);
    }

private:
    __m128i red_, green_, blue_;
};
#endif

// Composites one row of the usual layer (four planes a pixel, interleaved,
// the transparency plane last) with the results of CompositeAt: eight
// pixels of coverage 0 are skipped at once, eight of coverage 255 take the
// colour at opacity 255 at once; other pixels are blended four at a time
// (lanes of coverage 0 keep their pixel), the row's last few one by one.
void CompositeRgbaRow(uint8_t* out, const uint8_t* coverage, const uint8_t* selection, int32_t count,
                      const uint8_t colour[4]) {
    int32_t x = 0;
#if defined(__SSE2__)
    const BlendRgba4 four(colour);
    const __m128i fullPixels = _mm_set1_epi32(static_cast<int>(colour[0] | colour[1] << 8 | colour[2] << 16 | 0xFFu << 24));
    for (; count - x >= 8; x += 8) {
        uint64_t word;
        std::memcpy(&word, coverage + x, 8);
        if (word == 0) continue;
        if (selection != nullptr) {
            uint64_t selected;
            std::memcpy(&selected, selection + x, 8);
            // Per byte: max(0, c + s - 255) = c - (255 - s), saturating.
            const __m128i clipped = _mm_subs_epu8(_mm_cvtsi64_si128(static_cast<long long>(word)),
                                                  _mm_cvtsi64_si128(static_cast<long long>(~selected)));
            word = static_cast<uint64_t>(_mm_cvtsi128_si64(clipped));
        }
        uint8_t* p = out + static_cast<ptrdiff_t>(x) * 4;
        if (word == ~uint64_t{0}) {
            // Full coverage: the colour at opacity 255, whatever was there.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), fullPixels);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), fullPixels);
            continue;
        }
        four.Blend(p, static_cast<int32_t>(static_cast<uint32_t>(word)));
        four.Blend(p + 16, static_cast<int32_t>(static_cast<uint32_t>(word >> 32)));
    }
#endif
    for (; x < count; ++x) {
        int32_t c = coverage[x];
        if (selection != nullptr) c = c + selection[x] - 255;
        if (c > 0) BlendRgba(out + static_cast<ptrdiff_t>(x) * 4, static_cast<uint32_t>(c), colour);
    }
}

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

    const uint8_t* coverage = renderer.maskBuffer.get();
    const int64_t maskSize = coverage != nullptr ? renderer.maskSize : 0;
    const int64_t maskWidth = renderer.width;
    const uint8_t* selection = renderer.selectionMask;
    const int32_t height = empty ? 0 : target.height;
    // The usual layer (RGB and transparency, interleaved) takes a
    // specialised loop with the same results.
    const bool rgba = target.planes == 4 && target.alphaPlane == 3 && target.columnStride == 4;

    for (int32_t y = 0; y < height; ++y) {
        if (record.progressProc != nullptr) record.progressProc(y, height);
        if (record.abortProc != nullptr && record.abortProc()) return result;

        // Coverage of (x, y) is coverage[y * maskWidth + x] while that index
        // lies inside the mask, else 0.
        const int64_t rowStart = static_cast<int64_t>(y) * maskWidth;
        int64_t limit = maskSize - rowStart;
        if (limit < 0) limit = 0;
        const int32_t xEnd = static_cast<int32_t>(limit < target.width ? limit : target.width);
        const uint8_t* mrow = coverage != nullptr ? coverage + rowStart : nullptr;
        const uint8_t* srow =
            selection != nullptr ? selection + static_cast<ptrdiff_t>(y) * renderer.selectionRowBytes
                                 : nullptr;

        if (rgba && mrow != nullptr) {
            CompositeRgbaRow(PixelAddress(target, 0, y), mrow, srow, xEnd, target.colour);
            continue;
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
