// The recording test host driving the filter's dispatch in this process:
// a whole run, a locked transparency, and an abort in the middle of the
// continue pass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include <string>
#include <vector>

#include "host/plugin_main.h"
#include "hostprog/hostkit/test_host.h"
#include "tests/support/test_support.h"
#include "ui/toolkit.h"

namespace velmark::hostkit {
namespace {

// PluginMainEntry runs with the module's own toolkit, as in the module.
const bool kToolkitInstalled = (InstallWxToolkit(), true);

class InProcessHost : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("VELMARK_SEED", "4242", 1);
    }

    // A white, opaque RGBA layer.
    static HostImage WhiteRgba(int32_t w, int32_t h) {
        HostImage image;
        image.width = w;
        image.height = h;
        image.imageMode = plugInModeRGBColor;
        image.colourPlanes = 3;
        image.transparency = true;
        image.Allocate(255);
        return image;
    }

    static int ChangedPixelsInRows(const HostImage& before, const std::vector<uint8_t>& after, int32_t y0,
                                   int32_t y1) {
        int changed = 0;
        const size_t row = before.RowBytes();
        for (int32_t y = y0; y < y1; ++y)
            for (size_t i = 0; i < row; i += before.Planes())
                changed += std::memcmp(&before.pixels[y * row + i], &after[y * row + i], before.Planes()) != 0;
        return changed;
    }

    test::ScopedModuleFolder folder_;  // no presets: "latest" loads the defaults
    test::MessageRecorder messages_;
    TestHost host_{&PluginMainEntry};
};

TEST_F(InProcessHost, WholeRunDrawsLinesInTheForegroundColour) {
    HostImage image = WhiteRgba(160, 120);
    const HostImage before = image;
    RunOptions options;
    BlackIn(image.imageMode, options.foreColor);

    const RunOutcome out = host_.RunFilter(image, options);

    ASSERT_TRUE(out.ok()) << out.result << " " << out.hostError;
    EXPECT_TRUE(out.written);
    EXPECT_EQ(out.continueCalls, 1);
    // prepare, start, continue, finish: every one 0.
    const std::vector<SelectorCall> calls = host_.Selectors();
    ASSERT_EQ(calls.size(), 4u);
    const int16_t expected[] = {filterSelectorPrepare, filterSelectorStart, filterSelectorContinue,
                                filterSelectorFinish};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].selector, expected[i]);
        EXPECT_EQ(calls[i].result, 0);
    }
    // Start asked for the whole layer, all four planes.
    const AreaRequest req = *host_.RequestAfterStart();
    EXPECT_TRUE(req.inRect == (VRect{0, 0, 120, 160}));
    EXPECT_TRUE(req.outRect == (VRect{0, 0, 120, 160}));
    EXPECT_EQ(req.outLoPlane, 0);
    EXPECT_EQ(req.outHiPlane, 3);
    // One progress report per row of the continue pass, totals the row count.
    const std::vector<ProgressCall> rows = host_.ProgressDuring(filterSelectorContinue);
    ASSERT_EQ(rows.size(), 120u);
    for (int32_t y = 0; y < 120; ++y) {
        EXPECT_EQ(rows[y].done, y);
        EXPECT_EQ(rows[y].total, 120);
    }
    // Lines were drawn: some pixels became black, and every changed pixel
    // is a blend of white towards black (grey, opaque).
    int black = 0, changed = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            if (std::memcmp(p, before.Pixel(x, y), 4) == 0) continue;
            ++changed;
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_EQ(p[3], 255);
            black += p[0] == 0;
        }
    }
    EXPECT_GT(black, 50);
    EXPECT_LT(changed, image.width * image.height);
    EXPECT_EQ(host_.LiveHandles(), 0u);
}

TEST_F(InProcessHost, LockedTransparencyRequestsNothing) {
    HostImage image = WhiteRgba(64, 48);
    const HostImage before = image;
    RunOptions options;
    options.lockedTransparency = true;

    const RunOutcome out = host_.RunFilter(image, options);

    EXPECT_TRUE(out.ok());
    EXPECT_EQ(host_.record().filterCase, filterCaseProtectedTransparencyNoSelection);
    EXPECT_FALSE(out.startRequest.Any());
    EXPECT_EQ(out.continueCalls, 0);
    EXPECT_EQ(image.pixels, before.pixels);
    EXPECT_EQ(host_.AbortCallsDuring(filterSelectorStart), 1);
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_EQ(messages_.requests()[0].text, "TransLockMsg");
    // The run still ends with finish.
    ASSERT_FALSE(host_.Selectors().empty());
    EXPECT_EQ(host_.Selectors().back().selector, filterSelectorFinish);
}

TEST_F(InProcessHost, AbortAtRowLeavesLaterRowsAndTheLayerUntouched) {
    HostImage image = WhiteRgba(160, 120);
    const HostImage before = image;
    const int32_t abortRow = 60;
    host_.AbortFromContinueRow(abortRow);

    const RunOutcome out = host_.RunFilter(image, RunOptions{});

    EXPECT_EQ(out.result, userCanceledErr);
    EXPECT_FALSE(out.written);
    EXPECT_EQ(image.pixels, before.pixels);  // nothing reaches the layer
    // The output buffer: rows before the abort were composited, the rest
    // still holds the layer's pixels.
    ASSERT_TRUE(host_.LastOutput().has_value());
    const std::vector<uint8_t>& buffer = host_.LastOutput()->bytes;
    ASSERT_EQ(buffer.size(), before.pixels.size());
    EXPECT_GT(ChangedPixelsInRows(before, buffer, 0, abortRow), 0);
    EXPECT_EQ(ChangedPixelsInRows(before, buffer, abortRow, 120), 0);
    // The last row reported is the one the abort came at; no finish.
    EXPECT_EQ(host_.ProgressDuring(filterSelectorContinue).back().done, abortRow);
    EXPECT_EQ(host_.Selectors().back().selector, filterSelectorContinue);
}

TEST_F(InProcessHost, EveryPlaneLayoutFromOneToSixPlanes) {
    struct Layout {
        int16_t mode, colour;
        bool transparency;
        int16_t extra;
    };
    const Layout layouts[] = {
        {plugInModeGrayScale, 1, false, 0}, {plugInModeGrayScale, 1, true, 0}, {plugInModeRGBColor, 3, false, 0},
        {plugInModeRGBColor, 3, true, 0},   {plugInModeCMYKColor, 4, true, 0}, {plugInModeRGBColor, 3, true, 2},
        {plugInModeRGBColor, 3, false, 3},
    };
    for (const Layout& l : layouts) {
        HostImage image;
        image.width = 90;
        image.height = 70;
        image.imageMode = l.mode;
        image.colourPlanes = l.colour;
        image.transparency = l.transparency;
        image.extraPlanes = l.extra;
        image.Allocate(100);
        const HostImage before = image;
        RunOptions options;
        BlackIn(l.mode, options.foreColor);
        host_.ClearLog();
        const RunOutcome out = host_.RunFilter(image, options);
        const int planes = image.Planes();
        ASSERT_TRUE(out.ok()) << planes << " planes: " << out.result << " " << out.hostError;
        EXPECT_EQ(out.startRequest.outHiPlane, planes - 1) << planes;
        // Lines were drawn; planes beyond the four colour components keep
        // their value.
        int changed = 0;
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                changed += std::memcmp(image.Pixel(x, y), before.Pixel(x, y), planes) != 0;
                for (int k = 4; k < planes; ++k) {
                    if (k != l.colour || !l.transparency) {
                        ASSERT_EQ(image.Pixel(x, y)[k], 100) << planes << " " << k;
                    }
                }
            }
        EXPECT_GT(changed, 0) << planes << " planes";
    }
}

TEST_F(InProcessHost, NullOptionalCallbacksAndEmptyRectangles) {
    host_.offers = HostOffers{false, false, false, false, false, false, false, false, false, false};
    for (const VRect& rect : {VRect{10, 10, 10, 10}, VRect{10, 10, 11, 11}, VRect{0, 0, 48, 64}}) {
        HostImage image = WhiteRgba(64, 48);
        RunOptions options;
        options.filterRect = rect;
        const RunOutcome out = host_.RunFilter(image, options);
        EXPECT_TRUE(out.ok()) << out.result << " " << out.hostError;
        EXPECT_TRUE(out.startRequest.outRect == rect);
    }
    EXPECT_EQ(host_.Count(HostCall::kProgress), 0);
    EXPECT_EQ(host_.Count(HostCall::kAbort), 0);
}

}  // namespace
}  // namespace velmark::hostkit
