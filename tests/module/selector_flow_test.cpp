// The module's selector flow driven by the recording test host in this
// process: which runs render at once, which need the dialog, what start
// requests, how continue composites, the scripting parameter, and hosts that
// leave things out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/effect_renderer.h"
#include "host/host_session.h"
#include "host/plugin_main.h"
#include "hostprog/hostkit/test_host.h"
#include "tests/support/test_support.h"
#include "ui/toolkit.h"

namespace velmark {
namespace {

// PluginMainEntry runs with the module's own toolkit, as in the module.
const bool kToolkitInstalled = (InstallWxToolkit(), true);

using hostkit::AreaRequest;
using hostkit::HostImage;
using hostkit::RunOptions;
using hostkit::RunOutcome;
using hostkit::TestHost;
using hostkit::operator==;

// Builds a host image with the given size, mode and plane layout and fills every byte with fill
// through Allocate, so a test can compare pixels against a known start.
HostImage Layer(int32_t w, int32_t h, int16_t mode, int16_t colourPlanes, bool transparency, int16_t extra,
                uint8_t fill) {
    HostImage image;
    image.width = w;
    image.height = h;
    image.imageMode = mode;
    image.colourPlanes = colourPlanes;
    image.transparency = transparency;
    image.extraPlanes = extra;
    image.Allocate(fill);
    return image;
}

// Each test gets a temporary module folder, a message recorder and a host that calls
// PluginMainEntry directly in this process, with no display variables, so a dialog can never open
// a window.
class SelectorFlow : public ::testing::Test {
protected:
    // Session() state outlives a single test because the same entry point serves every run, so the
    // dialog flag and script preset name a previous test left behind are reset here.
    void SetUp() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("VELMARK_SEED", "77", 1);
        Session().showDialog = false;
        Session().scriptPresetName.clear();
    }
    // Cleared again so a test that set them, such as the Parameters one, does not leak into the
    // next.
    void TearDown() override {
        Session().showDialog = false;
        Session().scriptPresetName.clear();
        ::unsetenv("VELMARK_SEED");
    }
    // Writes a preset named `name` whose lines cover the middle of the image.
    static void SaveMiddlePreset(const std::string& name) {
        // The layout is saved under its own name before the preset that uses it; ASSERT_TRUE in
        // this void helper only returns from the helper, so the caller carries on even if saving
        // failed.
        EffectParams p;
        p.layout.name = "middle";
        p.layout.points = {{50, 0}, {50, 100}};
        p.direction = 2;
        p.length = 30;
        ASSERT_TRUE(p.layout.Save("middle", false));
        ASSERT_TRUE(p.Save(name, name == "latest"));
    }

    // Declaration order matters: the folder is switched before the recorder and host exist and is
    // restored last, when members are destroyed in reverse.
    test::ScopedModuleFolder module_;
    test::MessageRecorder messages_;
    TestHost host_{&PluginMainEntry};
};

TEST_F(SelectorFlow, WithoutDialogTheLinesAreDrawnAtOnceAndTheWholeAreaRequested) {
    HostImage image = Layer(120, 90, plugInModeRGBColor, 3, true, 0, 255);
    const HostImage before = image;
    RunOptions options;
    options.foreColor[0] = 10;
    const RunOutcome out = host_.RunFilter(image, options);
    ASSERT_TRUE(out.ok()) << out.result << out.hostError;
    const AreaRequest req = *host_.RequestAfterStart();
    // VRect lists top, left, bottom, right here, so {0, 0, 90, 120} is the whole 120 by 90 image,
    // for both the input and the mask.
    EXPECT_TRUE(req.inRect == (VRect{0, 0, 90, 120}));
    EXPECT_TRUE(req.maskRect == (VRect{0, 0, 90, 120}));
    EXPECT_EQ(req.inLoPlane, 0);
    // Three colour planes plus the transparency plane give planes 0 to 3.
    EXPECT_EQ(req.inHiPlane, 3) << "RGB with transparency: planes 0..3";
    EXPECT_FALSE(host_.ProgressDuring(filterSelectorStart).empty()) << "the render reports to the host";
    EXPECT_NE(image.pixels, before.pixels);
    // Row 45 is the vertical middle of 90 rows; the first byte at the left edge takes the
    // foreground red of 10.
    EXPECT_EQ(image.Pixel(0, 45)[0], 10) << "the default lines start at the left edge";
    EXPECT_FALSE(Session().toolkitReady) << "finish stops the toolkit";
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(SelectorFlow, FlatImageRequestsItsColourPlanesOnly) {
    HostImage image = Layer(20, 10, plugInModeRGBColor, 3, false, 0, 0);
    ASSERT_TRUE(host_.RunFilter(image, RunOptions{}).ok());
    // Without transparency only the three colour planes are written, so the highest output plane
    // is 2.
    EXPECT_EQ(host_.RequestAfterStart()->outHiPlane, 2);
}

TEST_F(SelectorFlow, ADialogRunWithoutDisplayEndsCleanlyWithTheImageUntouched) {
    HostImage image = Layer(40, 30, plugInModeRGBColor, 3, true, 0, 200);
    const HostImage before = image;
    RunOptions options;
    options.showDialog = true;
    testing::internal::CaptureStderr();
    const RunOutcome out = host_.RunFilter(image, options);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.result, noErr);
    EXPECT_NE(out.result, userCanceledErr) << "not a cancel: the dialog could not be shown";
    // A failed dialog leaves the run before any area is requested, so the pixels must match the
    // copy taken before.
    EXPECT_FALSE(out.startRequest.Any()) << "nothing is requested: the rectangles are as the host set them";
    EXPECT_EQ(image.pixels, before.pixels);
    EXPECT_NE(err.find("needs a display"), std::string::npos) << err;
    EXPECT_FALSE(Session().toolkitReady);
}

TEST_F(SelectorFlow, UnreadableLatestNeedsTheDialogEvenWithoutParameters) {
    // A latest preset with damaged content makes even a run with no parameters fail and shows
    // exactly one message whose text names LoadDefaultMsg.
    module_.WriteFile("preset/latest.zelpreset", "damaged");
    HostImage image = Layer(40, 30, plugInModeGrayScale, 1, false, 0, 0);
    const RunOutcome out = host_.RunFilter(image, RunOptions{});
    EXPECT_NE(out.result, noErr);
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_NE(messages_.requests()[0].text.find("LoadDefaultMsg"), std::string::npos);
}

TEST_F(SelectorFlow, LockedTransparencyRefusesAndRequestsNothing) {
    // Runs once with no selection and once with every pixel selected; the log and recorder are
    // cleared so each pass counts only its own calls.
    for (bool selection : {false, true}) {
        messages_.Clear();
        host_.ClearLog();
        HostImage image = Layer(30, 20, plugInModeRGBColor, 3, true, 0, 90);
        const HostImage before = image;
        RunOptions options;
        options.lockedTransparency = true;
        if (selection) options.selection = std::vector<uint8_t>(30 * 20, 255);
        const RunOutcome out = host_.RunFilter(image, options);
        EXPECT_TRUE(out.ok());
        EXPECT_FALSE(out.startRequest.Any());
        EXPECT_EQ(out.continueCalls, 0);
        EXPECT_EQ(image.pixels, before.pixels);
        ASSERT_EQ(messages_.requests().size(), 1u);
        EXPECT_EQ(messages_.requests()[0].text, "TransLockMsg");
        EXPECT_EQ(messages_.requests()[0].style, 0x804);
        // The refusal is made during start, and the host's abort callback is polled exactly once
        // there.
        EXPECT_EQ(host_.AbortCallsDuring(filterSelectorStart), 1);
    }
}

TEST_F(SelectorFlow, AbortDuringContinueCancelsAndTheHostKeepsItsImage) {
    HostImage image = Layer(60, 50, plugInModeRGBColor, 3, true, 0, 255);
    const HostImage before = image;
    // The host answers abort from row 20 of continue, so the last progress report is 20 of the
    // image's 50 rows and the image is left as it was.
    host_.AbortFromContinueRow(20);
    const RunOutcome out = host_.RunFilter(image, RunOptions{});
    EXPECT_EQ(out.result, userCanceledErr);
    EXPECT_EQ(image.pixels, before.pixels);
    const auto progress = host_.ProgressDuring(filterSelectorContinue);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done, 20);
    EXPECT_EQ(progress.back().total, 50);
    EXPECT_FALSE(Session().toolkitReady);
}

// Continue composites whatever the mask holds: fill it by hand between start
// and continue and compare every byte with the composite's definition.
TEST_F(SelectorFlow, ContinueCompositesAFilledMaskExactly) {
    // Fixed seed so the random pixels, selection and coverage are the same on every run.
    std::mt19937 rng(5);
    HostImage image = Layer(64, 48, plugInModeRGBColor, 3, true, 0, 0);
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(rng());
    const HostImage before = image;
    std::vector<uint8_t> selection(64 * 48);
    // About one pixel in three is fully selected; the rest take a random selection byte.
    for (uint8_t& s : selection) s = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
    RunOptions options;
    options.selection = selection;
    options.foreColor[0] = 200;
    options.foreColor[1] = 30;
    options.foreColor[2] = 90;

    // Drives the selectors by hand instead of RunFilter so the mask can be overwritten between
    // start and continue.
    ASSERT_EQ(host_.Begin(image, options), "");
    ASSERT_EQ(host_.Call(filterSelectorPrepare), noErr);
    ASSERT_EQ(host_.Call(filterSelectorStart), noErr);
    EffectRenderer& renderer = Renderer();
    ASSERT_EQ(renderer.maskSize, 64 * 48);
    std::vector<uint8_t> coverage(64 * 48);
    for (uint8_t& c : coverage) c = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    // Overwriting the mask the start produced makes the check independent of where the lines fell.
    std::memcpy(renderer.maskBuffer.get(), coverage.data(), coverage.size());
    ASSERT_EQ(host_.DeliverRequested(), noErr);
    ASSERT_EQ(host_.Call(filterSelectorContinue), noErr);
    host_.KeepOutput();
    host_.End(true);

    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t* old = before.Pixel(x, y);
            uint8_t want[4] = {old[0], old[1], old[2], old[3]};
            // Combined coverage: mask 255 with selection 255 gives 255, mask 200 with selection
            // 100 gives 45, mask 100 with selection 100 gives -55 and leaves the pixel unchanged.
            int c = coverage[y * 64 + x] + selection[y * 64 + x] - 255;
            if (c > 0) {
                const int a = want[3];
                // New alpha: full coverage makes it opaque; otherwise a + c - a*c/255, e.g. alpha
                // 100 and c 51 give 100 + 51 - 20 = 131.
                const int e = c == 255 ? 255 : a + c - a * c / 255;
                for (int k = 0; k < 3; ++k) {
                    // Integer steps in this exact order, since bytes must match: old 50, alpha
                    // 100, c 51, foreground 200 give (204*50*100)/255 = 4000, plus 51*200 = 14200,
                    // divided by 131 is 108. e is never zero here because c is positive.
                    want[k] = c == 255 ? options.foreColor[k]
                                       : (((255 - c) * old[k] * a) / 255 + c * options.foreColor[k]) / e;
                }
                want[3] = static_cast<uint8_t>(e);
            }
            ASSERT_EQ(0, std::memcmp(image.Pixel(x, y), want, 4)) << x << "," << y;
        }
    }
}

TEST_F(SelectorFlow, PlaybackUsesTheRecordedPresetAndRecordsItAgain) {
    // The preset named by playback is drawn, recorded back under the same name, and its descriptor
    // handle is disposed of, leaving no live handles.
    SaveMiddlePreset("middle lines");
    HostImage image = Layer(100, 60, plugInModeGrayScale, 1, false, 0, 255);
    RunOptions options;
    options.playbackPreset = "middle lines";
    const RunOutcome out = host_.RunFilter(image, options);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.recordedPreset, std::optional<std::string>("middle lines"));
    EXPECT_EQ(image.Pixel(50, 30)[0], 0) << "lines through the middle";
    EXPECT_EQ(image.Pixel(0, 30)[0], 255) << "no lines at the left edge";
    EXPECT_EQ(host_.LiveHandles(), 0u) << "the played descriptor was disposed of";
    const std::vector<std::string> calls = host_.DescriptorCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "openRead");
}

TEST_F(SelectorFlow, PlaybackOfAMissingPresetFallsBackToLatest) {
    // A playback name with no saved preset falls back to latest without showing any message.
    SaveMiddlePreset("latest");
    HostImage image = Layer(100, 60, plugInModeGrayScale, 1, false, 0, 255);
    RunOptions options;
    options.playbackPreset = "gone";
    const RunOutcome out = host_.RunFilter(image, options);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(image.Pixel(50, 30)[0], 0) << "drawn with \"latest\"";
    EXPECT_TRUE(messages_.requests().empty()) << "nothing is shown";
}

// A careless host: every optional part left out, odd rectangles, planes 1..6.
// Planes past the four colour bytes that are not the transparency keep their
// value.
TEST_F(SelectorFlow, CarelessHostsGetTheirResultAndNoCrash) {
    // Each case varies mode and plane layout; strip turns every optional host offer off.
    struct Case {
        const char* what;
        int16_t mode, colourPlanes;
        bool transparency;
        int16_t extra;
        int32_t w, h;
        bool strip;  // leave every optional callback and suite out
    } cases[] = {
        {"grey, 1 plane", plugInModeGrayScale, 1, false, 0, 31, 17, false},
        {"grey with transparency", plugInModeGrayScale, 1, true, 0, 31, 17, true},
        {"RGB", plugInModeRGBColor, 3, false, 0, 31, 17, true},
        {"RGB with transparency and 2 extra planes", plugInModeRGBColor, 3, true, 2, 31, 17, false},
        {"CMYK", plugInModeCMYKColor, 4, false, 0, 31, 17, true},
        {"CMYK with transparency (5 planes)", plugInModeCMYKColor, 4, true, 0, 31, 17, false},
        {"CMYK with transparency and an extra plane (6)", plugInModeCMYKColor, 4, true, 1, 31, 17, true},
        {"RGB with 3 extra planes, no transparency (6)", plugInModeRGBColor, 3, false, 3, 31, 17, false},
        {"one pixel", plugInModeRGBColor, 3, true, 0, 1, 1, true},
        {"one row", plugInModeRGBColor, 3, true, 0, 50, 1, false},
        {"one column", plugInModeGrayScale, 1, false, 0, 1, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host(&PluginMainEntry);
        if (c.strip) {
            host.offers.progress = host.offers.abort = host.offers.processEvent = false;
            host.offers.colorServices = host.offers.displayPixels = false;
            host.offers.descriptors = host.offers.handles = host.offers.basicSuite = false;
            host.offers.documentInfo = false;
        }
        HostImage image = Layer(c.w, c.h, c.mode, c.colourPlanes, c.transparency, c.extra, 255);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                // Planes past the colour and transparency planes are set to 77 before the run.
                for (int k = c.colourPlanes + (c.transparency ? 1 : 0); k < image.Planes(); ++k) {
                    image.Pixel(x, y)[k] = 77;  // extra planes keep their value
                }
            }
        }
        const RunOutcome out = host.RunFilter(image, RunOptions{});
        EXPECT_TRUE(out.ok()) << out.result << " " << out.hostError;
        // The whole plane range, up to the last plane, is requested whatever the layout.
        EXPECT_EQ(host.RequestAfterStart()->outHiPlane, image.Planes() - 1);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                // Only planes from index 4 up are checked: for RGB with three extra planes and no
                // transparency, planes 3 to 5 are extra but plane 3 lies within the four colour
                // bytes and may change.
                for (int k = std::max(4, c.colourPlanes + (c.transparency ? 1 : 0)); k < image.Planes(); ++k) {
                    ASSERT_EQ(image.Pixel(x, y)[k], 77) << x << "," << y << " plane " << k;
                }
            }
        }
    }
}

TEST_F(SelectorFlow, EmptyFilterRectangleRunsAndChangesNothing) {
    HostImage image = Layer(30, 20, plugInModeRGBColor, 3, false, 0, 12);
    const HostImage before = image;
    RunOptions options;
    // Top and bottom are both 5, so the rectangle has no rows and the run must succeed without
    // touching a pixel.
    options.filterRect = VRect{5, 5, 5, 25};  // no rows
    const RunOutcome out = host_.RunFilter(image, options);
    EXPECT_TRUE(out.ok()) << out.result << " " << out.hostError;
    EXPECT_EQ(image.pixels, before.pixels);
}

TEST_F(SelectorFlow, ParametersSelectorIsRememberedWhileTheModuleStaysLoaded) {
    HostImage image = Layer(10, 10, plugInModeGrayScale, 1, false, 0, 0);
    ASSERT_EQ(host_.Begin(image, RunOptions{}), "");
    // The parameters selector alone sets the dialog flag for the run and leaves the toolkit
    // running for the calls that follow.
    EXPECT_EQ(host_.Call(filterSelectorParameters), noErr);
    host_.End(false);
    EXPECT_TRUE(Session().showDialog);
    EXPECT_TRUE(Session().toolkitReady) << "the toolkit stays up for the next call of the run";
    // A finish call with null arguments is enough to stop the toolkit.
    PluginMainEntry(filterSelectorFinish, nullptr, nullptr, nullptr);
    EXPECT_FALSE(Session().toolkitReady);
}

}  // namespace
}  // namespace velmark
