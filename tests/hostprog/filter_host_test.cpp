// The host library's side of every callback, driven by a scripted stand-in
// module: area delivery with padding, output write-back, descriptors,
// handles, the channel-ports suite, displayPixels and the record set-up.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostprog/hostkit/display_pixels.h"
#include "hostprog/hostkit/test_host.h"

namespace velmark::hostkit {
namespace {

// The stand-in module: each selector runs the current script.
using Script = std::function<int16_t(int16_t selector, FilterRecord& record)>;
// A global, because the module entry point is a plain function pointer and cannot carry a closure.
// TearDown clears it.
Script g_script;

// Stands in for the module's entry point. With no script set, every selector returns 0.
void ScriptedMain(int16_t selector, void* record, intptr_t*, int16_t* result) {
    *result = g_script ? g_script(selector, *static_cast<FilterRecord*>(record)) : int16_t{0};
}

// VRect keeps top, left, bottom, right. This helper takes left, top, right, bottom. Right and
// bottom are exclusive, so Rect(0, 0, 2, 2) covers x and y 0..1.
VRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) { return VRect{top, left, bottom, right}; }

// A grey layer whose pixel (x, y) holds 10 * y + x.
HostImage Ramp(int32_t w, int32_t h) {
    HostImage image;
    image.width = w;
    image.height = h;
    image.imageMode = plugInModeGrayScale;
    image.colourPlanes = 1;
    image.Allocate();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) image.Pixel(x, y)[0] = static_cast<uint8_t>(10 * y + x);
    return image;
}

class FilterHostTest : public ::testing::Test {
protected:
    void TearDown() override { g_script = nullptr; }
    // A fresh host for each test, built around ScriptedMain, so the current g_script is what the
    // host calls.
    TestHost host_{&ScriptedMain};
};

// ---- input delivery ---------------------------------------------------------

struct PaddingCase {
    int16_t padding;
    // The value advanceState is expected to return for this padding.
    int16_t advanceResult;
    int outsideValue;  // -1: the nearest edge pixel
};

TEST_F(FilterHostTest, InputOutsideTheImageIsPaddedAsAsked) {
    // A padding of 7 asks for that byte everywhere outside the image. The error padding makes
    // advanceState fail and leaves a host error.
    const PaddingCase cases[] = {
        {plugInWantsEdgeReplication, noErr, -1},
        {7, noErr, 7},
        {plugInDoesNotWantPadding, noErr, 0},
        {plugInWantsErrorOnBoundsException, filterBadParameters, 0},
    };
    for (const PaddingCase& c : cases) {
        HostImage image = Ramp(4, 3);
        std::vector<uint8_t> seen;
        int16_t advance = 1;
        int32_t rowBytes = 0;
        g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
            if (selector != filterSelectorStart) return noErr;
            // On the 4 x 3 ramp this asks for a 6 x 5 area, so every outside pixel kind is
            // covered, corners included.
            r.inRect = Rect(-1, -1, 5, 4);  // one pixel beyond every edge
            r.inLoPlane = r.inHiPlane = 0;
            r.inputPadding = c.padding;
            r.inputRate = 0x00010000;
            advance = r.advanceState();
            if (advance == noErr) {
                rowBytes = r.inRowBytes;
                const auto* p = static_cast<const uint8_t*>(r.inData);
                // Six bytes are copied from each of the five rows. Rows are stepped by inRowBytes,
                // which must be 6 for the index below to hold.
                for (int y = 0; y < 5; ++y) seen.insert(seen.end(), p + y * r.inRowBytes, p + y * r.inRowBytes + 6);
            }
            // An empty request ends the run after start, so the host makes no continue call.
            r.inRect = VRect{0, 0, 0, 0};
            return noErr;
        };
        host_.RunFilter(image, RunOptions{});
        EXPECT_EQ(advance, c.advanceResult) << c.padding;
        if (c.advanceResult != noErr) {
            EXPECT_FALSE(host_.LastHostError().empty());
            continue;
        }
        ASSERT_EQ(rowBytes, 6);
        for (int y = -1; y < 4; ++y) {
            for (int x = -1; x < 5; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < 4 && y < 3;
                // With edge replication, (-1, -1) reads pixel (0, 0) = 0, and (4, 2) reads (3, 2)
                // = 23. With padding 7 both give 7. Without padding both give 0.
                const int expected = inside || c.outsideValue < 0
                                         ? 10 * std::clamp(y, 0, 2) + std::clamp(x, 0, 3)
                                         : c.outsideValue;
                // Buffer position of (x, y): the padded area starts at (-1, -1) and has 6 bytes
                // per row.
                EXPECT_EQ(seen[(y + 1) * 6 + (x + 1)], expected) << "padding " << c.padding << " at " << x << "," << y;
            }
        }
    }
}

// Four planes per pixel: three colour planes plus transparency. Three pixels per row give 12
// bytes.
TEST_F(FilterHostTest, InputDeliversTheRequestedPlanesOnly) {
    HostImage image;
    image.width = 3;
    image.height = 2;
    image.colourPlanes = 3;
    image.transparency = true;
    image.Allocate();
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i);
    const void* wholeLayer = nullptr;
    int32_t wholeRowBytes = 0;
    std::vector<uint8_t> greenBlue;
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector != filterSelectorStart) return noErr;
        r.inRect = r.filterRect;
        r.inLoPlane = 0;
        // Planes 0..3 is every plane of an area inside the layer. The host then hands over the
        // layer's own rows, as the pointer check below shows.
        r.inHiPlane = 3;
        r.advanceState();
        wholeLayer = r.inData;
        wholeRowBytes = r.inRowBytes;
        r.inLoPlane = 1;
        r.inHiPlane = 2;
        r.advanceState();
        const auto* p = static_cast<const uint8_t*>(r.inData);
        // Green and blue need a packed copy. Two rows are read at 2 planes x 3 pixels = 6 bytes
        // each.
        greenBlue.assign(p, p + 2 * r.inRowBytes);
        r.inRect = VRect{0, 0, 0, 0};
        return noErr;
    };
    host_.RunFilter(image, RunOptions{});
    // All planes inside the layer: the layer's own rows.
    EXPECT_EQ(wholeLayer, image.pixels.data());
    EXPECT_EQ(wholeRowBytes, 12);
    // Pixel i holds bytes 4i..4i+3, so planes 1 and 2 give 1, 2, 5, 6, 9, 10 and so on.
    const std::vector<uint8_t> expected = {1, 2, 5, 6, 9, 10, 13, 14, 17, 18, 21, 22};
    EXPECT_EQ(greenBlue, expected);
}

// The selection covers only the 2 x 2 filter rect. Asking for the whole image with edge
// replication shows what lies outside it: unselected 0, not copies of the edge values.
TEST_F(FilterHostTest, MaskIsTheSelectionInsideTheFilterRectAndUnselectedAround) {
    HostImage image = Ramp(4, 4);
    RunOptions options;
    options.filterRect = Rect(1, 1, 3, 3);
    options.selection = std::vector<uint8_t>{10, 20, 30, 40};
    std::vector<uint8_t> around;
    const uint8_t* exact = nullptr;
    int32_t exactRowBytes = 0;
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector != filterSelectorStart) return noErr;
        r.maskRect = Rect(0, 0, 4, 4);
        r.maskPadding = plugInWantsEdgeReplication;
        r.advanceState();
        // 16 bytes read straight through, which assumes the whole-image mask comes with 4 bytes
        // per row.
        around.assign(r.maskData, r.maskData + 16);
        r.maskRect = r.filterRect;
        r.advanceState();
        exact = r.maskData;
        exactRowBytes = r.maskRowBytes;
        r.maskRect = VRect{0, 0, 0, 0};
        return noErr;
    };
    host_.RunFilter(image, options);
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 10, 20, 0, 0, 30, 40, 0, 0, 0, 0, 0};
    EXPECT_EQ(around, expected);
    ASSERT_NE(exact, nullptr);
    // Asked for exactly the filter rect, the mask rows are that rect's width: 2 bytes.
    EXPECT_EQ(exactRowBytes, 2);
}

TEST_F(FilterHostTest, NoSelectionMeansNullMaskData) {
    HostImage image = Ramp(4, 4);
    // A non-null marker, so the check below proves the host wrote null instead of leaving the
    // field unset.
    const uint8_t* mask = reinterpret_cast<const uint8_t*>(1);
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector != filterSelectorStart) return noErr;
        r.maskRect = r.filterRect;
        r.advanceState();
        mask = r.maskData;
        r.maskRect = VRect{0, 0, 0, 0};
        return noErr;
    };
    host_.RunFilter(image, RunOptions{});
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(host_.record().filterCase, filterCaseFlatImageNoSelection);
}

// ---- output --------------------------------------------------------------

// Start asks for `first`; each continue fills the output with `value` and
// asks for the next area of `areas`.
Script PaintAreas(std::vector<VRect> areas, uint8_t value, int16_t continueResult = noErr,
                  int16_t finishResult = noErr) {
    // Shared so that the copies std::function makes of this lambda, such as the one wrapped below,
    // step through one area list. It also lets the const lambda advance the counter.
    auto next = std::make_shared<size_t>(0);
    return [areas, value, continueResult, finishResult, next](int16_t selector, FilterRecord& r) -> int16_t {
        // Finish returns the chosen result without painting, so failures at finish can be tested
        // after a full paint.
        if (selector == filterSelectorFinish) return finishResult;
        auto request = [&](const VRect& a) {
            r.outRect = r.inRect = a;
            r.outLoPlane = r.inLoPlane = 0;
            // Output and input both cover every plane, 0..planes-1.
            r.outHiPlane = r.inHiPlane = static_cast<int16_t>(r.planes - 1);
        };
        if (selector == filterSelectorStart) {
            *next = 0;
            request(areas[(*next)++]);
        } else if (selector == filterSelectorContinue) {
            auto* p = static_cast<uint8_t*>(r.outData);
            for (int32_t y = 0; y < r.outRect.bottom - r.outRect.top; ++y)
                std::memset(p + y * r.outRowBytes, value, static_cast<size_t>(r.outRect.right - r.outRect.left) * r.outColumnBytes);
            // The error comes after painting, so tests can compare the painted buffer with the
            // untouched layer.
            if (continueResult != noErr) return continueResult;
            if (*next < areas.size()) {
                request(areas[(*next)++]);
            } else {
                // An empty area after the last one ends the continue calls.
                request(VRect{0, 0, 0, 0});
            }
            // Zero says the module applied the selection itself, so the host writes the output
            // without masking.
            r.autoMask = 0;
        }
        return noErr;
    };
}

// PaintAreas, leaving autoMask on: the host masks the output itself.
Script PaintAreasLeavingAutoMaskOn(std::vector<VRect> areas, uint8_t value) {
    Script paint = PaintAreas(std::move(areas), value);
    return [paint](int16_t selector, FilterRecord& r) -> int16_t {
        const int16_t rc = paint(selector, r);
        // Set after every selector, so it overrides PaintAreas' zero and the host masks the
        // output.
        r.autoMask = 1;
        return rc;
    };
}

TEST_F(FilterHostTest, OutputReachesTheLayerOnlyInsideTheRequestedAreas) {
    HostImage image = Ramp(6, 4);
    const HostImage before = image;
    g_script = PaintAreas({Rect(0, 0, 2, 2), Rect(4, 2, 6, 4)}, 200);
    const RunOutcome out = host_.RunFilter(image, RunOptions{});
    ASSERT_TRUE(out.ok()) << out.hostError;
    // One continue call per requested area.
    EXPECT_EQ(out.continueCalls, 2);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool painted = (x < 2 && y < 2) || (x >= 4 && y >= 2);
            EXPECT_EQ(image.Pixel(x, y)[0], painted ? 200 : before.Pixel(x, y)[0]) << x << "," << y;
        }
}

TEST_F(FilterHostTest, AFailedSelectorLeavesTheLayerAsItWas) {
    struct Case {
        int16_t continueResult, finishResult;
    };
    for (const Case& c : {Case{userCanceledErr, noErr}, Case{memFullErr, noErr}, Case{noErr, filterBadParameters}}) {
        HostImage image = Ramp(6, 4);
        const HostImage before = image;
        g_script = PaintAreas({Rect(0, 0, 6, 4)}, 99, c.continueResult, c.finishResult);
        const RunOutcome out = host_.RunFilter(image, RunOptions{});
        // The result is the first failing selector's: continue if it failed, otherwise finish.
        EXPECT_EQ(out.result, c.continueResult != noErr ? c.continueResult : c.finishResult);
        EXPECT_FALSE(out.written);
        EXPECT_EQ(image.pixels, before.pixels);
        // The output buffer itself held the module's bytes.
        ASSERT_TRUE(host_.LastOutput().has_value());
        // The 6 x 4 single-plane buffer still holds the module's 24 bytes of 99, although none
        // reached the layer.
        EXPECT_EQ(host_.LastOutput()->bytes, std::vector<uint8_t>(24, 99));
    }
}

// A host still decoding its image is asked once, only when the module first
// wants pixels: the selection is delivered before, and a "no" fails the run
// with the layer untouched (also for channel reads).
TEST_F(FilterHostTest, PixelsAreAskedForOnceWhenTheModuleFirstWantsThem) {
    enum Want { kInAndOut, kOutInPlace, kInOnly };
    // `there` is the pixelsReady answer. `want` picks what the module writes: output into a copy,
    // output in place, or input only.
    for (const bool there : {true, false}) {
        for (const Want want : {kInAndOut, kOutInPlace, kInOnly}) {
            HostImage image = Ramp(6, 4);
            const HostImage before = image;
            std::vector<std::string> order;
            const Script paint = PaintAreas({Rect(0, 0, 6, 4)}, 77);
            int32_t channelRead = -1;
            g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
                if (selector == filterSelectorStart) {
                    r.maskRect = r.filterRect;
                    // Reading the mask needs no pixels, so "mask" is logged before the host asks
                    // for them.
                    order.push_back(r.advanceState() == noErr ? "mask" : "mask failed");
                    r.maskRect = VRect{0, 0, 0, 0};
                    const void* suite = nullptr;
                    r.sSPBasic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite);
                    uint8_t plane[24] = {};
                    const VRect all = Rect(0, 0, 6, 4);
                    // A 6 x 4 byte plane: 48 bits per row, 8 bits per column, no bit offset, depth
                    // 8.
                    PixelMemoryDesc dest{plane, 6 * 8, 8, 0, 8};
                    channelRead = static_cast<const ChannelPortsSuite*>(suite)->ReadPixelsFromLevel(
                        r.documentInfo->mergedCompositeChannels->port, 0, &all, &dest);
                    r.sSPBasic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion);
                }
                if (selector == filterSelectorContinue) order.push_back("continue");
                if (want != kInOnly) return paint(selector, r);
                // Input-only runs ask for the filter rect on start and nothing on continue, so the
                // layer is never written.
                if (selector == filterSelectorStart) r.inRect = r.filterRect;
                if (selector == filterSelectorContinue) r.inRect = VRect{0, 0, 0, 0};
                return noErr;
            };
            host_.outputInPlace = want == kOutInPlace;
            host_.pixelsReady = [&] {
                order.push_back("pixels");
                return there;
            };
            const RunOutcome out = host_.RunFilter(image, RunOptions{});
            const std::vector<std::string> expected =
                there ? std::vector<std::string>{"mask", "pixels", "continue"} : std::vector<std::string>{"mask", "pixels"};
            EXPECT_EQ(order, expected) << there << want;
            EXPECT_EQ(out.ok(), there) << out.hostError;
            EXPECT_EQ(channelRead == 0, there);
            if (there) {
                EXPECT_EQ(image.pixels, want == kInOnly ? before.pixels : PixelBytes(24, 77)) << want;
            } else {
                // When the host refuses, the run fails with this message, and neither the layer
                // nor the channel read gets data.
                EXPECT_NE(out.hostError.find("pixels cannot be had"), std::string::npos) << out.hostError;
                EXPECT_EQ(image.pixels, before.pixels);
            }
        }
    }
    host_.pixelsReady = nullptr;
    host_.outputInPlace = false;
}

TEST_F(FilterHostTest, OutputAreaOutsideTheImageIsRefused) {
    HostImage image = Ramp(6, 4);
    const HostImage before = image;
    // Right edge 7 is past the 6-pixel width. The area is refused before any continue call.
    g_script = PaintAreas({Rect(4, 2, 7, 4)}, 1);
    const RunOutcome out = host_.RunFilter(image, RunOptions{});
    EXPECT_FALSE(out.ok());
    EXPECT_NE(out.hostError.find("outside the image"), std::string::npos) << out.hostError;
    EXPECT_EQ(out.continueCalls, 0);
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST_F(FilterHostTest, HostMasksTheOutputWhenTheModuleLeavesAutoMaskOn) {
    HostImage image = Ramp(2, 2);  // 0, 1, 10, 11
    RunOptions options;
    options.selection = std::vector<uint8_t>{255, 0, 128, 0};
    g_script = PaintAreasLeavingAutoMaskOn({Rect(0, 0, 2, 2)}, 200);
    ASSERT_TRUE(host_.RunFilter(image, options).ok());
    EXPECT_EQ(image.Pixel(0, 0)[0], 200);
    EXPECT_EQ(image.Pixel(1, 0)[0], 1);
    // Blend of 200 and the old 10 at selection 128: (200 * 128 + 10 * 127 + 127) / 255 = 26997 /
    // 255 = 105. Adding 127 rounds to the nearest value.
    EXPECT_EQ(image.Pixel(0, 1)[0], (200 * 128 + 10 * 127 + 127) / 255);
    EXPECT_EQ(image.Pixel(1, 1)[0], 11);
}

// The output buffer in place: the layer's own rows when every plane of an
// area inside the layer is asked for and there is no selection; a copy
// otherwise, with the same result in the layer either way.
TEST_F(FilterHostTest, OutputInPlaceIsTheLayerItselfWhereNothingNeedsTheSource) {
    struct Case {
        const char* name;
        bool inPlace;
        bool selection;
        int16_t lo, hi;  // output planes
        bool expectLayerRows;
    };
    // Only every plane, no selection and in-place set together give the layer's own rows. The
    // other three cases hand over a copy.
    const Case cases[] = {
        {"copy", false, false, 0, 3, false},
        {"in place", true, false, 0, 3, true},
        {"in place, some planes", true, false, 1, 2, false},
        {"in place, with a selection", true, true, 0, 3, false},
    };
    for (const Case& c : cases) {
        HostImage image;
        image.width = 5;
        image.height = 4;
        image.colourPlanes = 3;
        image.transparency = true;
        image.Allocate();
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i);
        const HostImage before = image;
        RunOptions options;
        // 2 x 2 bytes, one per pixel of the filter rect.
        if (c.selection) options.selection = std::vector<uint8_t>(2 * 2, 255);
        options.filterRect = Rect(1, 1, 3, 3);
        host_.outputInPlace = c.inPlace;
        const void* outData = nullptr;
        int32_t outRowBytes = 0;
        std::vector<uint8_t> seen;  // the output buffer as handed over
        g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
            if (selector == filterSelectorStart) {
                r.inRect = r.outRect = r.filterRect;
                r.inLoPlane = 0;
                r.inHiPlane = 3;
                r.outLoPlane = c.lo;
                r.outHiPlane = c.hi;
            } else if (selector == filterSelectorContinue) {
                outData = r.outData;
                outRowBytes = r.outRowBytes;
                auto* p = static_cast<uint8_t*>(r.outData);
                const int n = c.hi - c.lo + 1;
                for (int y = 0; y < 2; ++y) {
                    for (int x = 0; x < 2 * n; ++x) {
                        seen.push_back(p[y * r.outRowBytes + x]);
                        // Row y of the area gets 200 + y, so the check below can tell written
                        // pixels by their value.
                        p[y * r.outRowBytes + x] = static_cast<uint8_t>(200 + y);
                    }
                }
                r.outRect = r.inRect = VRect{0, 0, 0, 0};
                r.autoMask = 0;
            }
            return noErr;
        };
        const RunOutcome out = host_.RunFilter(image, options);
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.hostError;
        // In place, outData points at the layer's pixel (1, 1), the filter rect's top-left corner.
        EXPECT_EQ(outData == image.Pixel(1, 1), c.expectLayerRows) << c.name;
        if (c.expectLayerRows) {
            EXPECT_EQ(outRowBytes, static_cast<int32_t>(image.RowBytes())) << c.name;
        }
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                for (int k = 0; k < 4; ++k) {
                    const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
                    const bool written = inside && k >= c.lo && k <= c.hi;
                    // The module found the source pixels in the output buffer.
                    if (written) {
                        const int n = c.hi - c.lo + 1;
                        // `seen` holds 2 * n bytes per area row. Either way the module must find
                        // the source pixels already in the output buffer.
                        EXPECT_EQ(seen[(y - 1) * 2 * n + (x - 1) * n + (k - c.lo)], before.Pixel(x, y)[k])
                            << c.name << " at " << x << "," << y << " plane " << k;
                    }
                    EXPECT_EQ(image.Pixel(x, y)[k], written ? 200 + (y - 1) : before.Pixel(x, y)[k])
                        << c.name << " at " << x << "," << y << " plane " << k;
                }
            }
        }
    }
}

TEST_F(FilterHostTest, OutputInPlaceStillMasksAndKeepsTheLastOutput) {
    // With a selection the host keeps a copy, so it can still mask.
    {
        // The selection forces a copy even in place, so masking gives the same values as in the
        // copy test above.
        HostImage image = Ramp(2, 2);  // 0, 1, 10, 11
        RunOptions options;
        options.selection = std::vector<uint8_t>{255, 0, 128, 0};
        g_script = PaintAreasLeavingAutoMaskOn({Rect(0, 0, 2, 2)}, 200);
        host_.outputInPlace = true;
        ASSERT_TRUE(host_.RunFilter(image, options).ok());
        EXPECT_EQ(image.Pixel(0, 0)[0], 200);
        EXPECT_EQ(image.Pixel(1, 0)[0], 1);
        EXPECT_EQ(image.Pixel(0, 1)[0], (200 * 128 + 10 * 127 + 127) / 255);
        EXPECT_EQ(image.Pixel(1, 1)[0], 11);
    }
    // In place, the last output is read back from the layer; a failed
    // continue leaves what the module wrote in the layer.
    {
        HostImage image = Ramp(6, 4);
        // Continue paints 77 and then reports a cancel.
        g_script = PaintAreas({Rect(1, 1, 4, 3)}, 77, userCanceledErr);
        host_.outputInPlace = true;
        host_.keepLastOutput = true;
        const RunOutcome out = host_.RunFilter(image, RunOptions{});
        EXPECT_EQ(out.result, userCanceledErr);
        EXPECT_FALSE(out.written);
        ASSERT_TRUE(host_.LastOutput().has_value());
        // The kept output is the 3 x 2 area of one plane, read back from the layer.
        EXPECT_EQ(host_.LastOutput()->bytes, std::vector<uint8_t>(3 * 2, 77));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool painted = x >= 1 && x < 4 && y >= 1 && y < 3;
                // In place there is nothing to roll back, so the cancelled run's paint stays in
                // the layer.
                EXPECT_EQ(image.Pixel(x, y)[0], painted ? 77 : 10 * y + x) << x << "," << y;
            }
    }
}

// ---- descriptors and handles ----------------------------------------------

TEST_F(FilterHostTest, PlaybackDescriptorIsReadAndTheRecordedOneReturned) {
    HostImage image = Ramp(2, 2);
    RunOptions options;
    options.playbackPreset = "speedy";
    std::string played;
    int16_t noKeyYet = 0;
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        DescriptorParameters* d = r.descriptorParameters;
        if (selector == filterSelectorStart) {
            // The key list ends with 0.
            const DescriptorKeyID keys[] = {keyPreset, 0};
            PIReadDescriptor token = d->readDescriptorProcs->openReadDescriptorProc(d->descriptor, keys);
            DescriptorKeyID key = 0;
            DescType type = 0;
            int32_t flags = 0;
            while (d->readDescriptorProcs->getKeyProc(token, &key, &type, &flags)) {
                Str255 text{};
                if (d->readDescriptorProcs->getStringProc(token, text) == 0)
                    played.assign(reinterpret_cast<char*>(text + 1), text[0]);
            }
            d->readDescriptorProcs->closeReadDescriptorProc(token);
            r.handleProcs->disposeProc(d->descriptor);
            // The second dispose is logged as "dispose unknown" and has no other effect.
            r.handleProcs->disposeProc(d->descriptor);  // once too often: refused, harmless
            d->descriptor = nullptr;
        } else if (selector == filterSelectorFinish) {
            PIWriteDescriptor token = d->writeDescriptorProcs->openWriteDescriptorProc();
            // A Pascal string of length 4.
            const uint8_t name[] = {4, 'f', 'a', 's', 't'};
            d->writeDescriptorProcs->putStringProc(token, keyPreset, name);
            // The written descriptor replaces d->descriptor. The run reports it as recordedPreset
            // "fast".
            d->writeDescriptorProcs->closeWriteDescriptorProc(token, &d->descriptor);
            // A string cannot be read before its key was reported.
            PIReadDescriptor reader = d->readDescriptorProcs->openReadDescriptorProc(d->descriptor, nullptr);
            Str255 text{};
            // getString before any getKey is refused. The log shows it as -1701.
            noKeyYet = d->readDescriptorProcs->getStringProc(reader, text);  // no key reported yet
            d->readDescriptorProcs->closeReadDescriptorProc(reader);
        }
        return noErr;
    };
    const RunOutcome out = host_.RunFilter(image, options);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(played, "speedy");
    EXPECT_EQ(out.recordedPreset, "fast");
    EXPECT_NE(noKeyYet, 0);
    const std::vector<std::string> calls = host_.DescriptorCalls();
    const std::vector<std::string> expected = {
        "openRead", "getKey prst TEXT", "getString 0 speedy", "getKey none", "closeRead",
        "openWrite", "putString prst fast", "closeWrite 0", "openRead", "getString -1701", "closeRead"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(host_.HandleCalls(), (std::vector<std::string>{"dispose", "dispose unknown"}));
    // No handle is left once the run returns, including the descriptor written at finish.
    EXPECT_EQ(host_.LiveHandles(), 0u);
}

TEST_F(FilterHostTest, HandlesAreRealMemoryBlocks) {
    HostImage image = Ramp(2, 2);
    int32_t size = -1;
    bool keptBytes = false;
    HostHandle failed = reinterpret_cast<HostHandle>(1);
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector != filterSelectorStart) return noErr;
        HandleProcs& h = *r.handleProcs;
        HostHandle block = h.newProc(64);
        auto* p = static_cast<uint8_t*>(h.lockProc(block));
        for (int i = 0; i < 64; ++i) p[i] = static_cast<uint8_t>(i);
        h.unlockProc(block);
        size = h.getSizeProc(block);
        p = static_cast<uint8_t*>(h.lockProc(block));
        keptBytes = p[63] == 63;
        h.unlockProc(block);
        h.disposeProc(block);
        // A negative size gives null instead of a block.
        failed = h.newProc(-5);
        // This block is left undisposed. LiveHandles 0 below shows the host frees it when the run
        // ends.
        h.newProc(8);  // never disposed: the host frees it at the end
        return noErr;
    };
    ASSERT_TRUE(host_.RunFilter(image, RunOptions{}).ok());
    EXPECT_EQ(size, 64);
    EXPECT_TRUE(keptBytes);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(host_.LiveHandles(), 0u);
}

// ---- channel ports and documentInfo ----------------------------------------

TEST_F(FilterHostTest, ChannelPortsReadTheDocumentsPlanes) {
    HostImage image;
    image.width = 3;
    image.height = 2;
    image.colourPlanes = 3;
    image.transparency = true;
    // Three colour planes, transparency and one extra plane make 5 bytes per pixel.
    image.extraPlanes = 1;
    image.Allocate();
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i);
    int merged = 0, transparency = 0, extra = 0;
    int32_t wrongName = 0, wrongLevel = 0, outside = 0, ok = -1;
    std::vector<uint8_t> blue(12, 0xEE);
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector != filterSelectorStart) return noErr;
        for (ChannelInfo* c = r.documentInfo->mergedCompositeChannels; c; c = c->next) ++merged;
        for (ChannelInfo* c = r.documentInfo->mergedTransparency; c; c = c->next) ++transparency;
        for (ChannelInfo* c = r.documentInfo->alphaChannels; c; c = c->next) ++extra;
        const void* suite = nullptr;
        wrongName = r.sSPBasic->AcquireSuite("Some Other Suite", 3, &suite);
        EXPECT_EQ(r.sSPBasic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite), 0);
        const auto* ports = static_cast<const ChannelPortsSuite*>(suite);
        // The third port in the merged composite list is blue.
        ChannelPort port = r.documentInfo->mergedCompositeChannels->next->next->port;  // blue
        Boolean8 canRead = 0;
        EXPECT_EQ(ports->CanRead(port, &canRead), 0);
        EXPECT_TRUE(canRead);
        const VRect rect = Rect(0, 0, 3, 2);
        // Every other byte: rows of 3 * 16 bits, column step 16 bits,
        // offset 8 bits.
        PixelMemoryDesc dest{blue.data(), 3 * 16, 16, 8, 8};
        ok = ports->ReadPixelsFromLevel(port, 0, &rect, &dest);
        // Only level 0 can be read. Level 1 is refused.
        wrongLevel = ports->ReadPixelsFromLevel(port, 1, &rect, &dest);
        const VRect beyond = Rect(0, 0, 4, 2);
        // x 4 lies past the 3-pixel width, so the read is refused.
        outside = ports->ReadPixelsFromLevel(port, 0, &beyond, &dest);
        r.sSPBasic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion);
        return noErr;
    };
    ASSERT_TRUE(host_.RunFilter(image, RunOptions{}).ok());
    EXPECT_EQ(merged, 3);
    EXPECT_EQ(transparency, 1);
    EXPECT_EQ(extra, 1);
    EXPECT_NE(wrongName, 0);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(wrongLevel, 0);
    EXPECT_NE(outside, 0);
    // Blue is plane 2 of 5-byte pixels: bytes 2, 7, 12, ...
    const std::vector<uint8_t> expected = {0xEE, 2, 0xEE, 7, 0xEE, 12, 0xEE, 17, 0xEE, 22, 0xEE, 27};
    EXPECT_EQ(blue, expected);
}

// ---- optional parts and set-up --------------------------------------------

TEST_F(FilterHostTest, PartsSwitchedOffAreNullInTheRecord) {
    HostImage image = Ramp(2, 2);
    host_.offers = HostOffers{false, false, false, false, false, false, false, false, false, false};
    FilterRecord seen{};
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector == filterSelectorStart) seen = r;
        return noErr;
    };
    ASSERT_TRUE(host_.RunFilter(image, RunOptions{}).ok());
    // advanceState is always set. Every other optional part is null when it is not offered.
    EXPECT_NE(seen.advanceState, nullptr);
    EXPECT_EQ(seen.progressProc, nullptr);
    EXPECT_EQ(seen.abortProc, nullptr);
    EXPECT_EQ(seen.processEvent, nullptr);
    EXPECT_EQ(seen.colorServices, nullptr);
    EXPECT_EQ(seen.displayPixels, nullptr);
    EXPECT_EQ(seen.descriptorParameters, nullptr);
    EXPECT_EQ(seen.handleProcs, nullptr);
    EXPECT_EQ(seen.sSPBasic, nullptr);
    EXPECT_EQ(seen.documentInfo, nullptr);
}

TEST_F(FilterHostTest, RecordDescribesTheLayer) {
    struct Layer {
        int16_t colour;
        bool transparency;
        int16_t extra;
        bool locked;
        bool selection;
        int16_t expectedCase;
    };
    const Layer layers[] = {
        {1, false, 0, false, false, filterCaseFlatImageNoSelection},
        {3, false, 0, false, true, filterCaseFlatImageWithSelection},
        {3, true, 0, false, false, filterCaseEditableTransparencyNoSelection},
        {4, true, 1, false, true, filterCaseEditableTransparencyWithSelection},
        {3, true, 2, true, false, filterCaseProtectedTransparencyNoSelection},
        {1, true, 4, true, true, filterCaseProtectedTransparencyWithSelection},
    };
    for (const Layer& l : layers) {
        HostImage image;
        image.width = 3;
        image.height = 1;
        image.colourPlanes = l.colour;
        image.transparency = l.transparency;
        image.extraPlanes = l.extra;
        image.Allocate();
        RunOptions options;
        options.lockedTransparency = l.locked;
        if (l.selection) options.selection = std::vector<uint8_t>(3, 255);
        // Begin sets up the record without calling the module and returns an empty string on
        // success. End closes it before the next layer.
        ASSERT_EQ(host_.Begin(image, options), "");
        const FilterRecord& r = host_.record();
        EXPECT_EQ(r.filterCase, l.expectedCase);
        // Planes counts colour, transparency and extra planes together. inLayerPlanes counts only
        // the colour planes.
        EXPECT_EQ(r.planes, image.Planes());
        EXPECT_EQ(r.inLayerPlanes, l.colour);
        EXPECT_EQ(r.inTransparencyMask, l.transparency ? 1 : 0);
        EXPECT_EQ(r.inNonLayerPlanes, l.extra);
        EXPECT_TRUE(r.filterRect == Rect(0, 0, 3, 1));
        host_.End(false);
    }
}

TEST_F(FilterHostTest, BadSetUpsAreRefusedBeforeTheModuleIsCalled) {
    struct Case {
        const char* what;
        std::function<void(HostImage&, RunOptions&)> damage;
        const char* expected;
    };
    // Each damage breaks one rule: the right edge 5 lies past width 4, 5 selection bytes instead
    // of 4 x 2 = 8, one pixel byte short, and a preset name longer than 255 bytes.
    const Case cases[] = {
        {"rectangle outside", [](HostImage&, RunOptions& o) { o.filterRect = Rect(2, 0, 5, 2); }, "does not lie inside"},
        {"selection of the wrong size", [](HostImage&, RunOptions& o) { o.selection = std::vector<uint8_t>(5); },
         "the selection holds 5 bytes"},
        {"short pixel buffer", [](HostImage& i, RunOptions&) { i.pixels.pop_back(); }, "pixel buffer holds"},
        {"preset name too long", [](HostImage&, RunOptions& o) { o.playbackPreset = std::string(300, 'a'); },
         "longer than 255 bytes"},
    };
    int calls = 0;
    g_script = [&](int16_t, FilterRecord&) -> int16_t {
        ++calls;
        return noErr;
    };
    for (const Case& c : cases) {
        HostImage image = Ramp(4, 2);
        const HostImage before = image;
        RunOptions options;
        c.damage(image, options);
        const RunOutcome out = host_.RunFilter(image, options);
        EXPECT_NE(out.hostError.find(c.expected), std::string::npos) << c.what << ": " << out.hostError;
        EXPECT_FALSE(out.ok());
    }
    // Zero calls over every case: each refusal happens before any selector.
    EXPECT_EQ(calls, 0);
}

TEST_F(FilterHostTest, EmptyAndOnePixelRectangles) {
    // An empty rect at (2, 1), then the single pixel (3, 1), whose ramp value is 13.
    for (const VRect& rect : {Rect(2, 1, 2, 1), Rect(3, 1, 4, 2)}) {
        HostImage image = Ramp(4, 2);
        RunOptions options;
        options.filterRect = rect;
        g_script = PaintAreas({rect}, 77);
        const RunOutcome out = host_.RunFilter(image, options);
        ASSERT_TRUE(out.ok()) << out.hostError;
        const bool empty = RectEmpty(rect);
        EXPECT_EQ(out.continueCalls, empty ? 0 : 1);
        EXPECT_EQ(image.Pixel(3, 1)[0], empty ? 13 : 77);
    }
}

TEST_F(FilterHostTest, AbortFromTheNthCall) {
    HostImage image = Ramp(2, 2);
    std::vector<bool> answers;
    g_script = [&](int16_t selector, FilterRecord& r) -> int16_t {
        if (selector == filterSelectorStart)
            for (int i = 0; i < 4; ++i) answers.push_back(r.abortProc() != 0);
        return noErr;
    };
    // From the third call on, abortProc answers yes. The first two calls answer no.
    host_.AbortFromCall(3);
    host_.RunFilter(image, RunOptions{});
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(host_.AbortCalls(), 4);
}

TEST_F(FilterHostTest, AboutGetsAnAboutRecord) {
    TestHost about([](int16_t selector, void* record, intptr_t*, int16_t* result) {
        *result = selector == filterSelectorAbout && static_cast<AboutRecord*>(record)->platformData != nullptr ? 0 : -1;
    });
    EXPECT_EQ(about.Call(filterSelectorAbout), 0);
}

// ---- displayPixels ---------------------------------------------------------

TEST(DisplayPixels, PaintsTheMapWithItsTransparency) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);  // blue background
    cairo_paint(cr);
    // A 2 x 1 RGBA map: opaque red, then green at transparency 0.
    uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 0};
    DisplayPixelMask mask{nullptr, pixels + 3, 8, 4, 0};
    // VRect{0, 0, 1, 2} is top 0, left 0, bottom 1, right 2: one row of two pixels.
    DisplayPixelMap map{1, VRect{0, 0, 1, 2}, plugInModeRGBColor, 8, 4, 1, pixels, nullptr, &mask};
    const VRect src{0, 0, 1, 2};
    EXPECT_EQ(PaintPixelMap(&map, &src, 2, 3, cr), noErr);
    cairo_surface_flush(surface);
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    // The stride is in bytes, so it is divided by 4 to index ARGB32 pixels held as native
    // 0xAARRGGBB words.
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    EXPECT_EQ(data[2 * stride + 3], 0xFFFF0000u);  // red painted at row 2, column 3
    EXPECT_EQ(data[2 * stride + 4], 0xFF0000FFu);  // transparent: background stays
    EXPECT_EQ(data[0], 0xFF0000FFu);
    // Bad maps and a missing context paint nothing and say so.
    const VRect beyond{0, 0, 2, 2};
    // This source asks for two rows from a one-row map, so it is refused.
    EXPECT_EQ(PaintPixelMap(&map, &beyond, 0, 0, cr), filterBadParameters);
    EXPECT_EQ(PaintPixelMap(&map, &src, 0, 0, nullptr), filterBadParameters);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(DisplayPixels, ModesConvertToRgb) {
    struct Case {
        int32_t mode;
        std::vector<uint8_t> planes;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {plugInModeGrayScale, {90}, 90, 90, 90},
        {plugInModeRGBColor, {1, 2, 3}, 1, 2, 3},
        {plugInModeCMYKColor, {255, 0, 0, 0}, 0, 255, 255},
        {plugInModeCMYKColor, {0, 0, 0, 255}, 0, 0, 0},
        {plugInModeHSBColor, {0, 255, 255}, 255, 0, 0},
        {plugInModeHSLColor, {0, 0, 128}, 128, 128, 128},
    };
    for (const Case& c : cases) {
        uint8_t rgb[3];
        PlanesToRgb(c.mode, c.planes.data(), 1, rgb);
        EXPECT_EQ(rgb[0], c.r) << c.mode;
        EXPECT_EQ(rgb[1], c.g) << c.mode;
        EXPECT_EQ(rgb[2], c.b) << c.mode;
    }
}

}  // namespace
}  // namespace velmark::hostkit
