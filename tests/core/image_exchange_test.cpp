// Image exchange with the host: the start-time mask set-up, the composite of
// the coverage into the layer, and the colour picker request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/effect_renderer.h"
#include "host/image_exchange.h"
#include "host/plugin_main.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

using test::ScopedModuleFolder;

// ---------------------------------------------------------------------------
// A per-pixel reference written straight from the composite's definition,
// independent of the module's code.
void ReferencePixel(uint8_t* p, int c, int planes, int alphaPlane, const uint8_t colour[4]) {
    // Coverage outside 0 to 255 is clamped first, so -7 acts as 0 and 999 as 255.
    if (c < 0) c = 0;
    if (c > 255) c = 255;
    if (c == 0) return;
    // At full coverage up to four planes take the colour and the transparency plane is then forced
    // to 255, even when it is one of the first four; planes past the fourth keep their bytes.
    if (c == 255) {
        for (int k = 0; k < planes; ++k) {
            if (k < 4) p[k] = colour[k];
        }
        if (alphaPlane != -1) p[alphaPlane] = 255;
        return;
    }
    // Partial coverage is the over composite, with a the old opacity (255 without a transparency
    // plane) and e the new one, e = a + c - a*c/255. Since c is at least 1, e is at least 1 and
    // the division is defined. Example: opaque black at c 77 gives e 255 and a first plane of
    // 77*200/255 = 60.
    const int a = alphaPlane != -1 ? p[alphaPlane] : 255;
    const int e = a + c - (a * c) / 255;
    uint8_t old[8];
    std::memcpy(old, p, planes);
    // When the transparency plane is among the first four it is computed here too, then
    // overwritten with e.
    for (int k = 0; k < planes && k < 4; ++k) p[k] = (((255 - c) * old[k] * a) / 255 + c * colour[k]) / e;
    if (alphaPlane != -1) p[alphaPlane] = e;
}

// A 1x1 target whose strides equal its plane count, so data holds exactly one pixel.
PixelTarget OnePixel(uint8_t* data, int planes, int alphaPlane, std::initializer_list<uint8_t> colour) {
    PixelTarget t;
    t.width = t.height = 1;
    t.rowStride = t.columnStride = planes;
    t.planes = planes;
    t.alphaPlane = alphaPlane;
    std::copy(colour.begin(), colour.end(), t.colour);
    t.data = data;
    return t;
}

TEST(CompositePixel, EdgeCasesOfTheOverComposite) {
    struct Case {
        const char* what;
        std::vector<uint8_t> before;
        int planes, alphaPlane, coverage;
        std::vector<uint8_t> after;
        // The first colour plane defaults to 200; one case uses 255.
        uint8_t firstColour = 200;
    } cases[] = {
        {"coverage 0 leaves everything", {10, 20, 30, 40}, 4, 3, 0, {10, 20, 30, 40}},
        {"negative coverage leaves everything", {10, 20, 30, 40}, 4, 3, -7, {10, 20, 30, 40}},
        {"full coverage sets colour and opacity", {10, 20, 30, 40}, 4, 3, 255, {200, 100, 50, 255}},
        {"coverage above 255 counts as full", {10, 20, 30, 0}, 4, 3, 999, {200, 100, 50, 255}},
        {"half over transparent is the colour at 128", {10, 20, 30, 0}, 4, 3, 128, {200, 100, 50, 128}},
        {"no transparency: old 0 to colour 255 at 128", {0}, 1, -1, 128, {128}, 255},
        {"opaque stays opaque", {0, 0, 0, 255}, 4, 3, 77, {60, 30, 15, 255}},
        {"grey with transparency", {100, 50}, 2, 1, 255, {200, 255}},
        {"extra planes beyond the colour keep their value", {1, 2, 3, 4, 5, 6}, 6, 3, 255,
         {200, 100, 50, 255, 5, 6}},
        {"CMYK with transparency in plane 4", {1, 2, 3, 4, 0}, 5, 4, 255, {200, 100, 50, 25, 255}},
    };
    // Half coverage over a clear pixel: a 0 gives e 128 and (0 + 128*200)/128 = 200, the colour
    // itself at opacity 128.
    for (const Case& c : cases) {
        std::vector<uint8_t> pixel = c.before;
        const PixelTarget t = OnePixel(pixel.data(), c.planes, c.alphaPlane, {c.firstColour, 100, 50, 25});
        CompositePixel(0, 0, c.coverage, t);
        EXPECT_EQ(pixel, c.after) << c.what;
    }
}

TEST(CompositePixel, PositionsOutsideTheTargetAreIgnored) {
    uint8_t pixel[4] = {1, 2, 3, 4};
    const PixelTarget t = OnePixel(pixel, 4, 3, {9, 9, 9, 9});
    // The left, right, upper and lower neighbours of the single pixel all lie outside the 1x1
    // target.
    for (auto [x, y] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) CompositePixel(x, y, 255, t);
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------
// A small in-memory host for WriteImage and PrepareHostImage.
struct Calls {
    // The host callbacks are plain functions with no context, so they report into this one global,
    // which each test resets before a run.
    std::vector<std::pair<int, int>> progress;
    int aborts = 0;
    int abortAtRow = -1;  // abortProc answers true once progress reached this row
    int advances = 0;
    int colourCalls = 0;
    ColorServicesInfo lastColour{};
    int16_t colourAnswer = 0;
    int16_t colourResult[4] = {0, 0, 0, 0};
} g_calls;

// Calls are kept in order so a test can check one call per row as (row, height).
void Progress(int32_t done, int32_t total) { g_calls.progress.push_back({done, total}); }
Boolean8 Abort() {
    ++g_calls.aborts;
    // True only once progress has reported abortAtRow, so an abort is seen after that row's
    // report; -1 never aborts.
    return g_calls.abortAtRow >= 0 && !g_calls.progress.empty() &&
           g_calls.progress.back().first >= g_calls.abortAtRow;
}
int16_t Advance() {
    ++g_calls.advances;
    // 0 tells the caller the call succeeded.
    return 0;
}
int16_t Colour(ColorServicesInfo* info) {
    ++g_calls.colourCalls;
    // The request is copied before any answer is written, so lastColour shows what was sent.
    g_calls.lastColour = *info;
    // Only a zero answer fills in the result; an error leaves the components as sent.
    if (g_calls.colourAnswer == 0) {
        for (int k = 0; k < 4; ++k) info->colorComponents[k] = g_calls.colourResult[k];
    }
    return g_calls.colourAnswer;
}

struct Layer {
    // Pixels are interleaved: a pixel's planes lie side by side, and rows start rowBytes apart.
    int width, height, planes, alphaPlane;
    int columnBytes, rowBytes;
    std::vector<uint8_t> pixels;
    FilterRecord record{};
};

Layer MakeLayer(int width, int height, int colourPlanes, bool transparency, int extraPlanes,
                std::mt19937& rng) {
    Layer l;
    l.width = width;
    l.height = height;
    // The transparency plane follows the colour planes, and the extra planes follow it.
    l.planes = colourPlanes + (transparency ? 1 : 0) + extraPlanes;
    l.alphaPlane = transparency ? colourPlanes : -1;
    l.columnBytes = l.planes;
    l.rowBytes = width * l.planes + 3;  // rows padded, as hosts may do
    // With three padding bytes per row, code that takes rows as packed lands on the wrong pixels.
    l.pixels.resize(static_cast<size_t>(l.rowBytes) * height);
    for (uint8_t& b : l.pixels) b = static_cast<uint8_t>(rng());
    FilterRecord& r = l.record;
    // VRect holds top, left, bottom, right, so this is height rows by width columns.
    r.filterRect = VRect{0, 0, height, width};
    r.inRect = r.outRect = r.filterRect;
    r.planes = static_cast<int16_t>(l.planes);
    r.inLayerPlanes = static_cast<int16_t>(colourPlanes);
    r.inTransparencyMask = transparency ? 1 : 0;
    r.inNonLayerPlanes = static_cast<int16_t>(extraPlanes);
    r.outData = l.pixels.data();
    r.outRowBytes = l.rowBytes;
    r.outColumnBytes = l.columnBytes;
    // Pixels and colour come from the caller's generator, so a fixed seed repeats the same layers.
    r.foreColor[0] = static_cast<uint8_t>(rng());
    r.foreColor[1] = static_cast<uint8_t>(rng());
    r.foreColor[2] = static_cast<uint8_t>(rng());
    r.foreColor[3] = static_cast<uint8_t>(rng());
    r.progressProc = Progress;
    r.abortProc = Abort;
    r.advanceState = Advance;
    // Set so the tests can see WriteImage clear it.
    r.autoMask = 1;
    return l;
}

// Coverage like rendered lines: mostly 0, runs of 255, soft edges.
void FillLineLikeCoverage(EffectRenderer& renderer, std::mt19937& rng) {
    for (int i = 0; i < renderer.maskSize; ++i) {
        const unsigned r = rng() % 100;
        // About 55 per cent 0, 20 per cent 255, and the rest any value.
        renderer.maskBuffer[i] = r < 55 ? 0 : r < 75 ? 255 : static_cast<uint8_t>(rng());
    }
}

// A selection of rows of rowBytes bytes: unselected, selected and graded.
std::vector<uint8_t> RandomSelection(int rowBytes, int height, std::mt19937& rng) {
    std::vector<uint8_t> selection(static_cast<size_t>(rowBytes) * height);
    for (uint8_t& s : selection) {
        const unsigned r = rng() % 4;
        // A quarter 0, a quarter 255, and half any value.
        s = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
    }
    return selection;
}

// The layer after the composite, pixel by pixel with the reference.
std::vector<uint8_t> ExpectedComposite(const Layer& layer, const EffectRenderer& renderer) {
    std::vector<uint8_t> expected = layer.pixels;
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            // The coverage buffer is packed at width bytes per row, unlike the layer and the
            // selection.
            int c = renderer.maskBuffer[y * layer.width + x];
            if (renderer.selectionMask != nullptr) {
                // The selection clips by subtraction, not multiplication: coverage 200 through
                // selection 200 gives 145, and 100 through 128 gives 0.
                c = c + renderer.selectionMask[y * renderer.selectionRowBytes + x] - 255;
                if (c < 0) c = 0;
            }
            ReferencePixel(&expected[y * layer.rowBytes + x * layer.columnBytes], c, layer.planes, layer.alphaPlane,
                           layer.record.foreColor);
        }
    }
    return expected;
}

TEST(WriteImage, MatchesThePerPixelCompositeOnRandomLayers) {
    struct Config {
        int colourPlanes;
        bool transparency;
        int extra;
        bool selection;
    } configs[] = {
        {1, false, 0, false}, {1, true, 0, true},  {3, false, 0, true}, {3, true, 0, false},
        {3, true, 0, true},   {4, false, 0, false}, {4, true, 0, true}, {3, true, 2, true},
        {3, false, 3, false}, {1, true, 4, true},
    };
    // A fixed seed keeps the random layers the same on every run.
    std::mt19937 rng(20261212);
    for (const Config& cfg : configs) {
        // Widths from 37 to 76 and heights from 5 to 34.
        const int width = 37 + static_cast<int>(rng() % 40), height = 5 + static_cast<int>(rng() % 30);
        Layer layer = MakeLayer(width, height, cfg.colourPlanes, cfg.transparency, cfg.extra, rng);
        EffectRenderer renderer;
        ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
        FillLineLikeCoverage(renderer, rng);
        std::vector<uint8_t> selection;
        // Selection rows five bytes wider than the image, so the selection's stride differs from
        // the coverage's.
        const int selectionRowBytes = width + 5;
        if (cfg.selection) {
            selection = RandomSelection(selectionRowBytes, height, rng);
            renderer.selectionMask = selection.data();
            renderer.selectionRowBytes = selectionRowBytes;
        }
        // Computed before WriteImage, which changes layer.pixels in place.
        const std::vector<uint8_t> expected = ExpectedComposite(layer, renderer);

        g_calls = Calls{};
        EXPECT_EQ(WriteImage(layer.record, renderer), noErr);
        EXPECT_EQ(layer.pixels, expected) << "planes " << layer.planes << " alpha " << layer.alphaPlane;
        EXPECT_EQ(layer.record.autoMask, 0);
        // One progress call per row, in order, carrying the row index and the height.
        ASSERT_EQ(static_cast<int>(g_calls.progress.size()), height);
        for (int y = 0; y < height; ++y) EXPECT_EQ(g_calls.progress[y], (std::pair<int, int>{y, height}));
        // After success the right or bottom edges of the three request rectangles are 0, so
        // nothing more is requested.
        EXPECT_EQ(layer.record.inRect.right, 0);
        EXPECT_EQ(layer.record.outRect.bottom, 0);
        EXPECT_EQ(layer.record.maskRect.right, 0);
    }
}

// The same comparison on larger layers, composited on several threads in
// pieces of a few rows, with coverage and transparency that reach every
// special case of the usual layers: runs of 0 and 255, opaque and fully
// transparent stretches, and mixed ones.
TEST(WriteImage, ThreadsAndSpecialisedRowsMatchThePerPixelComposite) {
    struct Config {
        int colourPlanes;
        bool transparency;
        int extra;
        bool selection;
    } const configs[] = {
        {3, true, 0, false}, {3, true, 0, true}, {3, false, 0, false}, {3, false, 0, true},
        {4, false, 0, true}, {1, true, 0, false}, {3, true, 1, true},
    };
    struct Split {
        int threads, pieceRows;
    } const splits[] = {{1, 0}, {2, 1}, {3, 5}, {2, 0}};
    enum Pattern { kLines, kFull, kEmpty, kEveryValue };
    std::mt19937 rng(991);
    for (const Config& cfg : configs) {
        // kEmpty writes no coverage and leaves the mask as AllocateMask left it.
        for (const Pattern pattern : {kLines, kFull, kEmpty, kEveryValue}) {
            const int width = 150 + static_cast<int>(rng() % 120), height = 40 + static_cast<int>(rng() % 50);
            Layer layer = MakeLayer(width, height, cfg.colourPlanes, cfg.transparency, cfg.extra, rng);
            // Transparency by bands: opaque, clear, random.
            if (cfg.transparency) {
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const int band = (x / 21 + y / 7) % 3;  // edges at every place in a group of sixteen
                        uint8_t& a = layer.pixels[y * layer.rowBytes + x * layer.columnBytes + layer.alphaPlane];
                        a = band == 0 ? 255 : (band == 1 ? 0 : a);
                    }
                }
            }
            EffectRenderer renderer;
            ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
            if (pattern == kLines) FillLineLikeCoverage(renderer, rng);
            if (pattern == kFull) std::memset(renderer.maskBuffer.get(), 255, renderer.maskSize);
            if (pattern == kEveryValue) {
                // Every coverage value, with short runs of 0 here and there.
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // 0 where (x/5 + y) % 7 is 0, which gives runs of five columns (x 0 to 4
                        // in row 0); elsewhere x*37 + y*11 wraps around 256.
                        renderer.maskBuffer[y * width + x] =
                            (x / 5 + y) % 7 == 0 ? 0 : static_cast<uint8_t>(x * 37 + y * 11);
                    }
                }
            }
            std::vector<uint8_t> selection;
            if (cfg.selection) {
                selection = RandomSelection(width, height, rng);
                renderer.selectionMask = selection.data();
                renderer.selectionRowBytes = width;
            }
            const std::vector<uint8_t> expected = ExpectedComposite(layer, renderer);
            const std::vector<uint8_t> before = layer.pixels;
            // The request is copied once so each split starts from the same record; outData is
            // then pointed at the restored vector's current buffer.
            const FilterRecord request = layer.record;
            for (const Split& split : splits) {
                layer.pixels = before;
                layer.record = request;
                layer.record.outData = layer.pixels.data();
                renderer.renderThreads = split.threads;
                renderer.renderBandRows = split.pieceRows;
                g_calls = Calls{};
                EXPECT_EQ(WriteImage(layer.record, renderer), noErr);
                EXPECT_EQ(layer.pixels, expected) << "planes " << layer.planes << " alpha " << layer.alphaPlane
                                                  << ", pattern " << pattern << ", " << split.threads
                                                  << " threads, pieces of " << split.pieceRows << " rows";
                // Even with several threads, progress arrives once per row in row order.
                ASSERT_EQ(static_cast<int>(g_calls.progress.size()), height);
                for (int y = 0; y < height; ++y) ASSERT_EQ(g_calls.progress[y], (std::pair<int, int>{y, height}));
            }
        }
    }
}

TEST(WriteImage, SelectionClipsTheCoverage) {
    struct Case {
        uint8_t coverage, selection, expected;
    } cases[] = {{255, 255, 255}, {255, 0, 0}, {255, 128, 128}, {100, 128, 0}, {200, 200, 145}};
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        // One colour plane plus transparency, so pixels[1] is the opacity.
        Layer layer = MakeLayer(1, 1, 1, true, 0, rng);
        layer.pixels[0] = 0;
        layer.pixels[1] = 0;  // fully transparent: the new opacity is the coverage
        EffectRenderer renderer;
        ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
        renderer.maskBuffer[0] = c.coverage;
        uint8_t selection = c.selection;
        renderer.selectionMask = &selection;
        renderer.selectionRowBytes = 1;
        EXPECT_EQ(WriteImage(layer.record, renderer), noErr);
        // Over a clear pixel e equals the clipped coverage: 200 through 200 gives 200 + 200 - 255
        // = 145.
        EXPECT_EQ(layer.pixels[1], c.expected) << int(c.coverage) << " through " << int(c.selection);
    }
}

TEST(WriteImage, AbortStopsAfterTheCurrentRowAndReportsCancel) {
    std::mt19937 rng(7);
    Layer layer = MakeLayer(16, 10, 3, true, 0, rng);
    EffectRenderer renderer;
    ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
    // Full coverage, so every row WriteImage reaches is changed.
    std::memset(renderer.maskBuffer.get(), 255, renderer.maskSize);
    const std::vector<uint8_t> before = layer.pixels;
    g_calls = Calls{};
    // Abort answers true once progress has reported row 4.
    g_calls.abortAtRow = 4;
    EXPECT_EQ(WriteImage(layer.record, renderer), userCanceledErr);
    for (int y = 0; y < 10; ++y) {
        const bool written = y < 4;
        const auto row = layer.pixels.begin() + y * layer.rowBytes;
        const auto old = before.begin() + y * layer.rowBytes;
        // Only the pixel bytes, 16 pixels of 4 planes, are compared; the row padding is left out.
        EXPECT_EQ(std::equal(row, row + 16 * 4, old), !written) << "row " << y;
    }
    EXPECT_EQ(layer.record.inRect.right, 16) << "the rectangles stay as they were";
    // The last progress call is for row 4, which is not written.
    EXPECT_EQ(g_calls.progress.back(), (std::pair<int, int>{4, 10}));
}

// With several threads an abort at row y still leaves every earlier row
// written and row y and later untouched.
TEST(WriteImage, AbortOnSeveralThreadsKeepsTheRowsBeforeItOnly) {
    std::mt19937 rng(17);
    for (const int threads : {2, 3}) {
        for (const int pieceRows : {1, 3, 0}) {
            // The first row, two inner rows and the last row.
            for (const int abortRow : {0, 5, 33, 59}) {
                Layer layer = MakeLayer(90, 60, 3, true, 0, rng);
                EffectRenderer renderer;
                ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
                FillLineLikeCoverage(renderer, rng);
                renderer.renderThreads = threads;
                renderer.renderBandRows = pieceRows;
                // Rows before the abort composited, the others as they were.
                std::vector<uint8_t> expected = ExpectedComposite(layer, renderer);
                // Rows from abortRow on are expected as they were.
                std::copy(layer.pixels.begin() + abortRow * layer.rowBytes, layer.pixels.end(),
                          expected.begin() + abortRow * layer.rowBytes);
                g_calls = Calls{};
                g_calls.abortAtRow = abortRow;
                EXPECT_EQ(WriteImage(layer.record, renderer), userCanceledErr);
                EXPECT_EQ(layer.pixels, expected) << threads << " threads, pieces of " << pieceRows
                                                  << " rows, abort at row " << abortRow;
                ASSERT_FALSE(g_calls.progress.empty());
                EXPECT_EQ(g_calls.progress.back(), (std::pair<int, int>{abortRow, 60}));
                EXPECT_EQ(layer.record.inRect.right, 90) << "the rectangles stay as they were";
            }
        }
    }
}

TEST(WriteImage, EmptyRectangleWritesNothingAndSucceeds) {
    std::mt19937 rng(3);
    Layer layer = MakeLayer(8, 8, 3, false, 0, rng);
    EffectRenderer renderer;
    ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
    std::memset(renderer.maskBuffer.get(), 255, renderer.maskSize);
    // An empty inRect, although the mask is full.
    layer.record.inRect = VRect{0, 0, 0, 0};
    const std::vector<uint8_t> before = layer.pixels;
    g_calls = Calls{};
    EXPECT_EQ(WriteImage(layer.record, renderer), noErr);
    EXPECT_EQ(layer.pixels, before);
    // With no rows there is no progress call.
    EXPECT_TRUE(g_calls.progress.empty());
}

TEST(WriteImage, CarelessHostsGetAnErrorInsteadOfACrash) {
    std::mt19937 rng(5);
    {
        Layer layer = MakeLayer(4, 4, 3, false, 0, rng);
        EffectRenderer renderer;
        ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
        // A missing pixel buffer is refused before anything is written.
        layer.record.outData = nullptr;
        EXPECT_EQ(WriteImage(layer.record, renderer), filterBadParameters);
    }
    {
        // The transparency plane claimed beyond the planes of a pixel.
        Layer layer = MakeLayer(4, 4, 3, true, 0, rng);
        // Three colour planes plus transparency need four planes, so plane 3 lies outside a
        // three-plane pixel.
        layer.record.planes = 3;
        EffectRenderer renderer;
        ASSERT_TRUE(renderer.AllocateMask(ImageRectOf(layer.record.filterRect)));
        EXPECT_EQ(WriteImage(layer.record, renderer), filterBadParameters);
    }
    {
        // No callbacks and no mask at all: nothing to draw, success.
        Layer layer = MakeLayer(4, 4, 3, false, 0, rng);
        // Null callbacks are not called.
        layer.record.progressProc = nullptr;
        layer.record.abortProc = nullptr;
        EffectRenderer renderer;  // never prepared: no coverage
        const std::vector<uint8_t> before = layer.pixels;
        EXPECT_EQ(WriteImage(layer.record, renderer), noErr);
        EXPECT_EQ(layer.pixels, before);
    }
}

TEST(PrepareHostImage, RequestsTheSelectionAndAllocatesACleanMask) {
    FilterRecord r{};
    r.filterRect = VRect{5, 10, 25, 40};  // top, left, bottom, right
    r.advanceState = Advance;
    // A host selection of 30 by 20 bytes, all selected, with rows 30 bytes apart.
    std::vector<uint8_t> selection(30 * 20, 255);
    r.maskData = selection.data();
    r.maskRowBytes = 30;
    EffectRenderer renderer;
    g_calls = Calls{};
    EXPECT_EQ(PrepareHostImage(r, renderer), noErr);
    // advanceState is called exactly once.
    EXPECT_EQ(g_calls.advances, 1);
    // The selection is requested over the whole filter rectangle.
    EXPECT_EQ(r.maskRect.left, 10);
    EXPECT_EQ(r.maskRect.bottom, 25);
    EXPECT_EQ(r.maskRate, 0x00010000);
    EXPECT_EQ(r.maskPadding, -1);
    // 40 - 10 = 30 columns and 25 - 5 = 20 rows give 600 coverage bytes, with the origin at left
    // 10, top 5.
    EXPECT_EQ(renderer.width, 30);
    EXPECT_EQ(renderer.height, 20);
    EXPECT_EQ(renderer.maskSize, 600);
    EXPECT_EQ(renderer.mask.rowBytes, 30);
    EXPECT_EQ(renderer.imageLeft, 10);
    EXPECT_EQ(renderer.imageTop, 5);
    // selectionMask points straight at the host's selection bytes.
    EXPECT_EQ(renderer.selectionMask, selection.data());
    // The coverage starts at 0 everywhere.
    for (int i = 0; i < renderer.maskSize; ++i) ASSERT_EQ(renderer.maskBuffer[i], 0);
}

TEST(PrepareHostImage, UnusableRequestsFailCleanly) {
    EffectRenderer renderer;
    FilterRecord huge{};
    // 100000 by 100000 would be 10^10 bytes of coverage.
    huge.filterRect = VRect{0, 0, 100000, 100000};
    EXPECT_EQ(PrepareHostImage(huge, renderer), memFullErr);  // no advanceState: none is called
    // The failure leaves no buffer behind.
    EXPECT_EQ(renderer.maskBuffer, nullptr);

    FilterRecord empty{};
    // Top equal to bottom: no rows, so success with an empty mask.
    empty.filterRect = VRect{10, 10, 10, 50};
    EXPECT_EQ(PrepareHostImage(empty, renderer), noErr);
    EXPECT_EQ(renderer.maskSize, 0);

    FilterRecord shortRows{};
    shortRows.filterRect = VRect{0, 0, 4, 8};
    uint8_t mask[32] = {};
    shortRows.maskData = mask;
    shortRows.maskRowBytes = 4;  // rows narrower than the rectangle
    // Rows narrower than the rectangle are refused, and no selection is kept.
    EXPECT_EQ(PrepareHostImage(shortRows, renderer), filterBadParameters);
    EXPECT_EQ(renderer.selectionMask, nullptr);
}

// A host that cannot deliver the selection: the start ends with the host's
// error and requests nothing, so no line is drawn over unselected pixels.
TEST(PrepareHostImage, AFailingAdvanceStateEndsTheStart) {
    FilterRecord r{};
    r.filterRect = VRect{0, 0, 20, 30};
    r.inRect = r.outRect = VRect{1, 1, 2, 2};
    // A host that answers -1.
    r.advanceState = [] { return int16_t{-1}; };
    EffectRenderer renderer;
    EXPECT_EQ(PrepareHostImage(r, renderer), -1);
    EXPECT_EQ(renderer.maskBuffer, nullptr);

    ScopedModuleFolder module;
    int16_t result = 0;
    // The full start through the entry point reports the same error.
    PluginMainEntry(filterSelectorStart, &r, nullptr, &result);
    EXPECT_EQ(result, -1);
    // All three rectangles end with zero width, though inRect and outRect were one pixel wide
    // before the start.
    for (const VRect& rect : {r.inRect, r.outRect, r.maskRect}) {
        EXPECT_EQ(rect.right - rect.left, 0) << "nothing is requested";
    }
}

TEST(ChooseForegroundColour, AsksInTheImagesColourSpace) {
    // Lab images are asked in RGB space; each other mode in its own space.
    struct Case {
        int16_t mode, space;
    } cases[] = {{plugInModeGrayScale, plugIncolorServicesGraySpace},
                 {plugInModeRGBColor, plugIncolorServicesRGBSpace},
                 {plugInModeCMYKColor, plugIncolorServicesCMYKSpace},
                 {plugInModeHSLColor, plugIncolorServicesHSLSpace},
                 {plugInModeHSBColor, plugIncolorServicesHSBSpace},
                 {plugInModeLabColor, plugIncolorServicesRGBSpace}};
    for (const Case& c : cases) {
        FilterRecord r{};
        r.imageMode = c.mode;
        r.colorServices = Colour;
        r.advanceState = Advance;
        const uint8_t colour[4] = {1, 2, 3, 4};
        std::memcpy(r.foreColor, colour, 4);
        g_calls = Calls{};
        g_calls.colourResult[0] = 0x1FF;  // only the low byte is kept
        g_calls.colourResult[1] = 2;
        g_calls.colourResult[2] = 3;
        g_calls.colourResult[3] = 4;
        // True because the colour changed.
        EXPECT_TRUE(ChooseForegroundColour(r));
        // infoSize carries the structure's size, and the source and result spaces are the same.
        EXPECT_EQ(g_calls.lastColour.infoSize, static_cast<int32_t>(sizeof(ColorServicesInfo)));
        EXPECT_EQ(g_calls.lastColour.selector, plugIncolorServicesChooseColor);
        EXPECT_EQ(g_calls.lastColour.sourceSpace, c.space);
        EXPECT_EQ(g_calls.lastColour.resultSpace, c.space);
        // lastColour is the request as sent, so this is foreColor[3].
        EXPECT_EQ(g_calls.lastColour.colorComponents[3], 4);
        EXPECT_EQ(r.foreColor[0], 0xFF);
        // advanceState is called once after a changed colour.
        EXPECT_EQ(g_calls.advances, 1);
    }
}

TEST(ChooseForegroundColour, CancelledUnchangedOrMissingPickerChangesNothing) {
    FilterRecord r{};
    r.colorServices = Colour;
    r.advanceState = Advance;
    r.foreColor[0] = 9;
    g_calls = Calls{};
    g_calls.colourAnswer = userCanceledErr;
    // A cancelled picker gives false.
    EXPECT_FALSE(ChooseForegroundColour(r));
    g_calls.colourAnswer = 0;
    g_calls.colourResult[0] = 9;  // the same colour comes back
    // An answer equal to the current colour also counts as no change.
    EXPECT_FALSE(ChooseForegroundColour(r));
    // advanceState is not called when nothing changed.
    EXPECT_EQ(g_calls.advances, 0);
    r.colorServices = nullptr;
    // Without colorServices the call gives false.
    EXPECT_FALSE(ChooseForegroundColour(r));
}

}  // namespace
}  // namespace velmark
