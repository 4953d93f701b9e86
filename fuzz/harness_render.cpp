#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/effect_renderer.h"
#include "fuzz/harnesses.h"
#include "fuzz/input_bytes.h"

namespace velmark::fuzz {

namespace {

constexpr int kGuard = 64;  // guard bytes around and beside the mask

}  // namespace

// Parameters are held within ranges that keep one run short (a page of
// lines at most), yet wide enough to reach every branch: sizes from below 0
// to far beyond the dialog's limits, every byte value of the flags and
// selectors, layouts far outside the image and sweeps of many turns. The
// scene is rendered twice, on one thread and on several, and must give the
// same bytes.
int Render(const uint8_t* data, size_t size) {
    InputBytes in(data, size);
    EffectRenderer r;
    const int width = in.Int(1, 48), height = in.Int(1, 40);
    const int rowBytes = width + in.Int(0, 5);
    // The mask lives inside a larger buffer whose other bytes must not change.
    std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes) * height + 2 * kGuard, 0xA5);
    uint8_t* mask = buffer.data() + kGuard;
    for (int y = 0; y < height; ++y) std::memset(mask + y * rowBytes, 0, width);
    r.width = width;
    r.height = height;
    r.maskSize = width * height;
    r.mask = LineMask{mask, width, height, rowBytes};

    std::vector<uint8_t> selection;
    if (in.U8() & 1) {
        selection.resize(static_cast<size_t>(width) * height);
        const uint8_t a = in.U8(), b = in.U8();
        for (size_t i = 0; i < selection.size(); ++i) selection[i] = (i * a / 7 + b) & 0xFF;
        r.selectionMask = selection.data();
        r.selectionRowBytes = width;
    }

    EffectParams& p = r.params;
    p.antialias = in.U8() % 3;
    p.createFromMask = in.U8() % 3;
    p.direction = in.U8();
    p.drawAngle = static_cast<int16_t>(in.Int(-32768, 32767));
    p.space = in.Int(-3, 400);
    p.wavering = in.U8();
    p.sticking = in.Int(-50, 300);
    p.locationRelationship = in.U8() % 5;
    p.nib = in.U8() % 3;
    p.height = in.Int(-50, 1500);
    p.length = in.Int(-50, 1200);
    p.minLength = in.U8();
    p.thickness = in.Int(-20, 400);
    p.minThickness = in.U8();
    p.releasePosition = in.U8();
    p.fixReleasePoint = in.U8() % 3;

    p.layout.circleMode = in.U8() & 1;
    p.layout.points.clear();
    const int layoutPoints = p.layout.circleMode ? 3 : in.Int(0, 12);
    for (int i = 0; i < layoutPoints; ++i) {
        p.layout.points.push_back(IntPoint{in.Int(-1000, 1000), in.Int(-1000, 1000)});
    }
    if (p.layout.circleMode) p.layout.points[2].y = in.Int(-3600, 3600);
    p.shape.curve = in.U8() & 1;
    p.shape.points.clear();
    const int shapePoints = in.Int(0, 12);
    for (int i = 0; i < shapePoints; ++i) {
        p.shape.points.push_back(IntPoint{in.Int(-150, 150), in.Int(-300, 300)});
    }

    // The render on the calling thread alone, then on several fill threads
    // with bands of a few rows: both must give the same bytes.
    const uint32_t seed = static_cast<uint32_t>(in.Int(0, 1 << 20));
    const int threads = 2 + in.U8() % 3;
    const int bandRows = 1 + in.U8() % 8;
    r.renderThreads = 1;
    r.Render(seed);
    const std::vector<uint8_t> single = buffer;
    r.renderThreads = threads;
    r.renderBandRows = bandRows;
    std::memset(mask, 0x5A, static_cast<size_t>(rowBytes) * (height - 1) + width);  // the render clears it
    r.Render(seed);
    if (buffer != single) std::abort();  // the thread count changed the mask

    // Outside the mask's rows every guard byte is as it was; the padding at
    // the end of each row is cleared with the mask and never drawn into.
    const uint8_t* end = mask + static_cast<ptrdiff_t>(rowBytes) * height;
    for (const uint8_t* at = buffer.data(); at < buffer.data() + buffer.size(); ++at) {
        if (at < mask || at >= end) {
            if (*at != 0xA5) std::abort();  // a write before or after the mask
        } else if ((at - mask) % rowBytes >= width && *at != 0) {
            std::abort();  // a write past the end of a row
        }
    }
    r.mask = LineMask{};
    return 0;
}

const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = {
        {"PresetFile", PresetFile}, {"LayoutFile", LayoutFile}, {"ShapeFile", ShapeFile},
        {"CsvFile", CsvFile},       {"GeometryFile", GeometryFile}, {"Render", Render},
        {"ResourceBytes", ResourceBytes}, {"CatalogBytes", CatalogBytes}, {"ModuleText", ModuleText},
        {"EntryWords", EntryWords}, {"Fill", Fill},
    };
    return targets;
}

}  // namespace velmark::fuzz
