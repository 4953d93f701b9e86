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

class GimpBridge : public ::testing::Test {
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
            " (define work " + SchemeString(work) + ")"
            " (define (path name) (string-append work name))"
            " (define (save-png img drw name)"
            "   (file-png-save2 RUN-NONINTERACTIVE img drw (path name) name 0 1 0 0 0 0 0 0 1))"
            " (define (save-tiff img drw name) (file-tiff-save RUN-NONINTERACTIVE img drw (path name) name 0))"
            // The selection as the opacities GIMP applies (linear values),
            // as the plug-in hands it to the filter.
            " (define (save-selection img name)"
            "   (let ((copy (car (gimp-image-duplicate img))))"
            "     (gimp-image-convert-precision copy PRECISION-U8-LINEAR)"
            "     (save-png copy (car (gimp-image-get-selection copy)) name)"
            "     (gimp-image-delete copy)))"
            " (define (open-png name) (car (file-png-load RUN-NONINTERACTIVE (path name) name)))"
            " (define (layer-of img) (car (gimp-image-get-active-drawable img)))"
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

    static void TearDownTestSuite() {
        delete gimp_;
        gimp_ = nullptr;
        delete profile_;
        profile_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

    static std::string Work(const std::string& name) { return profile_->Path("work/" + name); }

    static Picture Read(const std::string& name) {
        std::string why;
        std::optional<Picture> picture = ReadPicture(Work(name), &why);
        if (!picture) ADD_FAILURE() << why;
        return picture.value_or(Picture{});
    }

    // Evaluates Script-Fu; a failure names the expression and GIMP's answer.
    static std::string Eval(const std::string& expression) {
        const ScriptFu::Reply reply = gimp_->Eval(expression);
        if (reply.error) ADD_FAILURE() << "Script-Fu failed: " << reply.text << "\nfor: " << expression;
        return reply.text;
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
        // The selection in the layer's coordinates, to 8 bits (an empty
        // picture: no selection).
        Picture mask;
        if (selection.width > 0) mask = Crop(selection, offsetX, offsetY, layer->width, layer->height);
        if (mask.sampleBytes == 2) mask = ToEightBits(mask);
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

    // 16-bit samples to 8 bits as GIMP converts them (rounded).
    static Picture ToEightBits(const Picture& deep) {
        Picture out;
        out.width = deep.width;
        out.height = deep.height;
        out.bands = deep.bands;
        out.sampleBytes = 1;
        out.data.resize(static_cast<size_t>(deep.width) * deep.height * deep.bands);
        for (size_t i = 0; i < out.data.size(); ++i) {
            uint16_t v;
            std::memcpy(&v, deep.data.data() + 2 * i, 2);
            out.data[i] = static_cast<uint8_t>(std::lround(v / 257.0));
        }
        return out;
    }

    // Pixels that differ between two pictures of one geometry.
    static size_t Changed(const Picture& a, const Picture& b) {
        const Difference d = Compare(a, b);
        EXPECT_TRUE(d.geometry.empty()) << d.geometry;
        return d.pixels;
    }

    static ThrowAwayProfile* profile_;
    static ScriptFu* gimp_;
    static std::string setupError_;
    static std::string installOutput_;
};

ThrowAwayProfile* GimpBridge::profile_ = nullptr;
ScriptFu* GimpBridge::gimp_ = nullptr;
std::string GimpBridge::setupError_;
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

TEST_F(GimpBridge, DeepPixelsAwayFromTheLinesKeepTheirExactValues) {
    // 16-bit integer, loaded from a 16-bit PNG. The selections here are
    // rectangles: a feathered one's opacities would be rounded to 8 bits
    // on two different ways (the plug-in's and this test's).
    Eval("(begin (define img (open-png \"rgba16.png\")) (define drw (layer-of img))"
         " (select-rect img 15 10 110 85) (gimp-context-set-foreground '(10 40 200))"
         " (save-png img drw \"deep16-before.png\") (save-selection img \"deep16-selection.png\")"
         " (plug-in-velmark RUN-NONINTERACTIVE img drw \"demo-focus\")"
         " (save-png img drw \"deep16-after.png\"))");
    const Picture before = Read("deep16-before.png");
    const Picture after = Read("deep16-after.png");
    ASSERT_EQ(before.sampleBytes, 2) << "GIMP kept 16 bits";
    ASSERT_TRUE(WritePng(ToEightBits(before), Work("deep16-before8.png")));
    RunReference("deep16-before8.png", Read("deep16-selection.png"), 0, 0, "demo-focus", "#0A28C8", "deep16-host.png");
    const Picture eight = Read("deep16-before8.png");
    const Picture host = Read("deep16-host.png");
    ASSERT_EQ(Compare(after, before).geometry, "");
    size_t untouched = 0, drawn = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            if (std::memcmp(eight.Pixel(x, y), host.Pixel(x, y), eight.PixelBytes()) == 0) {
                ++untouched;
                ASSERT_EQ(std::memcmp(before.Pixel(x, y), after.Pixel(x, y), before.PixelBytes()), 0)
                    << "a pixel no line touches changed at " << x << "," << y;
            } else {
                ++drawn;
                for (int b = 0; b < before.bands; ++b)
                    ASSERT_EQ(after.U16(x, y, b), host.Pixel(x, y)[b] * 257) << x << "," << y << " band " << b;
            }
        }
    }
    EXPECT_GT(untouched, 0u);
    EXPECT_GT(drawn, 0u);

    // 32-bit float, perceptual: exported as float TIFF.
    Eval("(begin (define img (open-png \"rgba.png\")) (define drw (layer-of img))"
         " (gimp-image-convert-precision img PRECISION-FLOAT-GAMMA)"
         " (select-rect img 30 20 100 80) (gimp-context-set-foreground '(240 10 10))"
         " (save-tiff img drw \"float-before.tif\") (save-selection img \"float-selection.png\")"
         " (plug-in-velmark RUN-NONINTERACTIVE img drw \"demo-focus\")"
         " (save-tiff img drw \"float-after.tif\"))");
    const Picture fbefore = Read("float-before.tif");
    const Picture fafter = Read("float-after.tif");
    ASSERT_EQ(fbefore.sampleBytes, 4) << "GIMP kept floats";
    ASSERT_EQ(Compare(fafter, fbefore).geometry, "");
    Picture feight = Read("rgba.png");
    RunReference("rgba.png", Read("float-selection.png"), 0, 0, "demo-focus", "#F00A0A", "float-host.png");
    const Picture fhost = Read("float-host.png");
    untouched = drawn = 0;
    for (int y = 0; y < fbefore.height; ++y) {
        for (int x = 0; x < fbefore.width; ++x) {
            for (int b = 0; b < fbefore.bands; ++b)
                ASSERT_EQ(std::lround(fbefore.Float(x, y, b) * 255.0), feight.Pixel(x, y)[b]) << "the float image";
            if (std::memcmp(feight.Pixel(x, y), fhost.Pixel(x, y), feight.PixelBytes()) == 0) {
                ++untouched;
                ASSERT_EQ(std::memcmp(fbefore.Pixel(x, y), fafter.Pixel(x, y), fbefore.PixelBytes()), 0)
                    << "a pixel no line touches changed at " << x << "," << y;
            } else {
                ++drawn;
                for (int b = 0; b < fbefore.bands; ++b)
                    ASSERT_NEAR(fafter.Float(x, y, b), fhost.Pixel(x, y)[b] / 255.0, 1e-6) << x << "," << y;
            }
        }
    }
    EXPECT_GT(untouched, 0u);
    EXPECT_GT(drawn, 0u);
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
        {"indexed", "(gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 32 FALSE FALSE \"\")",
         "demo-focus", "Convert the image to RGB first"},
    };
    for (const Problem& p : problems) {
        SCOPED_TRACE(p.name);
        const std::string name = p.name;
        Eval(std::string("(begin (define img (open-png \"rgba.png\")) (define drw (layer-of img)) ") + p.setup +
             " (save-png img drw \"" + name + "-before.png\") \"ready\")");
        const ScriptFu::Reply reply =
            gimp_->Eval(std::string("(plug-in-velmark RUN-NONINTERACTIVE img drw \"") + p.preset + "\")");
        EXPECT_TRUE(reply.error) << reply.text;
        EXPECT_NE(reply.text.find(p.message), std::string::npos) << reply.text;
        Eval("(save-png img drw \"" + name + "-after.png\")");
        EXPECT_EQ(Changed(Read(name + "-before.png"), Read(name + "-after.png")), 0u) << "the layer changed";
    }
}

}  // namespace
}  // namespace velmark::test
