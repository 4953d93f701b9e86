#include "host/image_exchange.h"

#include <cstring>

#include "engine/effect_renderer.h"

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

}  // namespace

int16_t PrepareHostImage(FilterRecord& record, EffectRenderer& renderer) {
    record.maskRect = record.filterRect;
    record.maskRate = 0x00010000;
    record.maskPadding = plugInWantsEdgeReplication;
    if (record.advanceState != nullptr) record.advanceState();

    if (!renderer.AllocateMask(record.filterRect)) return memFullErr;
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

}  // namespace velmark
