// The GIMP plug-in end to end, without a display: scripts/install-gimp
// installs it into a throw-away profile, GIMP (gimp-console) runs Script-Fu
// sent to its Script-Fu server, and every result is compared with
// velmark-host apply on the same pixels, mask, colour, preset and seed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "tests/gimp/gimp_support.h"
#include "tests/support/test_support.h"

namespace velmark::test {
namespace {

class GimpBridge : public GimpFixture {
protected:
    static void SetUpTestSuite() {
        profile_ = new ThrowAwayProfile();
        const InstallResult install = InstallPlugin(*profile_);
        installOutput_ = install.output;
        if (install.exitCode != 0) {
            setupError_ = "scripts/install-gimp failed:\n" + install.output;
            return;
        }
        // The pictures the cases start from.
        const std::string work = profile_->Path("work/");
        struct Input {
            const char* file;
            int bands;
            int sampleBytes;
        };
        for (const Input& in : {Input{"rgb.png", 3, 1}, Input{"rgba.png", 4, 1}, Input{"gray.png", 1, 1},
                                Input{"graya.png", 2, 1}, Input{"rgba16.png", 4, 2}}) {
            const Picture picture = MadeUpPicture(150, 110, in.bands, in.sampleBytes, 7 + in.bands);
            if (!WritePng(picture, work + in.file)) setupError_ = std::string("cannot write ") + in.file;
        }
        std::filesystem::copy_file(std::string(VELMARK_BIN_DIR) + "/samples/comic-panel.png", work + "page.png");
        // A preset file the module cannot read.
        WriteFileBytes(profile_->PluginFolder() + "/preset/broken.zelpreset", "not a preset at all, just text");

        gimp_ = new ScriptFu(*profile_, ScriptFu::Kind::kConsole);
        // GIMP's first start in a fresh profile registers every plug-in it
        // has.
        if (!gimp_->Connect(240)) {
            setupError_ = gimp_->StartError();
            return;
        }
        const ScriptFu::Reply helpers = gimp_->Eval(
            "(begin"
            " " + SchemeHelpers(work) +
            " (define (open-png name) (car (file-png-load RUN-NONINTERACTIVE (path name) name)))"
            " (define (layer-of img) (car (gimp-image-get-active-drawable img)))"
            // The active layer of a copy in RGB: GIMP's PNG export of an
            // indexed layer with transparency may pick other colours for
            // its transparent pixels each time.
            " (define (save-rgb img name)"
            "   (let ((copy (car (gimp-image-duplicate img))))"
            "     (if (= (car (gimp-image-base-type copy)) INDEXED) (gimp-image-convert-rgb copy))"
            "     (save-png copy (layer-of copy) name) (gimp-image-delete copy)))"
            " (define (select-rect img x y w h)"
            "   (gimp-context-set-feather FALSE)"
            "   (gimp-image-select-rectangle img CHANNEL-OP-REPLACE x y w h))"
            " (define (select-feathered img x y w h r)"
            "   (gimp-context-set-feather TRUE) (gimp-context-set-feather-radius r r)"
            "   (gimp-image-select-ellipse img CHANNEL-OP-REPLACE x y w h)"
            "   (gimp-context-set-feather FALSE))"
            " \"ready\")");
        if (helpers.error) setupError_ = "the Script-Fu helpers failed: " + helpers.text;
    }

    // velmark-host on `input` (8-bit) with the selection the plug-in saw:
    // `selection` is the image-sized selection, the layer sits at
    // (offsetX, offsetY). Writes `output`.
    static void RunReference(const std::string& input, const Picture& selection, int offsetX, int offsetY,
                             const std::string& preset, const std::string& colour, const std::string& output) {
        std::string why;
        std::optional<Picture> layer = ReadPicture(Work(input), &why);
        ASSERT_TRUE(layer) << why;
        std::vector<std::string> options = {"--color", colour};
        if (!preset.empty()) options.insert(options.end(), {"--preset", preset});
        // The selection in the layer's coordinates (an empty picture: no
        // selection).
        Picture mask;
        if (selection.width > 0) mask = Crop(selection, offsetX, offsetY, layer->width, layer->height);
        if (const std::optional<Box> box = NonZeroBounds(mask)) {
            const Picture part = Crop(mask, box->x, box->y, box->width, box->height);
            const std::string maskFile = Work(output + ".mask.png");
            ASSERT_TRUE(WritePng(part, maskFile));
            options.insert(options.end(),
                           {"--rect",
                            std::to_string(box->x) + "," + std::to_string(box->y) + "," +
                                std::to_string(box->x + box->width) + "," + std::to_string(box->y + box->height),
                            "--mask", maskFile});
        }
        const HostRun run = RunVelmarkHost(*profile_, Work(input), Work(output), options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // Pixels that differ between two pictures of one geometry.
    static size_t Changed(const Picture& a, const Picture& b) {
        const Difference d = Compare(a, b);
        EXPECT_TRUE(d.geometry.empty()) << d.geometry;
        return d.pixels;
    }

    static std::string installOutput_;
};

std::string GimpBridge::installOutput_;

TEST_F(GimpBridge, InstallPutsEverythingInOneFolderAndKeepsTheUsersEntries) {
    const std::string folder = profile_->PluginFolder();
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/velmark-gimp").c_str(), &st), 0) << installOutput_;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the plug-in must be executable";
    ASSERT_EQ(::stat((folder + "/velmark.8bf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH), 0u) << "the module must not be executable";
    for (const char* file : {"en/LC_MESSAGES/rarur.mo", "ja/LC_MESSAGES/rarur.mo", "preset/demo-focus.zelpreset",
                             "layout/demo-focus.zellayout", "shape/demo-focus.zelshape"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + file)) << file;
    }

    // The profile did not exist: GIMP set it up itself, as at its first
    // start (a profile folder made by the installer alone would lack them).
    for (const char* folder : {"brushes", "gradients", "patterns"})
        EXPECT_TRUE(std::filesystem::is_directory(profile_->Path(std::string("gimp/") + folder))) << folder;

    // Installing again replaces the programs but no entry of the user's.
    const std::string own = folder + "/preset/demo-focus.zelpreset";
    const std::string saved = ReadFileBytes(own);
    WriteFileBytes(own, "changed by the user");
    const InstallResult again = InstallPlugin(*profile_);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(ReadFileBytes(own), "changed by the user");
    WriteFileBytes(own, saved);
}

// One case: an image made in GIMP, a selection, a colour, a preset.
struct Case {
    const char* name;
    const char* open;       // Script-Fu that leaves `img` and `drw` defined
    const char* select;     // Script-Fu on img (may be empty)
    const char* foreground; // "(R G B)"
    const char* preset;
    int offsetX, offsetY;   // the layer's offsets in the image
};

TEST_F(GimpBridge, ResultEqualsVelmarkHostByteForByte) {
    const Case cases[] = {
        {"page", "(define img (open-png \"page.png\")) (define drw (layer-of img))", "", "(20 20 20)", "demo-focus", 0,
         0},
        {"rgb-rectangle", "(define img (open-png \"rgb.png\")) (define drw (layer-of img))",
         "(select-rect img 20 15 90 70)", "(200 30 60)", "demo-focus", 0, 0},
        {"rgba-feathered", "(define img (open-png \"rgba.png\")) (define drw (layer-of img))",
         "(select-feathered img 10 5 120 90 14)", "(30 120 220)", "demo-focus", 0, 0},
        {"gray-rectangle", "(define img (open-png \"gray.png\")) (define drw (layer-of img))",
         "(select-rect img 5 30 140 60)", "(200 30 60)", "demo-focus", 0, 0},
        {"graya-latest", "(define img (open-png \"graya.png\")) (define drw (layer-of img))", "", "(90 90 90)", "", 0,
         0},
        {"layer-with-offsets",
         "(define img (open-png \"rgb.png\"))"
         " (define drw (car (gimp-file-load-layer RUN-NONINTERACTIVE img (path \"rgba.png\"))))"
         " (gimp-image-resize img 230 180 0 0)"
         " (gimp-image-insert-layer img drw 0 0) (gimp-layer-set-offsets drw 60 45)",
         "(select-feathered img 20 30 140 110 10)", "(250 200 0)", "demo-focus", 60, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string kept = Eval(std::string("(begin ") + c.open + " " + c.select +
                                      " (gimp-context-set-foreground '" + c.foreground + ")"
                                      " (save-png img drw \"" + name + "-before.png\")"
                                      " (save-selection img \"" + name + "-selection-before.png\")"
                                      " (plug-in-velmark RUN-NONINTERACTIVE img drw \"" + c.preset + "\")"
                                      " (save-png img drw \"" + name + "-after.png\")"
                                      " (save-selection img \"" + name + "-selection-after.png\")"
                                      " (if (= (layer-of img) drw) \"active kept\" \"active changed\"))");
        EXPECT_NE(kept.find("active kept"), std::string::npos) << kept;

        const Picture before = Read(name + "-before.png");
        const Picture selection = Read(name + "-selection-before.png");
        // The foreground colour in the layer's mode: GIMP's own conversion,
        // seen by filling a pixel of a grey image with it.
        std::string colour;
        if (before.bands <= 2) {
            Eval(std::string("(let* ((g (car (gimp-image-new 1 1 GRAY)))"
                             " (l (car (gimp-layer-new g 1 1 GRAY-IMAGE \"c\" 100 LAYER-MODE-NORMAL))))"
                             " (gimp-image-insert-layer g l 0 0) (gimp-context-set-foreground '") +
                 c.foreground + ") (gimp-drawable-fill l FILL-FOREGROUND) (save-png g l \"" + name +
                 "-colour.png\") (gimp-image-delete g))");
            colour = "raw:" + std::to_string(Read(name + "-colour.png").data.at(0));
        } else {
            unsigned r, g, b;
            ASSERT_EQ(std::sscanf(c.foreground, "(%u %u %u)", &r, &g, &b), 3);
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", r, g, b);
            colour = hex;
        }
        RunReference(name + "-before.png", selection, c.offsetX, c.offsetY, c.preset, colour, name + "-host.png");

        const Picture after = Read(name + "-after.png");
        const Picture host = Read(name + "-host.png");
        const Difference d = Compare(after, host);
        EXPECT_TRUE(d.geometry.empty()) << d.geometry;
        EXPECT_EQ(d.pixels, 0u) << "first differing pixel at " << d.firstX << "," << d.firstY;
        // The case means something: lines were drawn, and not everywhere.
        const size_t changed = Changed(before, after);
        EXPECT_GT(changed, 0u);
        EXPECT_LT(changed, static_cast<size_t>(before.width) * before.height);
        EXPECT_EQ(Changed(selection, Read(name + "-selection-after.png")), 0u) << "the selection changed";
    }
}

// A layer deeper than 8 bits: the filter sees it as 8-bit perceptual
// values (`eight`); where the filter leaves those unchanged, every stored
// sample must come back bit for bit; where it draws, the samples are its
// 8-bit result converted back.
struct DeepCase {
    const char* name;
    const char* open;        // Script-Fu leaving `img` and `drw`, with the selection set
    const char* before;      // the exported layer before and after
    const char* after;
    int sampleBytes;
};

TEST_F(GimpBridge, DeepPixelsAwayFromTheLinesKeepTheirExactValues) {
    // The selections are rectangles: a feathered one's opacities would be
    // rounded to 8 bits in two different ways (the plug-in's and this test's
    // export), which says nothing about the layer.
    const DeepCase cases[] = {
        {"16-bit integer from a 16-bit PNG",
         "(define img (open-png \"rgba16.png\")) (define drw (layer-of img)) (select-rect img 15 10 110 85)",
         "deep16-before.png", "deep16-after.png", 2},
        {"32-bit float, perceptual",
         "(define img (open-png \"rgba.png\")) (define drw (layer-of img))"
         " (gimp-image-convert-precision img PRECISION-FLOAT-GAMMA) (select-rect img 30 20 100 80)",
         "float-before.tif", "float-after.tif", 4},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool tiff = std::string(c.before).ends_with(".tif");
        const std::string save = tiff ? "save-tiff" : "save-png";
        Eval(std::string("(begin ") + c.open + " (gimp-context-set-foreground '(10 40 200))" + " (" + save +
             " img drw \"" + c.before + "\") (save-selection img \"deep-selection.png\")"
             " (plug-in-velmark RUN-NONINTERACTIVE img drw \"demo-focus\")"
             " (" + save + " img drw \"" + c.after + "\"))");
        const Picture before = Read(c.before);
        const Picture after = Read(c.after);
        ASSERT_EQ(before.sampleBytes, c.sampleBytes) << "GIMP kept the precision";
        ASSERT_EQ(Compare(after, before).geometry, "");
        // Each sample as the 8-bit value the filter saw, and back.
        auto toEight = [&](const Picture& p, int x, int y, int b) -> long {
            return c.sampleBytes == 2 ? std::lround(p.U16(x, y, b) / 257.0) : std::lround(p.Float(x, y, b) * 255.0);
        };
        auto fromEight = [&](uint8_t v) { return c.sampleBytes == 2 ? v * 257.0 : v / 255.0; };
        auto sample = [&](const Picture& p, int x, int y, int b) {
            return c.sampleBytes == 2 ? static_cast<double>(p.U16(x, y, b)) : static_cast<double>(p.Float(x, y, b));
        };
        Picture eight;
        eight.width = before.width;
        eight.height = before.height;
        eight.bands = before.bands;
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                for (int b = 0; b < before.bands; ++b)
                    eight.data.push_back(static_cast<uint8_t>(toEight(before, x, y, b)));
        ASSERT_TRUE(WritePng(eight, Work("deep-eight.png")));
        RunReference("deep-eight.png", Read("deep-selection.png"), 0, 0, "demo-focus", "#0A28C8", "deep-host.png");
        const Picture host = Read("deep-host.png");

        size_t untouched = 0, drawn = 0;
        for (int y = 0; y < before.height; ++y) {
            for (int x = 0; x < before.width; ++x) {
                if (std::memcmp(eight.Pixel(x, y), host.Pixel(x, y), eight.PixelBytes()) == 0) {
                    ++untouched;
                    ASSERT_EQ(std::memcmp(before.Pixel(x, y), after.Pixel(x, y), before.PixelBytes()), 0)
                        << "a pixel no line touches changed at " << x << "," << y;
                    continue;
                }
                ++drawn;
                for (int b = 0; b < before.bands; ++b)
                    ASSERT_NEAR(sample(after, x, y, b), fromEight(host.Pixel(x, y)[b]), c.sampleBytes == 2 ? 0 : 1e-6)
                        << x << "," << y << " band " << b;
            }
        }
        EXPECT_GT(untouched, 0u);
        EXPECT_GT(drawn, 0u);
    }
}

TEST_F(GimpBridge, RepeatPlaysThePresetUsedLast) {
    // The preset argument of a repeat is not used: it plays what the last
    // run used, a named preset, or "latest" after a run with "latest".
    struct Step {
        const char* first;   // preset of the run before the repeat
        const char* output;
    };
    for (const Step& step : {Step{"demo-focus", "repeat-named"}, Step{"", "repeat-latest"}}) {
        SCOPED_TRACE(step.output);
        const std::string out = step.output;
        Eval(std::string("(begin (define prior (open-png \"rgb.png\"))"
                         " (plug-in-velmark RUN-NONINTERACTIVE prior (layer-of prior) \"") +
             step.first + "\") (gimp-image-delete prior)"
                          " (define img (open-png \"rgb.png\")) (define drw (layer-of img))"
                          " (gimp-context-set-foreground '(0 0 0))"
                          " (plug-in-velmark RUN-WITH-LAST-VALS img drw \"nosuch\")"
                          " (save-png img drw \"" + out + "-after.png\"))");
        RunReference("rgb.png", Picture{}, 0, 0, step.first, "#000000", out + "-host.png");
        EXPECT_EQ(Changed(Read(out + "-after.png"), Read(out + "-host.png")), 0u);
    }
    // The two presets draw differently, so the comparison above tells them
    // apart.
    EXPECT_GT(Changed(Read("repeat-named-after.png"), Read("repeat-latest-after.png")), 0u);
}

TEST_F(GimpBridge, AMissingPresetFallsBackToLatestAndSaysSo) {
    Eval("(begin (define img (open-png \"rgba.png\")) (define drw (layer-of img))"
         " (gimp-context-set-foreground '(0 0 0))"
         " (plug-in-velmark RUN-NONINTERACTIVE img drw \"nosuch\")"
         " (save-png img drw \"missing-after.png\"))");
    RunReference("rgba.png", Picture{}, 0, 0, "", "#000000", "missing-host.png");
    EXPECT_EQ(Changed(Read("missing-after.png"), Read("missing-host.png")), 0u);
    EXPECT_NE(gimp_->Log().find("there is no preset \"nosuch\""), std::string::npos) << gimp_->Log();
}

TEST_F(GimpBridge, AReportedProblemFailsTheCallAndLeavesTheLayer) {
    struct Problem {
        const char* name;
        const char* setup;    // Script-Fu on img and drw
        const char* preset;
        const char* message;  // part of the error GIMP reports
    };
    const Problem problems[] = {
        {"damaged-preset", "", "broken", "broken.zelpreset"},
        {"locked-transparency", "(gimp-layer-set-lock-alpha drw TRUE)", "demo-focus",
         "The transparency of this layer is locked"},
        {"locked-pixels", "(gimp-item-set-lock-content drw TRUE)", "demo-focus", "its pixels are locked"},
        {"indexed", "(gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 32 FALSE FALSE \"\")",
         "demo-focus", "Convert the image to RGB first"},
    };
    for (const Problem& p : problems) {
        SCOPED_TRACE(p.name);
        const std::string name = p.name;
        Eval(std::string("(begin (define img (open-png \"rgba.png\")) (define drw (layer-of img)) ") + p.setup +
             " (save-rgb img \"" + name + "-before.png\") \"ready\")");
        const ScriptFu::Reply reply =
            gimp_->Eval(std::string("(plug-in-velmark RUN-NONINTERACTIVE img drw \"") + p.preset + "\")");
        EXPECT_TRUE(reply.error) << reply.text;
        EXPECT_NE(reply.text.find(p.message), std::string::npos) << reply.text;
        Eval("(save-rgb img \"" + name + "-after.png\")");
        EXPECT_EQ(Changed(Read(name + "-before.png"), Read(name + "-after.png")), 0u) << "the layer changed";
    }
}

}  // namespace
}  // namespace velmark::test
