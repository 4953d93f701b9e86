// velmark-host end to end: the built program runs the built module on files
// made here with libvips, in a temporary folder that also holds a copy of
// the module (so presets written by a test stay in that folder).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/module_folder.h"
#include "engine/effect_params.h"
#include "engine/param_table.h"
#include "host/host_session.h"
#include "host/resources.h"
#include "tests/hostprog/child_process.h"
#include "tests/support/test_support.h"

namespace velmark::test {
namespace {

namespace fs = std::filesystem;

// Path of the built program, always the child's first argument: Host() inserts it itself, while
// tests that call RunChild directly put it in options.args, so that nothing more is appended.
const std::string kHost = VELMARK_BIN_DIR "/velmark-host";

// A picture as libvips sees it.
struct Pic {
    // Filled from the decoded header by ReadPic. A default Pic (all zero, no bytes) is what
    // ReadPic returns for a file it cannot open.
    int width = 0, height = 0, bands = 0;
    // Only VIPS_FORMAT_UCHAR stores one byte per sample, which At() assumes; tests check format
    // before trusting byte comparisons.
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
    std::vector<uint8_t> bytes;

    // Samples lie row by row, pixel by pixel, with a pixel's bands side by side: for width 97 and
    // 4 bands, pixel (2, 1) band 3 is byte (1 * 97 + 2) * 4 + 3 = 399. Nothing checks bounds, so
    // callers keep x, y and band inside the picture.
    uint8_t At(int x, int y, int band) const {
        return bytes[(static_cast<size_t>(y) * width + x) * bands + band];
    }
};

// Writes raw samples as a picture; `options` are passed to the saver.
template <typename... Options>
void WritePic(const std::string& path, int w, int h, int bands, VipsBandFormat format,
              VipsInterpretation interpretation, const void* samples, size_t size, Options... options) {
    // size is in bytes, not samples, so callers with 16-bit or float samples pass the count times
    // 2 or 4; libvips refuses a buffer whose size does not match w * h * bands samples of the
    // format.
    VipsImage* memory = vips_image_new_from_memory(samples, size, w, h, bands, format);
    // An ASSERT in a void helper returns only from the helper; the calling test goes on and
    // usually fails later on a missing or wrong file.
    ASSERT_NE(memory, nullptr) << vips_error_buffer();
    VipsImage* typed = nullptr;
    // The copy changes only the interpretation tag, which tells the saver how to treat the bands,
    // for example CMYK for a four-band TIFF or B_W for one grey band.
    ASSERT_EQ(vips_copy(memory, &typed, "interpretation", interpretation, nullptr), 0) << vips_error_buffer();
    // The caller's saver options come first and the nullptr ends the variadic list; EXPECT rather
    // than ASSERT lets the two unrefs below run when saving fails.
    EXPECT_EQ(vips_image_write_to_file(typed, path.c_str(), options..., nullptr), 0) << vips_error_buffer();
    // typed holds a reference to memory, so memory is released last.
    g_object_unref(typed);
    g_object_unref(memory);
}

// bytes must hold exactly w * h * bands samples, one byte each.
void WriteBytesPic(const std::string& path, int w, int h, int bands, VipsInterpretation interpretation,
                   const std::vector<uint8_t>& bytes) {
    WritePic(path, w, h, bands, VIPS_FORMAT_UCHAR, interpretation, bytes.data(), bytes.size());
}

// Decodes the whole file into a Pic; the bytes match At() only when the file's own format is
// uchar. A file that cannot be opened gives an empty Pic and a non-fatal failure, so the caller's
// later checks report the mismatch.
Pic ReadPic(const std::string& path) {
    Pic pic;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (image == nullptr) {
        ADD_FAILURE() << path << ": " << vips_error_buffer();
        // Clearing the buffer keeps this error out of later messages that print
        // vips_error_buffer().
        vips_error_clear();
        return pic;
    }
    pic.width = image->Xsize;
    pic.height = image->Ysize;
    pic.bands = image->Bands;
    pic.format = image->BandFmt;
    pic.interpretation = vips_image_get_interpretation(image);
    size_t size = 0;
    // Renders every pixel into a new buffer owned by the caller; it is copied into the vector and
    // then released with g_free.
    void* data = vips_image_write_to_memory(image, &size);
    pic.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    g_free(data);
    g_object_unref(image);
    return pic;
}

// A white opaque RGB picture.
std::string WhiteRgbFile(const std::string& path, int w, int h) {
    // One 255 byte per sample: w * h pixels times three bands, white and with no alpha band.
    WriteBytesPic(path, w, h, 3, VIPS_INTERPRETATION_sRGB, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3, 255));
    return path;
}

// The same seed always gives the same bytes, so a test's inputs are identical from run to run;
// each byte is the low eight bits of one 32-bit draw.
std::vector<uint8_t> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Counts pixels, not samples: the break leaves the band loop at the first differing band, so a
// pixel that differs in all three bands adds 1. The loops use a's size, so b must be at least as
// large; the result lies between 0 and width * height.
int CountDifferent(const Pic& a, const Pic& b) {
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int k = 0; k < a.bands; ++k)
                if (a.At(x, y, k) != b.At(x, y, k)) {
                    ++n;
                    break;
                }
    return n;
}

// Each test gets a fresh temporary folder holding a copy of the module, with the in-process module
// folder pointed at that copy and the host program run against it. Picture comparisons between
// runs depend on Host() passing the same seed every time.
class HostProgram : public ::testing::Test {
protected:
    // Called once for each suite that uses the fixture, HostProgramOnADesktop included, since it
    // inherits this.
    static void SetUpTestSuite() {
        // The static local makes VIPS_INIT run only once in the process, however many suites call
        // this.
        static const bool started = VIPS_INIT("host_program_test") == 0;
        // A fatal failure here keeps the suite's tests from running.
        ASSERT_TRUE(started);
        // Files are rewritten under the same name: never read from a cache.
        vips_cache_set_max(0);
    }

    // mkdtemp creates the folder and writes the unique suffix over XXXXXX inside the buffer, so
    // tmpl holds the real name afterwards.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmark-host-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // The module copy gets its own subfolder, so the preset, layout and shape folders written
        // beside it land inside the test's folder and are removed with it.
        moduleDir_ = dir_ + "/module";
        fs::create_directories(moduleDir_);
        fs::copy_file(VELMARK_BIN_DIR "/velmark.8bf", module());
        // The module folder in force before SetUp is kept for TearDown. The in-process folder is
        // then set to the copy the child receives with --plugin, so entries saved here by
        // EffectParams are found by the child and the reverse.
        previousFolder_ = ModuleFolder();
        SetModuleFolder(moduleDir_);
    }

    // The module folder is restored before the files go; the error_code overload keeps a failed
    // removal from throwing out of TearDown.
    void TearDown() override {
        SetModuleFolder(previousFolder_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The copy's path, passed to the child with --plugin, and to info and resource as their module
    // argument.
    std::string module() const { return moduleDir_ + "/velmark.8bf"; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs velmark-host with the test's module and a fixed seed.
    ChildResult Host(std::vector<std::string> args, ChildOptions options = {}) {
        // args is taken by value, so the caller's vector is left as it was.
        args.insert(args.begin(), kHost);
        // Only apply, list, show and save get --plugin appended; info and resource name the module
        // as an argument of their own, and other command lines go without it.
        if (args.size() > 1 &&
            (args[1] == "apply" || args[1] == "list" || args[1] == "show" || args[1] == "save")) {
            args.push_back("--plugin");
            args.push_back(module());
        }
        options.args = args;
        // emplace leaves a VELMARK_SEED the caller already put in options.env, so a test's own
        // seed, or a bad one in a SeedRow, is used instead of 31337.
        options.env.emplace("VELMARK_SEED", "31337");
        return RunChild(options);
    }

    // A white opaque RGB picture in the test folder.
    std::string WhiteRgb(const std::string& name, int w = 240, int h = 160) { return WhiteRgbFile(Path(name), w, h); }

    // The host's own error lines (notes left out).
    static std::vector<std::string> ErrorLines(const ChildResult& r) {
        std::vector<std::string> out;
        for (const std::string& line : LinesStartingWith(r.err, "velmark-host: "))
            if (line.rfind("velmark-host: note: ", 0) != 0) out.push_back(line);
        return out;
    }

    // Files in the test folder whose names mark a temporary output.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> out;
        // The walk covers the module folder too, so a temporary file left beside an entry is found
        // as well as one beside an output. A run preset such as .velmark-run-1-0.zelpreset would
        // match as well.
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.path().filename().string().find(".velmark-") != std::string::npos)
                out.push_back(entry.path().string());
        return out;
    }

public:
    // A preset whose lines all lie far outside the picture.
    void WriteOutsidePreset(const std::string& name) {
        MessageRecorder quiet;
        quiet.Answer(kMsgOK);  // overwrite the layout,
        quiet.Answer(kMsgOK);  // and the preset, when they exist
        EffectParams p;
        // Both points lie 300 or more pixels above and to the left of the origin; with length 20
        // and thickness 2, no line reaches any picture the tests make, so a run with this preset
        // keeps every pixel.
        p.layout.points = {{-400, -400}, {-300, -400}};
        p.layout.name = name;
        p.length = 20;
        p.thickness = 2;
        // The layout is saved before the preset that names it, both under the same name; an ASSERT
        // here returns only from this helper.
        ASSERT_TRUE(p.layout.Save(name, false));
        ASSERT_TRUE(p.Save(name, false));
    }

    // A preset that names the layout `layout` and the shape `shape` (the
    // entries themselves are not written).
    void WritePresetNaming(const std::string& name, const std::string& layout, const std::string& shape) {
        MessageRecorder quiet;
        EffectParams p;
        // Only the two names are set, and every other setting keeps EffectParams' defaults; the
        // named entries may be missing or damaged, which several refused-input rows rely on.
        p.layout.name = layout;
        p.shape.name = shape;
        ASSERT_TRUE(p.Save(name, false));
    }

    // An entry file of `kind` ("preset", "layout", "shape") that starts
    // right and then ends.
    void WriteDamagedEntry(const std::string& kind, const std::string& name) {
        // The file opens with "zel" plus the kind, then three further bytes, and ends there. The
        // path follows moduleDir/kind/name.zelkind, where show and apply look for that entry.
        const std::string magic = "zel" + kind;
        fs::create_directories(moduleDir_ + "/" + kind);
        WriteFileBytes(moduleDir_ + "/" + kind + "/" + name + ".zel" + kind, magic + std::string("\xD0\x07\x01", 3));
    }

    // The module's catalogues, English and Japanese, in the test's module
    // folder; `japanese` replaces the Japanese bytes when given.
    void CopyCatalogues(const std::optional<std::string>& japanese = std::nullopt) {
        // Both languages are copied, replacing any earlier copy, and only then is the Japanese
        // file overwritten when bytes are given, so a damaged Japanese catalogue always sits
        // beside a sound English one.
        for (const char* lang : {"en", "ja"}) {
            fs::create_directories(moduleDir_ + "/" + lang + "/LC_MESSAGES");
            const std::string to = moduleDir_ + "/" + lang + "/LC_MESSAGES/rarur.mo";
            fs::copy_file(std::string(VELMARK_BIN_DIR "/") + lang + "/LC_MESSAGES/rarur.mo", to,
                          fs::copy_options::overwrite_existing);
            if (japanese && std::string(lang) == "ja") WriteFileBytes(to, *japanese);
        }
    }

    // Every file under the module's folder, with its bytes (the module file
    // and its catalogues aside).
    std::map<std::string, std::string> EntryFiles() const {
        // A snapshot compared before and after a run: an entry written, changed, created or
        // removed shows up as a difference. Folders are skipped; only regular files count.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(moduleDir_)) {
            const std::string path = entry.path().string();
            // The module copy and anything under LC_MESSAGES are left out, so copying catalogues
            // does not count as a change to the entries.
            if (entry.is_regular_file() && path != module() && path.find("/LC_MESSAGES/") == std::string::npos)
                files[path] = ReadFileBytes(path);
        }
        return files;
    }

    // Public, so the row lambdas in BadInput, which get the fixture by reference, can reach the
    // two folders.
    const std::string& dir() const { return dir_; }
    const std::string& moduleDir() const { return moduleDir_; }

protected:
    // dir_ is the temporary folder, moduleDir_ its module subfolder, and previousFolder_ the
    // module folder in force before SetUp.
    std::string dir_, moduleDir_, previousFolder_;
};

// ---- round trips -----------------------------------------------------------

struct RoundTrip {
    const char* name;
    const char* file;
    // bands and interpretation are written into the input and expected unchanged in the output.
    int bands;
    VipsInterpretation interpretation;
};

// Each picture mode runs twice: once with locked transparency (fallback accepted, which draws
// nothing) and once with the outside preset. Both outputs must equal the input sample for sample,
// with the same bands, mode and 8-bit format.
TEST_F(HostProgram, RunsThatDrawNothingKeepEveryPixel) {
    const RoundTrip cases[] = {
        {"PNG with alpha", "rgba.png", 4, VIPS_INTERPRETATION_sRGB},
        {"greyscale PNG", "grey.png", 1, VIPS_INTERPRETATION_B_W},
        {"CMYK TIFF", "cmyk.tif", 4, VIPS_INTERPRETATION_CMYK},
    };
    WriteOutsidePreset("outside");
    for (const RoundTrip& c : cases) {
        // 97 x 61 is 5917 pixels; with four bands the noise is 5917 * 4 = 23668 bytes, all from
        // seed 7.
        const int w = 97, h = 61;
        WriteBytesPic(Path(c.file), w, h, c.bands, c.interpretation, Noise(static_cast<size_t>(w) * h * c.bands, 7));
        // The input is read back through libvips, so decoded samples are compared, whatever
        // compression the savers chose.
        const Pic in = ReadPic(Path(c.file));
        for (const std::vector<std::string>& how :
             {std::vector<std::string>{"--locked-transparency"}, std::vector<std::string>{"--preset", "outside"}}) {
            const std::string out = Path(std::string("out-") + c.file);
            std::vector<std::string> args = {"apply", Path(c.file), out, "--allow-fallback"};
            args.insert(args.end(), how.begin(), how.end());
            const ChildResult r = Host(args);
            // ASSERT ends the whole test here, since reading a missing output would only add noise
            // to the report.
            ASSERT_EQ(r.exitCode, 0) << c.name << " " << how[0] << "\n" << r.err;
            const Pic result = ReadPic(out);
            EXPECT_EQ(result.bands, c.bands) << c.name;
            EXPECT_EQ(result.interpretation, c.interpretation) << c.name;
            EXPECT_EQ(result.format, VIPS_FORMAT_UCHAR) << c.name;
            EXPECT_EQ(result.bytes, in.bytes) << c.name << " " << how[0];
            // Removing the output keeps the next run from passing on a file left by this one.
            fs::remove(out);
        }
    }
}

TEST_F(HostProgram, FilesAreWrittenWithTheSettingsVipsCopyUses) {
    // The saver of the output's type with its own defaults, as `vips copy`
    // writes: copying the host's result that way gives the same bytes.
    for (const char* file : {"noise.png", "noise.tif"}) {
        // 160 x 120 noise in three bands is 57600 bytes, written as the input of each type.
        WriteBytesPic(Path(file), 160, 120, 3, VIPS_INTERPRETATION_sRGB, Noise(160 * 120 * 3, 11));
        const std::string out = Path(std::string("out-") + file);
        const ChildResult r = Host({"apply", Path(file), out, "--quiet"});
        ASSERT_EQ(r.exitCode, 0) << file << "\n" << r.err;
        VipsImage* result = vips_image_new_from_file(out.c_str(), nullptr);
        ASSERT_NE(result, nullptr) << file << ": " << vips_error_buffer();
        const std::string copy = Path(std::string("copy-") + file);
        // No options follow the file name, so the saver for that extension runs with libvips'
        // defaults; the host's file and this copy must match byte for byte.
        EXPECT_EQ(vips_image_write_to_file(result, copy.c_str(), nullptr), 0) << vips_error_buffer();
        g_object_unref(result);
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(copy)) << file;
    }
}

// ---- drawing ---------------------------------------------------------------

TEST_F(HostProgram, DrawsLinesInTheForegroundColour) {
    // Each case gives the --color arguments (none for the default) and the exact RGB of a pixel
    // the line covers completely.
    struct Case {
        std::vector<std::string> colour;
        uint8_t full[3];  // a fully covered pixel
    };
    // raw: gives samples directly; only the first three are checked, since the picture has three
    // bands.
    const Case cases[] = {
        {{}, {0, 0, 0}},
        {{"--color", "#FF0000"}, {255, 0, 0}},
        {{"--color", "raw:10,200,30,0"}, {10, 200, 30}},
    };
    const std::string in = WhiteRgb("white.png");
    const Pic before = ReadPic(in);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply", in, Path("drawn.png"), "--quiet"};
        args.insert(args.end(), c.colour.begin(), c.colour.end());
        const ChildResult r = Host(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Without --preset nothing is recorded, so standard output stays empty.
        EXPECT_EQ(r.out, "");  // nothing was recorded
        const Pic after = ReadPic(Path("drawn.png"));
        // Only pixels equal to the colour in all three bands count; partly covered edge pixels do
        // not, so more than 100 of them shows the colour was drawn at full strength.
        int full = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                full += after.At(x, y, 0) == c.full[0] && after.At(x, y, 1) == c.full[1] && after.At(x, y, 2) == c.full[2];
        // The label is "black" for the default case, else the value after --color.
        EXPECT_GT(full, 100) << (c.colour.empty() ? "black" : c.colour[1]);
        // Fewer than all pixels changed: lines were drawn, not a fill of the whole picture.
        EXPECT_LT(CountDifferent(before, after), after.width * after.height);
    }
}

TEST_F(HostProgram, RectangleAndMaskLimitWhereLinesGo) {
    // 200 x 100 white; before is kept to find which pixels the run changed.
    const std::string in = WhiteRgb("white.png", 200, 100);
    const Pic before = ReadPic(in);
    // Mask: the left half of the rectangle selected.
    const int rw = 120, rh = 80;
    // The mask is the rectangle's size, not the picture's: 160 - 40 = 120 wide and 90 - 10 = 80
    // tall, with 0 as not selected.
    std::vector<uint8_t> mask(static_cast<size_t>(rw) * rh, 0);
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw / 2; ++x) mask[static_cast<size_t>(y) * rw + x] = 255;
    // One band, B_W, 8-bit: the only mask form the refused-input rows accept.
    WriteBytesPic(Path("mask.png"), rw, rh, 1, VIPS_INTERPRETATION_B_W, mask);

    // --rect gives left, top, right and bottom, with the right and bottom edges outside the
    // rectangle, which is why the 120 x 80 mask matches it.
    const ChildResult r = Host({"apply", in, Path("out.png"), "--rect", "40,10,160,90", "--mask", Path("mask.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Pic after = ReadPic(Path("out.png"));
    int insideSelected = 0, elsewhere = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Only band 0 is compared: the default colour is black, so any drawn pixel moves band
            // 0 away from 255.
            const bool changed = after.At(x, y, 0) != before.At(x, y, 0);
            // Selected means inside the rectangle and in the mask's left half: x from 40 to 99, y
            // from 10 to 89.
            const bool selected = x >= 40 && x < 40 + rw / 2 && y >= 10 && y < 90;
            (selected ? insideSelected : elsewhere) += changed;
        }
    }
    EXPECT_GT(insideSelected, 100);
    // No pixel outside the selection may change, not even an antialiased edge.
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(HostProgram, ColoursFollowTheModeOfThePicture) {
    // Grey: #FF0000 becomes its luminance 76; CMYK: raw bytes directly.
    WriteBytesPic(Path("grey.png"), 120, 90, 1, VIPS_INTERPRETATION_B_W, std::vector<uint8_t>(120 * 90, 255));
    // A 120 x 90 white grey picture, drawn in red.
    ChildResult r = Host({"apply", Path("grey.png"), Path("grey-out.png"), "--color", "#FF0000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Pic grey = ReadPic(Path("grey-out.png"));
    ASSERT_EQ(grey.bands, 1);
    int darkest = 255;
    // The darkest sample comes from a fully covered pixel; partly covered ones lie between 76 and
    // 255.
    for (uint8_t v : grey.bytes) darkest = std::min<int>(darkest, v);
    EXPECT_EQ(darkest, 76);

    // All samples 0: no ink in any band.
    WriteBytesPic(Path("cmyk.tif"), 120, 90, 4, VIPS_INTERPRETATION_CMYK, std::vector<uint8_t>(120 * 90 * 4, 0));
    // raw gives the four CMYK samples directly: full ink in the fourth band only.
    r = Host({"apply", Path("cmyk.tif"), Path("cmyk-out.tif"), "--color", "raw:0,0,0,255"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Pic cmyk = ReadPic(Path("cmyk-out.tif"));
    ASSERT_EQ(cmyk.bands, 4);
    int fullInk = 0;
    for (int y = 0; y < cmyk.height; ++y)
        for (int x = 0; x < cmyk.width; ++x) {
            // Band 0 must stay 0 everywhere: the colour's first sample is 0, and a drawn pixel
            // gets no ink there either.
            EXPECT_EQ(cmyk.At(x, y, 0), 0);
            fullInk += cmyk.At(x, y, 3) == 255;
        }
    // Pixels at 255 in band 3 are the fully covered ones.
    EXPECT_GT(fullInk, 50);
}

// ---- presets and the recorded parameter ------------------------------------

TEST_F(HostProgram, PresetPlaybackRecordsTheNameAndFallsBackToLatest) {
    // Three runs on one white picture: no preset (plays latest and records nothing), the outside
    // preset (recorded, draws nothing), and a preset that does not exist with the fallback
    // accepted (recorded under the given name, drawn as latest).
    const std::string in = WhiteRgb("white.png");
    WriteOutsidePreset("outside");
    const Pic before = ReadPic(in);

    const ChildResult latest = Host({"apply", in, Path("latest.png")});
    ASSERT_EQ(latest.exitCode, 0) << latest.err;
    EXPECT_EQ(latest.out, "");
    const ChildResult named = Host({"apply", in, Path("named.png"), "--preset", "outside"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "recorded Preset: outside\n");
    const ChildResult missing = Host({"apply", in, Path("missing.png"), "--preset", "ghost", "--allow-fallback"});
    ASSERT_EQ(missing.exitCode, 0) << missing.err;
    EXPECT_EQ(missing.out, "recorded Preset: ghost\n");

    const Pic drawn = ReadPic(Path("latest.png"));
    EXPECT_GT(CountDifferent(before, drawn), 0);
    EXPECT_EQ(ReadPic(Path("named.png")).bytes, before.bytes);   // the named preset draws nothing
    // Equal bytes need the same seed in both runs, which Host() gives every run.
    EXPECT_EQ(ReadPic(Path("missing.png")).bytes, drawn.bytes);  // a missing one plays "latest"
}

// ---- inputs that are converted ---------------------------------------------

TEST_F(HostProgram, WideSamplesAndPalettesAreConvertedWithANote) {
    // Each case writes a flat picture in a wide or indexed format, and gives the note and the
    // 8-bit value the host must produce from it.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* file;
        const char* note;
        int bands;
        int value;  // the converted sample of the flat picture
    };
    // 40 x 30 = 1200 pixels per picture.
    const int w = 40, h = 30, n = w * h;
    const Case cases[] = {
        {"16-bit RGB PNG",
         [&](const std::string& p) {
             // 40000 of 65535 is about 61 %: 40000 / 257 ≈ 155.6 and 40000 >> 8 = 156, so either
             // rounding lands within 1 of 156.
             std::vector<uint16_t> s(n * 3, 40000);
             // The byte count is twice the sample count; bitdepth 16 makes the PNG saver keep
             // 16-bit samples.
             WritePic(p, w, h, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, s.data(), s.size() * 2, "bitdepth", 16);
         },
         "rgb16.png", "16-bit samples converted to 8 bits", 3, 156},
        {"16-bit grey PNG",
         [&](const std::string& p) {
             std::vector<uint16_t> s(n, 40000);
             WritePic(p, w, h, 1, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16, s.data(), s.size() * 2, "bitdepth", 16);
         },
         "grey16.png", "16-bit samples converted to 8 bits", 1, 156},
        {"float grey TIFF",
         [&](const std::string& p) {
             std::vector<float> s(n, 0.5f);
             // Four bytes per float; 0.5 * 255 = 127.5, expected as 128 within 1.
             WritePic(p, w, h, 1, VIPS_FORMAT_FLOAT, VIPS_INTERPRETATION_B_W, s.data(), s.size() * 4);
         },
         "float.tif", "floating-point samples converted to 8 bits", 1, 128},
        {"palette PNG",
         [&](const std::string& p) {
             std::vector<uint8_t> s(n * 3, 0);
             // Only the red sample of each pixel is 200; green and blue stay 0.
             for (int i = 0; i < n; ++i) s[i * 3] = 200;
             // palette TRUE asks the PNG saver for an indexed file, so the host reads a palette
             // picture.
             WritePic(p, w, h, 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, s.data(), s.size(), "palette", TRUE);
         },
         "palette.png", "palette picture taken as RGB", 3, 200},
    };
    for (const Case& c : cases) {
        c.make(Path(c.file));
        const std::string out = Path(std::string("out-") + c.file + ".png");
        // Locked transparency with the fallback accepted draws nothing, so the sample read back is
        // the converted input value.
        const ChildResult r = Host({"apply", Path(c.file), out, "--locked-transparency", "--allow-fallback"});
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        const std::vector<std::string> notes = LinesStartingWith(r.err, "velmark-host: note: ");
        // Exactly one note, which must name the file and the conversion.
        ASSERT_EQ(notes.size(), 1u) << c.name << "\n" << r.err;
        EXPECT_NE(notes[0].find(c.file), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        const Pic result = ReadPic(out);
        EXPECT_EQ(result.format, VIPS_FORMAT_UCHAR) << c.name;
        EXPECT_EQ(result.bands, c.bands) << c.name;
        // Pixel (5, 5) stands for the whole flat picture; a tolerance of 1 allows either rounding.
        EXPECT_NEAR(result.At(5, 5, 0), c.value, 1) << c.name;
    }
}

// ---- inputs that are refused -----------------------------------------------

// A PNG whose header claims width x height but holds almost nothing.
void WriteClaimingPng(const std::string& path, uint32_t width, uint32_t height) {
    // The reflected CRC-32 each PNG chunk carries, computed bit by bit: 0u - (c & 1) is all ones
    // when the low bit is set and zero otherwise, so the polynomial is mixed in only for a set
    // bit.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // Four bytes, most significant first, the order PNG uses for lengths, dimensions and CRCs.
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Data length, four-letter type, data, then the CRC over type and data; the length is not
    // covered by the CRC.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be(static_cast<uint32_t>(data.size())) + type + data + be(crc(type + data));
    };
    // The two claimed dimensions, followed by five fixed header bytes.
    const std::string ihdr = be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // A zlib stream of one stored block: the first few bytes of row 0.
    const std::string row(16, '\0');
    // Two zlib header bytes, then the byte that opens a final stored block.
    std::string idat = std::string("\x78\x01\x01", 3);
    // A stored block's length and its one's complement, two bytes each, low byte first: 16 gives
    // 0x10 0x00, and ~16 gives 0xEF 0xFF.
    idat += static_cast<char>(row.size()) + std::string(1, '\0') + static_cast<char>(~row.size()) + std::string(1, '\xFF');
    // Adler-32 of 16 zero bytes: a stays 1 while b adds a after each byte, 16 * 1 = 16, so the
    // value is 16 << 16 | 1, most significant byte first.
    idat += row + be(16u << 16 | 1u);  // adler32 of 16 zero bytes
    // A file of a few dozen bytes whose header asks for 100000 x 100000 pixels, at three bytes
    // each 3e10 bytes, far over the 2 GiB address space its row gives the child.
    WriteFileBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
                             chunk("IEND", ""));
}

// A file of `pages` pages (a multi-page TIFF, an animated GIF or WebP by
// the name's extension) of 60 x 40 RGB pixels, each page its own grey, with
// frame delays 100, 200, 300, ... ms and 2 loops.
void WritePages(const std::string& path, int pages) {
    // 60 x 40 per page; all pages are stacked into one picture 40 * pages rows tall.
    const int w = 60, h = 40;
    std::vector<uint8_t> bytes;
    std::vector<int> delays;
    for (int p = 0; p < pages; ++p) {
        const std::vector<uint8_t> noise = Noise(static_cast<size_t>(w) * h * 3, 40 + p);
        // Page p's samples are 160 + 30p plus 0 to 15 of noise: 160-175, 190-205 and 220-235 for
        // three pages, so no two pages share a value.
        for (uint8_t b : noise) bytes.push_back(static_cast<uint8_t>(160 + p * 30 + b % 16));
        delays.push_back(100 * (p + 1));
    }
    VipsImage* memory = vips_image_new_from_memory(bytes.data(), bytes.size(), w, h * pages, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(memory, nullptr) << vips_error_buffer();
    VipsImage* typed = nullptr;
    ASSERT_EQ(vips_copy(memory, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
    // page-height tells the saver where each page ends, so the stack is written as pages, not as
    // one tall picture.
    vips_image_set_int(typed, "page-height", h);
    // One delay per page in milliseconds: 100, 200, 300 for three pages.
    vips_image_set_array_int(typed, "delay", delays.data(), pages);
    vips_image_set_int(typed, "loop", 2);
    // The saver follows the extension: TIFF writes pages, GIF and WebP an animation.
    EXPECT_EQ(vips_image_write_to_file(typed, path.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(typed);
    g_object_unref(memory);
}

// The module's Japanese catalogue, changed by `damage`.
std::string DamagedCatalogue(const std::function<void(std::string&)>& damage) {
    // The built Japanese catalogue, read afresh for each row, so every row damages its own copy.
    std::string bytes = ReadFileBytes(VELMARK_BIN_DIR "/ja/LC_MESSAGES/rarur.mo");
    damage(bytes);
    return bytes;
}

// Writes v little endian over four bytes at offset at: 0x7FFFFFF0 becomes F0 FF FF 7F. The caller
// keeps at + 4 within the string.
void PutU32(std::string& bytes, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
}

// Reads four bytes little endian: the loop starts at the highest byte and shifts each lower one in
// below it.
uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
    return v;
}

// One refused run. Aggregate initialisation fills members in declaration order, so a row gives
// name, prepare, named, says, address-space limit, exit code, module lines, environment and
// file-size limit, and may stop after any of them; omitted members keep the defaults below.
struct BadInput {
    const char* name;
    // Prepares the files in `dir`; returns the arguments after "apply" (after
    // the program's name for a row of another command).
    std::function<std::vector<std::string>(HostProgram&, const std::string& dir)> prepare;
    // Matched as a substring of the single error line, as says is.
    std::string named;     // the file or value the error line names
    const char* says;      // and part of what it says
    // Address-space limit for the child in bytes; not applied in AddressSanitizer builds.
    std::optional<rlim_t> addressSpace = {};
    // Most refusals exit with 1; malformed settings, names and seeds use 2.
    int exitCode = 1;
    // Every other line on standard error holds one of these, and each is
    // there: the module's messages (nothing else of the module or its
    // toolkit reaches the terminal).
    std::vector<std::string> moduleLines = {};
    // Put into the child's environment before Host() adds its seed, so a VELMARK_SEED here is used
    // instead.
    std::map<std::string, std::string> env = {};
    std::optional<rlim_t> fileSize = {};  // with SIGXFSZ at its default action
    bool apply = true;                    // an apply run; else `prepare` gives the command too
};

// A row of list, show or save: `args` with "{dir}" standing for the row's
// folder; `prepare` makes the files it needs.
BadInput EntryRow(const char* name, std::vector<std::string> args, std::string named, const char* says, int exitCode,
                  std::vector<std::string> moduleLines = {},
                  std::function<void(HostProgram&, const std::string&)> prepare = {}) {
    // The lambda keeps copies of args and prepare, since the row outlives this call.
    BadInput row{name,
                 [args, prepare](HostProgram& t, const std::string& d) {
                     if (prepare) prepare(t, d);
                     std::vector<std::string> out = args;
                     for (std::string& a : out)
                         if (const size_t at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, d);
                     return out;
                 },
                 std::move(named), says, {}, exitCode, std::move(moduleLines)};
    // apply is the last member and not in the braced list, so it is set afterwards; the test then
    // does not put "apply" in front.
    row.apply = false;
    return row;
}

// An apply row on a small white picture with `options` after INPUT OUTPUT.
BadInput ApplyRow(const char* name, std::vector<std::string> options, std::string named, const char* says, int exitCode,
                  std::vector<std::string> moduleLines = {},
                  std::function<void(HostProgram&, const std::string&)> prepare = {}) {
    // Each run gets a fresh 40 x 30 white in.png in its row folder, with o.png beside it, the name
    // the test later checks was not written.
    return {name,
            [options, prepare](HostProgram& t, const std::string& d) {
                if (prepare) prepare(t, d);
                std::vector<std::string> args = {WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png"};
                args.insert(args.end(), options.begin(), options.end());
                return args;
            },
            std::move(named), says, {}, exitCode, std::move(moduleLines)};
}

// A small run with VELMARK_SEED = `seed`, which is no seed: refused with
// exit 2 before anything runs.
BadInput SeedRow(const char* name, const char* seed) {
    // The seed reaches the child only through env, kept there in place of 31337. "0x2a" is
    // hexadecimal, "2147483648" is one past the largest allowed value, and 99999999999999999999 is
    // beyond even 2^64 - 1 ≈ 1.8e19.
    return {name,
            [](HostProgram&, const std::string& d) {
                return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png"};
            },
            "VELMARK_SEED=" + std::string(seed) + ": ", "a seed is a whole number from 0 to 2147483647", {}, 2, {},
            {{"VELMARK_SEED", seed}}};
}

// A run with a damaged Japanese catalogue in a Japanese session: the
// locked-transparency box comes in English, and the catalogue is named.
BadInput CatalogueRow(const char* name, std::function<void(std::string&)> damage) {
    // Copies the catalogues with the damaged Japanese file, then runs with locked transparency;
    // LANGUAGE=ja selects the damaged file, and both the box's English text and a line naming the
    // catalogue must appear.
    return {name,
            [damage](HostProgram& t, const std::string& d) {
                t.CopyCatalogues(DamagedCatalogue(damage));
                return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png",
                                                "--locked-transparency"};
            },
            "o.png was not written", "the filter reported a problem", {}, 1,
            {"Information: The transparency of this layer is locked", "velmark: message catalogue"},
            {{"LANGUAGE", "ja"}}};
}

// The lines of standard error that are not velmark-host's own.
std::vector<std::string> OtherLines(const std::string& err) {
    // Non-empty lines that are not the host's own, that is, what the module and any library print;
    // empty lines are dropped, so a trailing newline adds nothing.
    std::vector<std::string> out;
    for (const std::string& line : Lines(err))
        if (!line.empty() && line.rfind("velmark-host: ", 0) != 0) out.push_back(line);
    return out;
}

// A display that no X server serves.
constexpr const char* kDeadDisplay = ":987";

// Each row runs in its own numbered subfolder. The test then checks: the exit code; exactly one
// host error line naming the row's file or value and saying the given words; every other stderr
// line belongs to the module, with each expected one present; no o.* output; inputs unchanged;
// entries unchanged; empty stdout for other commands; and at the end no temporary file.
TEST_F(HostProgram, BadInputsFailWithOneClearLine) {
    const BadInput cases[] = {
        {"missing file", [](HostProgram&, const std::string& d) { return std::vector<std::string>{d + "/none.png", d + "/o.png"}; },
         "none.png", "No such file", {}},
        {"empty file",
         [](HostProgram&, const std::string& d) {
             // A zero-byte file with a picture's extension.
             WriteFileBytes(d + "/empty.png", "");
             return std::vector<std::string>{d + "/empty.png", d + "/o.png"};
         },
         "empty.png", "empty", {}},
        {"truncated PNG",
         [](HostProgram&, const std::string& d) {
             // 300 x 200 noise makes a PNG mostly of pixel data, so keeping half the bytes cuts
             // into it.
             WriteBytesPic(d + "/full.png", 300, 200, 3, VIPS_INTERPRETATION_sRGB, Noise(300 * 200 * 3, 3));
             const std::string bytes = ReadFileBytes(d + "/full.png");
             WriteFileBytes(d + "/cut.png", bytes.substr(0, bytes.size() / 2));
             return std::vector<std::string>{d + "/cut.png", d + "/o.png"};
         },
         "cut.png", "damaged or truncated", {}},
        {"text named .png",
         [](HostProgram&, const std::string& d) {
             // Plain text behind a .png extension.
             WriteFileBytes(d + "/text.png", "this is not a picture\n");
             return std::vector<std::string>{d + "/text.png", d + "/o.png"};
         },
         "text.png", "not a picture", {}},
        {"header claims 100000 x 100000",
         [](HostProgram&, const std::string& d) {
             // rlim_t{2} << 30 is 2147483648 bytes for this row's address space.
             WriteClaimingPng(d + "/huge.png", 100000, 100000);
             return std::vector<std::string>{d + "/huge.png", d + "/o.png"};
         },
         "huge.png", "100000 x 100000 pixels is more than this host's limit", rlim_t{2} << 30},
        {"mask of the wrong size",
         [](HostProgram&, const std::string& d) {
             WhiteRgbFile(d + "/in.png", 50, 40);
             // No --rect, so the mask must match the whole 50 x 40 picture; this one is a column
             // narrower.
             WriteBytesPic(d + "/mask.png", 49, 40, 1, VIPS_INTERPRETATION_B_W, std::vector<uint8_t>(49 * 40, 255));
             return std::vector<std::string>{d + "/in.png", d + "/o.png", "--mask", d + "/mask.png"};
         },
         "mask.png", "49 x 40", {}},
        {"mask in RGB",
         [](HostProgram&, const std::string& d) {
             WhiteRgbFile(d + "/in.png", 50, 40);
             // Right size, but three bands.
             WhiteRgbFile(d + "/mask.png", 50, 40);
             return std::vector<std::string>{d + "/in.png", d + "/o.png", "--mask", d + "/mask.png"};
         },
         "mask.png", "8-bit grey picture with one band", {}},
        {"rectangle outside the picture",
         [](HostProgram&, const std::string& d) {
             WhiteRgbFile(d + "/in.png", 50, 40);
             // The right edge 60 lies past the picture's width of 50.
             return std::vector<std::string>{d + "/in.png", d + "/o.png", "--rect", "10,10,60,20"};
         },
         "--rect 10,10,60,20", "does not lie inside", {}},
        {"empty rectangle",
         [](HostProgram&, const std::string& d) {
             WhiteRgbFile(d + "/in.png", 50, 40);
             // Left and right are both 10: zero width.
             return std::vector<std::string>{d + "/in.png", d + "/o.png", "--rect", "10,10,10,20"};
         },
         "--rect 10,10,10,20", "empty", {}},
        {"output folder missing",
         [](HostProgram&, const std::string& d) {
             WhiteRgbFile(d + "/in.png", 50, 40);
             // The output's folder does not exist.
             return std::vector<std::string>{d + "/in.png", d + "/nowhere/o.png"};
         },
         "nowhere/o.png", "does not exist", {}},
        {"raw colour too short for CMYK",
         [](HostProgram&, const std::string& d) {
             // A CMYK picture has four bands; the raw colour gives three.
             WriteBytesPic(d + "/in.tif", 20, 20, 4, VIPS_INTERPRETATION_CMYK, std::vector<uint8_t>(20 * 20 * 4, 0));
             return std::vector<std::string>{d + "/in.tif", d + "/o.tif", "--color", "raw:1,2,3"};
         },
         "--color raw:", "needs 4", {}},

        // A desktop: the module runs without the display, and says nothing
        // of it; a dialog needs a display that opens.
        {"damaged preset with a dead display",
         [](HostProgram& t, const std::string& d) {
             // The same damaged preset as a later row, with DISPLAY naming a display that no
             // server answers: the module's message is printed and nothing about the display.
             t.WriteDamagedEntry("preset", "broken");
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset", "broken"};
         },
         "o.png was not written", "the filter reported a problem", {}, 1, {"File read error: "},
         {{"DISPLAY", kDeadDisplay}}},
        {"dialog with a dead display",
         [](HostProgram&, const std::string& d) {
             // --dialog with a display that cannot be opened fails with one line.
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--dialog"};
         },
         "--dialog needs a display", "DISPLAY=:987 cannot be opened", {}, 1, {}, {{"DISPLAY", kDeadDisplay}}},
        {"dialog without a display",
         [](HostProgram&, const std::string& d) {
             // With no display variable in the child's environment, the refusal names both
             // variables.
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--dialog"};
         },
         "--dialog needs a display", "neither DISPLAY nor WAYLAND_DISPLAY is set"},

        // Fallbacks fail unless they are accepted.
        {"damaged preset",
         [](HostProgram& t, const std::string& d) {
             // Without --allow-fallback the damaged preset fails, and the host's line points at
             // that option.
             t.WriteDamagedEntry("preset", "broken");
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset", "broken"};
         },
         "o.png was not written", "--allow-fallback", {}, 1, {"File read error: "}},
        {"missing preset",
         [](HostProgram&, const std::string& d) {
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset", "ghost"};
         },
         "--preset ghost", "no such preset"},
        {"preset naming a missing layout",
         [](HostProgram& t, const std::string& d) {
             // The layout ghost-layout has no file; one of the module's lines must name it.
             t.WritePresetNaming("lost", "ghost-layout", "latest");
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset", "lost"};
         },
         "o.png was not written", "the filter reported a problem", {}, 1, {"File read error: ", "ghost-layout"}},
        {"preset naming a damaged shape",
         [](HostProgram& t, const std::string& d) {
             t.WriteDamagedEntry("shape", "bent");
             // The shape file exists but is damaged; the preset itself is sound.
             t.WritePresetNaming("crooked", "latest", "bent");
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset", "crooked"};
         },
         "o.png was not written", "the filter reported a problem", {}, 1, {"File read error: "}},
        {"locked transparency",
         [](HostProgram&, const std::string& d) {
             // Locked transparency without the fallback fails, after the module's Information box.
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--locked-transparency"};
         },
         "o.png was not written", "the filter reported a problem", {}, 1, {"Information: "}},

        // Damaged catalogues: skipped, English stands in.
        CatalogueRow("catalogue whose string table lies beyond its end", [](std::string& b) { PutU32(b, 12, 0x7FFFFFF0); }),
        CatalogueRow("catalogue claiming a huge count", [](std::string& b) { PutU32(b, 8, 0x0FFFFFFF); }),
        CatalogueRow("catalogue whose strings lie beyond its end",
                     [](std::string& b) {
                         // In the GNU .mo header, offset 8 holds the string count, 12 the offset
                         // of the original table and 16 that of the translation table; each table
                         // entry is a length and an offset of four bytes.
                         const uint32_t translations = GetU32(b, 16), count = GetU32(b, 8);
                         // Each translation's offset word, the second of its 8-byte entry, becomes
                         // 0x7FFFFF00 + i, far beyond the file.
                         for (uint32_t i = 0; i < count; ++i) PutU32(b, translations + 8 * i + 4, 0x7FFFFF00 + i);
                     }),
        CatalogueRow("catalogue cut short", [](std::string& b) { b.resize(b.size() / 3); }),

        // Pages: the file's pages are never dropped in silence.
        {"multi-page TIFF without --page",
         [](HostProgram&, const std::string& d) {
             // Three pages and no --page: refused with the valid range spelled out.
             WritePages(d + "/pages.tif", 3);
             return std::vector<std::string>{d + "/pages.tif", d + "/o.tif"};
         },
         "pages.tif", "holds 3 pages; choose one with --page N (0 to 2) or filter them all with --all-pages"},
        {"animated GIF without --page",
         [](HostProgram&, const std::string& d) {
             WritePages(d + "/pages.gif", 2);
             return std::vector<std::string>{d + "/pages.gif", d + "/o.png"};
         },
         "pages.gif", "holds 2 pages"},
        {"page beyond the last",
         [](HostProgram&, const std::string& d) {
             WritePages(d + "/pages.tif", 3);
             // Pages run 0 to 2, so 3 is one past the last.
             return std::vector<std::string>{d + "/pages.tif", d + "/o.tif", "--page", "3"};
         },
         "pages.tif", "there is no page 3; the file holds 3 pages (0 to 2)"},
        {"all pages into a one-page format",
         [](HostProgram&, const std::string& d) {
             WritePages(d + "/pages.tif", 3);
             // --all-pages into PNG, which holds one page.
             return std::vector<std::string>{d + "/pages.tif", d + "/o.png", "--all-pages"};
         },
         "o.png", "a .png file holds one page"},

        // A file-size limit: the write fails, the program goes on.
        {"file-size limit",
         [](HostProgram&, const std::string& d) {
             // 180000 noise samples need far more than this row's 32768-byte file-size limit.
             WriteBytesPic(d + "/noise.png", 300, 200, 3, VIPS_INTERPRETATION_sRGB, Noise(300 * 200 * 3, 9));
             return std::vector<std::string>{d + "/noise.png", d + "/o.png"};
         },
         "o.png: writing failed", "larger than this process may write (ulimit -f", {}, 1, {}, {}, rlim_t{32768}},

        // Seeds: decimal, 0 to 2^31 - 1, nothing else (exit 2).
        SeedRow("seed of letters", "abc"),
        SeedRow("empty seed", ""),
        SeedRow("seed with junk after it", "42x"),
        SeedRow("hexadecimal seed", "0x2a"),
        SeedRow("seed with an exponent", "4.2e1"),
        SeedRow("negative seed", "-1"),
        SeedRow("seed of 2^31", "2147483648"),
        SeedRow("seed beyond 64 bits", "99999999999999999999"),

        // Names that would leave an entry folder name no entry.
        {"preset naming a layout outside its folder",
         [](HostProgram& t, const std::string& d) {
             // A sound layout where "../../outside" leads from the layout folder.
             t.WriteOutsidePreset("elsewhere");
             // moduleDir/layout/../../outside leads to dir_/outside, so a real layout file waits
             // at the end of the escaping name; the run must still refuse it.
             fs::copy_file(t.moduleDir() + "/layout/elsewhere.zellayout", t.dir() + "/outside.zellayout");
             t.WritePresetNaming("escape", "../../outside", "latest");
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset", "escape"};
         },
         "o.png was not written", "the filter reported a problem", {}, 1, {"File read error: "}},
        {"played preset outside its folder",
         [](HostProgram& t, const std::string& d) {
             t.WriteOutsidePreset("elsewhere");
             // moduleDir/preset/../outside names this copy, a sound preset the run must not reach.
             fs::copy_file(t.moduleDir() + "/preset/elsewhere.zelpreset", t.moduleDir() + "/outside.zelpreset");
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png", "--preset",
                                             "../outside"};
         },
         "--preset ../outside", "no such preset"},

        // File names are literal.
        {"output name ending in brackets",
         [](HostProgram&, const std::string& d) {
             // The brackets belong to the name, not to saver options; the error line shows
             // .png[compression=9] as the extension.
             return std::vector<std::string>{WhiteRgbFile(d + "/in.png", 40, 30), d + "/o.png[compression=9]"};
         },
         "o.png[compression=9]", "cannot write .png[compression=9] files"},

        // Settings for one run: refused before anything runs (exit 2), or
        // a file at fault (exit 1).
        ApplyRow("--set out of the dialog's range", {"--set", "space=0"}, "--set space=0", "space must be 1..5000", 2),
        ApplyRow("--set of an unknown field", {"--set", "speed=3"}, "unknown field \"speed\"", "the fields are", 2),
        ApplyRow("--set without FIELD=", {"--set", "3"}, "--set 3", "is not FIELD=VALUE", 2),
        ApplyRow("--set with a choice no one has", {"--set", "direction=up"}, "direction must be", "inside", 2),
        ApplyRow("--layout naming no layout", {"--layout", "ghost"}, "layout=ghost", "no layout \"ghost\"", 1),
        ApplyRow("--shape leaving its folder", {"--shape", "../x"}, "--shape ../x", "names no entry", 2),
        ApplyRow("--set with --dialog", {"--set", "space=5", "--dialog"}, "--set", "without the dialog", 2),
        ApplyRow("--seed of letters", {"--seed", "abc"}, "--seed abc", "a seed is a whole number from 0 to 2147483647", 2),
        ApplyRow("--seed of 2^31", {"--seed", "2147483648"}, "--seed 2147483648", "decimal digits", 2),
        ApplyRow("--set on a damaged preset", {"--preset", "broken", "--set", "space=5"}, "preset \"broken\"",
                 "cannot be used", 1, {"File read error: "},
                 [](HostProgram& t, const std::string&) { t.WriteDamagedEntry("preset", "broken"); }),

        // Entries: unknown kinds, fields and values, malformed point lists,
        // names the store's rules refuse (exit 2); files that fail (exit 1).
        EntryRow("list of an unknown kind", {"list", "brushes"}, "\"brushes\"", "give presets, layouts or shapes", 2),
        EntryRow("show of an unknown kind", {"show", "brush", "x"}, "\"brush\"", "give preset, layout or shape", 2),
        EntryRow("show of a missing entry", {"show", "preset", "ghost"}, "preset \"ghost\"", "there is no", 1),
        EntryRow("show of a name leaving its folder", {"show", "layout", "../layout/x"}, "../layout/x", "names no entry", 2),
        EntryRow("show of a damaged layout", {"show", "layout", "broken", "--json"}, "layout \"broken\"",
                 "cannot be used", 1, {"File read error: "},
                 [](HostProgram& t, const std::string&) { t.WriteDamagedEntry("layout", "broken"); }),
        EntryRow("show of a preset naming a missing shape", {"show", "preset", "shapeless"}, "preset \"shapeless\"",
                 "cannot be used", 1, {"File read error: "},
                 [](HostProgram& t, const std::string&) { t.WritePresetNaming("shapeless", "latest", "gone"); }),
        EntryRow("save with a value out of range", {"save", "preset", "p", "--set", "length=10001"}, "--set length=10001",
                 "length must be 5..10000", 2),
        EntryRow("save with a value that is no number", {"save", "preset", "p", "--set", "height=tall"}, "height=tall",
                 "height must be 1..1000", 2),
        EntryRow("save with an unknown field", {"save", "preset", "p", "--set", "colour=red"}, "colour", "unknown field", 2),
        EntryRow("save under a name with a separator", {"save", "shape", "a/b"}, "a/b", "names no entry", 2),
        EntryRow("save under a forbidden character", {"save", "layout", "a:b"}, "a:b", "may not hold", 2),
        EntryRow("save under a run's name", {"save", "preset", ".velmark-run-1-2"}, ".velmark-run-1-2", "single runs", 2),
        EntryRow("save of a malformed point list", {"save", "layout", "l", "--points", "0,0;10"}, "--points 0,0;10",
                 "point 2 \"10\" is not X,Y", 2),
        EntryRow("save of a layout point out of range", {"save", "layout", "l", "--points", "0,0;500,0"},
                 "point 2 (500,0)", "-500..499", 2),
        EntryRow("save of a circle out of range", {"save", "layout", "l", "--circle", "50,50,73,73,0,400"}, "--circle",
                 "move angle must be a whole number in 0..360", 2),
        EntryRow("save of a shape that runs back", {"save", "shape", "s", "--points", "0,0;60,5;40,5;100,0"},
                 "point 3 (40,5)", "must not decrease", 2),
        EntryRow("save of a layout from two sources", {"save", "layout", "l", "--points", "0,0;1,1", "--circle", "50,50,73,73,0,360"},
                 "one of --points, --circle and --csv", "save layout", 2),
        EntryRow("save of a preset with points", {"save", "preset", "p", "--points", "0,0;1,1"}, "--points",
                 "does not take", 2),
        EntryRow("save of a missing CSV", {"save", "layout", "l", "--csv", "{dir}/none.csv"}, "none.csv",
                 "No such file", 1),
        EntryRow("save of a CSV with one position", {"save", "layout", "l", "--csv", "{dir}/one.csv"}, "one.csv",
                 "fewer than 2 positions", 1, {},
                 [](HostProgram&, const std::string& d) { WriteFileBytes(d + "/one.csv", "x,y\n"); }),
        EntryRow("save of a CSV that is a folder", {"save", "layout", "l", "--csv", "{dir}"}, "--csv", "not a file", 1),
        EntryRow("save from a missing entry", {"save", "shape", "s", "--from", "ghost"}, "--from ghost",
                 "no shape \"ghost\"", 1),
        EntryRow("save naming a damaged layout", {"save", "preset", "p", "--layout", "broken"}, "layout=broken",
                 "cannot be used", 1, {"File read error: "},
                 [](HostProgram& t, const std::string&) { t.WriteDamagedEntry("layout", "broken"); }),
        EntryRow("save over an entry without --force", {"save", "preset", "kept", "--set", "space=9"}, "preset \"kept\"",
                 "--force overwrites it", 1, {"Confirm: "},
                 [](HostProgram& t, const std::string&) { t.WritePresetNaming("kept", "latest", "latest"); }),
        EntryRow("save as latest without --latest", {"save", "preset", "latest"}, "latest", "--latest saves it", 2,
                 {"Information: "}),
        EntryRow("--latest with another name", {"save", "preset", "mine", "--latest"}, "--latest", "give the name latest", 2),
    };
    for (const BadInput& c : cases) {
        // The folder is named after the row's index in cases, from the pointer difference.
        const std::string sub = dir_ + "/" + std::to_string(&c - cases);
        fs::create_directories(sub);
        // prepare runs before either snapshot, so files it writes (inputs, damaged entries,
        // copies) belong to the baseline.
        std::vector<std::string> args = c.prepare(*this, sub);
        // Inputs keep their bytes, and no entry is written or changed.
        std::vector<std::pair<std::string, std::string>> inputs;
        // Each argument naming an existing regular file is an input to protect; o.png does not
        // exist yet, so it is not among them.
        for (const std::string& a : args)
            if (fs::is_regular_file(a)) inputs.emplace_back(a, ReadFileBytes(a));
        const std::map<std::string, std::string> entries = EntryFiles();
        // "apply" goes in front only after the snapshots, and only for apply rows.
        if (c.apply) args.insert(args.begin(), "apply");
        ChildOptions options;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more address space than any limit
        options.addressSpaceLimit = c.addressSpace;
#endif
        options.env = c.env;
        if (c.fileSize) {
            options.fileSizeLimit = c.fileSize;
            options.ignoreFileSizeSignal = false;
        }
        const ChildResult r = Host(args, options);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
        const std::vector<std::string> lines = ErrorLines(r);
        // With other than one error line the remaining checks mean little, so the whole test stops
        // here.
        ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << r.err;
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << c.name << ": " << lines[0];
        const std::vector<std::string> others = OtherLines(r.err);
        for (const std::string& line : others) {
            bool expected = false;
            // A line must hold one of the row's module parts; a row without parts allows no such
            // line.
            for (const std::string& part : c.moduleLines) expected = expected || line.find(part) != std::string::npos;
            EXPECT_TRUE(expected) << c.name << ": unexpected line on standard error: " << line;
        }
        // Each part must also appear in some line, so a missing module message fails as well.
        for (const std::string& part : c.moduleLines) {
            bool seen = false;
            for (const std::string& line : others) seen = seen || line.find(part) != std::string::npos;
            EXPECT_TRUE(seen) << c.name << ": no line holds \"" << part << "\"\n" << r.err;
        }
        bool written = false;
        // Any name in the row folder starting "o." counts as output, which also covers o.tif and
        // names ending in brackets.
        for (const auto& entry : fs::directory_iterator(sub))
            written = written || entry.path().filename().string().rfind("o.", 0) == 0;
        EXPECT_FALSE(written) << c.name;
        for (const auto& [path, bytes] : inputs) EXPECT_EQ(ReadFileBytes(path), bytes) << c.name << " " << path;
        EXPECT_EQ(EntryFiles(), entries) << c.name;
        // Other commands print nothing on standard output when they fail.
        if (!c.apply) {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
    // Checked once after all rows; the walk covers every row subfolder and the module folder.
    EXPECT_TRUE(TemporaryFiles().empty());
}

// 400 x 300 x 3 = 360000 noise samples against a 65536-byte limit. The output goes into its own
// folder "out", so is_empty shows neither the result nor a partial or temporary file remains.
TEST_F(HostProgram, AWriteThatFailsMidwayLeavesNoFile) {
    // Noise does not compress: the PNG needs far more than the limit.
    WriteBytesPic(Path("noise.png"), 400, 300, 3, VIPS_INTERPRETATION_sRGB, Noise(400 * 300 * 3, 5));
    const std::string input = ReadFileBytes(Path("noise.png"));
    fs::create_directories(Path("out"));
    ChildOptions options;
    options.fileSizeLimit = 64 * 1024;
    const ChildResult r =
        Host({"apply", Path("noise.png"), Path("out/result.png"), "--locked-transparency", "--allow-fallback"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = ErrorLines(r);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("out/result.png: writing failed"), std::string::npos) << lines[0];
    EXPECT_TRUE(fs::is_empty(Path("out")));
    EXPECT_EQ(ReadFileBytes(Path("noise.png")), input);
}

// For each stage, the host is told through VELMARK_HOST_HOLD where to wait, and it announces
// "holding in" that stage; the child is interrupted once that text appears on stderr.
TEST_F(HostProgram, CtrlCCancelsWithoutOutput) {
    const std::string in = WhiteRgb("white.png", 640, 480);
    const std::string input = ReadFileBytes(in);
    for (const char* stage : {"decode", "render", "composite"}) {
        ChildOptions options;
        options.env["VELMARK_HOST_HOLD"] = stage;
        options.interruptWhenStderrHas = std::string("velmark-host: holding in ") + stage;
        const ChildResult r = Host({"apply", in, Path("out.png")}, options);
        EXPECT_TRUE(r.interrupted) << stage << "\n" << r.err;
        // Exit 3 marks a cancelled run, apart from 1 for a failure and 2 for a usage error.
        EXPECT_EQ(r.exitCode, 3) << stage << "\n" << r.err;
        const std::vector<std::string> lines = LinesStartingWith(r.err, "velmark-host: cancelled");
        EXPECT_EQ(lines.size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.png"))) << stage;
        EXPECT_EQ(ReadFileBytes(in), input) << stage;
    }
    EXPECT_TRUE(TemporaryFiles().empty());
}

// ---- the other commands ------------------------------------------------------

TEST_F(HostProgram, InfoPrintsTheDecodedFields) {
    // info takes the module as its own argument; Host() adds no --plugin for it.
    const ChildResult r = Host({"info", module()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each line must appear somewhere in the output; order and other lines are not checked.
    for (const std::string& expected : std::vector<std::string>{
             "module: " + module(),
             "  preset: " + moduleDir_ + "/preset",
             "  kind: '8BFM' (filter module)",
             "  name: \"Quorrel\"",
             "  category: \"Pelmary\"",
             "  version: 1.0 (0x00010000)",
             "  entry point: \"PluginMain\"",
             "  scripting: version 0, class 'qrel', event 'qrel', terminology id 16000, name \"BELMORANQUORREL\"",
             "  supported modes: GrayScale, RGB, CMYK, HSL, HSB (0x5E00)",
             "  enabling condition: \"in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)\"",
             "    7 protected transparency, with selection: input handling 1, output handling 1, flags 0x06 0x00",
             "  suite \"Pelmary\": description \"Pelmary Quorrel\", code 'qrel', level 1, version 1",
             "      parameter \"Preset\": key 'prst', type 'TEXT', description \"Preset Filename\", flags 0x0000",
         }) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
}

TEST_F(HostProgram, ResourcePrintsExactlyTheModulesBytes) {
    // The expected bytes come from the same resources.h the module is built with; stdout must
    // equal them exactly, with nothing around them.
    struct Case {
        const char* type;
        const std::vector<uint8_t>& bytes;
    };
    for (const Case& c : {Case{"PIPL", PiplResource()}, Case{"AETE", AeteResource()}}) {
        const ChildResult r = Host({"resource", module(), c.type, "16000"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.bytes.begin(), c.bytes.end())) << c.type;
    }
    // An id with no resource: exit 1, nothing on stdout, one error line.
    const ChildResult none = Host({"resource", module(), "PIPL", "16001"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    ASSERT_EQ(ErrorLines(none).size(), 1u);
    EXPECT_NE(ErrorLines(none)[0].find("no PIPL resource 16001"), std::string::npos);
}

// RunChild is called directly, so neither --plugin nor a seed is added and each command line stays
// malformed as written. Each must exit 2 with one host line and the usage text, and write no
// o.png.
TEST_F(HostProgram, UsageErrorsExitWithTwo) {
    const std::string in = WhiteRgb("in.png", 20, 20);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"apply", in},
        {"apply", in, Path("o.png"), Path("extra.png")},
        {"apply", in, Path("o.png"), "--sideways"},
        {"apply", in, Path("o.png"), "--rect", "1,2,3"},
        {"apply", in, Path("o.png"), "--color", "red"},
        {"apply", in, Path("o.png"), "--color", "raw:1,2,3,4,5"},
        {"apply", in, Path("o.png"), "--mask"},
        {"resource", module(), "PIPL"},
        {"resource", module(), "PIPLX", "16000"},
        {"resource", module(), "PIPL", "sixteen"},
        {"info", module(), "extra"},
        {"apply", in, Path("o.png"), "--set"},
        {"demo", Path("o.png"), Path("p.png")},
        {"demo", "--sideways"},
        {"list", "presets", "shapes"},
        {"show", "preset"},
        {"show", "preset", "x", "--force"},
        {"save", "preset"},
        {"save", "preset", "x", "--sideways"},
        {"save", "layout", "x", "--csv"},
    };
    for (const std::vector<std::string>& args : cases) {
        ChildOptions options;
        options.args.push_back(kHost);
        options.args.insert(options.args.end(), args.begin(), args.end());
        const ChildResult r = RunChild(options);
        std::string joined;
        for (const std::string& a : args) joined += " " + a;
        EXPECT_EQ(r.exitCode, 2) << joined << "\n" << r.err;
        EXPECT_EQ(LinesStartingWith(r.err, "velmark-host: ").size(), 1u) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: velmark-host"), std::string::npos) << joined;
        EXPECT_FALSE(fs::exists(Path("o.png"))) << joined;
    }
}

// ---- presets, layouts and shapes from the command line ------------------------

TEST_F(HostProgram, SavedEntriesHoldExactlyWhatWasSet) {
    // Four CSV lines yield the three positions expected below.
    WriteFileBytes(Path("points.csv"), "5,7\nabc\n8 ,9\n,3\n");
    struct Save {
        std::vector<std::string> args;
        std::vector<std::string> json;  // lines `show --json` prints
    };
    // --circle 40,60,70,50,-90,270 is centre, radii, begin and move, stored as three points;
    // --points may carry blanks around points; --from copies an entry and may change its type.
    const Save saves[] = {
        {{"layout", "ring", "--circle", "40,60,70,50,-90,270"},
         {"\"mode\": \"circle\"", "\"points\": [[40, 60], [70, 50], [-90, 270]]",
          "\"circle\": {\"centre\": [40, 60], \"radii\": [70, 50], \"begin\": -90, \"move\": 270}"}},
        {{"layout", "edges", "--points", "-500,499; 0,0 ;499,-500"},
         {"\"mode\": \"line\"", "\"points\": [[-500, 499], [0, 0], [499, -500]]"}},
        {{"layout", "from csv", "--csv", Path("points.csv")}, {"\"points\": [[5, 7], [0, 9], [0, 3]]"}},
        {{"shape", "spike", "--points", "0,0;30,-100;70,100;100,0", "--curve"},
         {"\"type\": \"curve\"", "\"points\": [[0, 0], [30, -100], [70, 100], [100, 0]]"}},
        {{"shape", "flat", "--from", "spike", "--straight"},
         {"\"type\": \"straight\"", "\"points\": [[0, 0], [30, -100], [70, 100], [100, 0]]"}},
        {{"layout", "copy", "--from", "ring"}, {"\"mode\": \"circle\"", "\"points\": [[40, 60], [70, 50], [-90, 270]]"}},
    };
    for (const Save& save : saves) {
        std::vector<std::string> args = {"save"};
        args.insert(args.end(), save.args.begin(), save.args.end());
        const ChildResult saved = Host(args);
        ASSERT_EQ(saved.exitCode, 0) << save.args[1] << "\n" << saved.err;
        EXPECT_EQ(saved.err, "");
        // Entries are stored at moduleDir/kind/name.zelkind, the name "from csv" with its blank
        // included.
        const std::string file = moduleDir_ + "/" + save.args[0] + "/" + save.args[1] + ".zel" + save.args[0];
        // save prints one line naming kind, name and file, and nothing on stderr.
        EXPECT_EQ(saved.out, "saved " + save.args[0] + " \"" + save.args[1] + "\" in " + file + "\n");
        const ChildResult shown = Host({"show", save.args[0], save.args[1], "--json"});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.err, "");
        // Every JSON show names the kind, the name and the file.
        for (const std::string& line : {"\"kind\": \"" + save.args[0] + "\"", "\"name\": \"" + save.args[1] + "\"",
                                        "\"file\": \"" + file + "\""})
            EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
        for (const std::string& line : save.json)
            EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
    }

    // A preset with every setting away from its default, at the ends of the
    // dialog's ranges, in numbers and in words.
    const std::vector<std::pair<std::string, int32_t>> settings = {
        {"antialias=on", 1},         {"createFromMask=1", 1},       {"direction=inside", 0},
        {"drawAngle=-179", -179},    {"space=5000", 5000},          {"wavering=stronger", 4},
        {"sticking=5000", 5000},     {"locationRelationship=bottom-right", 3}, {"nib=technical", 1},
        {"height=1000", 1000},       {"length=5", 5},               {"minLength=1", 1},
        {"thickness=999", 999},      {"minThickness=1", 1},         {"releasePosition=0", 0},
        {"fixReleasePoint=off", 0},
    };
    // The preset names the ring layout and the spike shape saved above, with every setting after
    // them.
    std::vector<std::string> args = {"save", "preset", "focus", "--layout", "ring", "--set", "shape=spike"};
    for (const auto& [text, value] : settings) {
        args.push_back("--set");
        args.push_back(text);
    }
    const ChildResult saved = Host(args);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const ChildResult shown = Host({"show", "preset", "focus", "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("\"layout\": \"ring\""), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\"shape\": \"spike\""), std::string::npos) << shown.out;
    // Read back by the module's own reader too.
    MessageRecorder messages;
    EffectParams read;
    ASSERT_TRUE(read.Load("focus"));
    // After Load no message request may be recorded: the file must read without any complaint from
    // the module.
    EXPECT_TRUE(messages.requests().empty());
    EXPECT_EQ(read.layout.name, "ring");
    EXPECT_EQ(read.shape.name, "spike");
    EXPECT_TRUE(read.shape.curve);
    for (const auto& [text, value] : settings) {
        const std::string field = text.substr(0, text.find('='));
        // The member is matched with its newline and indentation and must end in a comma or the
        // closing brace, so 5 cannot match inside 5000, nor one field inside a longer name.
        const std::string member = "\n  \"" + field + "\": " + std::to_string(value);
        EXPECT_TRUE(shown.out.find(member + ",\n") != std::string::npos || shown.out.find(member + "\n}") != std::string::npos)
            << text << "\n" << shown.out;
        // FindParam reads the same field from the loaded params, checking words and numbers
        // against the module's own reader.
        EXPECT_EQ(FindParam(field)->get(read), value) << text;
    }
    // Along path, and a copy that changes one setting keeps the rest.
    ASSERT_EQ(Host({"save", "preset", "along", "--from", "focus", "--set", "drawAngle=along"}).exitCode, 0);
    EffectParams along;
    ASSERT_TRUE(along.Load("along"));
    EXPECT_EQ(along.drawAngle, DrawAngleAlongPath);
    EXPECT_EQ(along.space, 5000);
    EXPECT_EQ(along.layout.name, "ring");
}

TEST_F(HostProgram, ListAndShowSpeakTheDialogsTerms) {
    // b with two settings changed, a with defaults, latest saved with --latest, and a shape.
    ASSERT_EQ(Host({"save", "preset", "b", "--set", "direction=outside", "--set", "drawAngle=-45"}).exitCode, 0);
    ASSERT_EQ(Host({"save", "preset", "a"}).exitCode, 0);
    ASSERT_EQ(Host({"save", "preset", "latest", "--latest"}).exitCode, 0);
    ASSERT_EQ(Host({"save", "shape", "s"}).exitCode, 0);
    // A copy of a under a run's name in the preset folder; it must not be listed.
    WriteFileBytes(moduleDir_ + "/preset/.velmark-run-1-0.zelpreset", ReadFileBytes(moduleDir_ + "/preset/a.zelpreset"));

    const ChildResult presets = Host({"list", "presets"});
    ASSERT_EQ(presets.exitCode, 0) << presets.err;
    // Sorted by name, with latest and run presets left out.
    EXPECT_EQ(presets.out, "a\nb\n") << "sorted; latest and runs' presets are not listed";
    const ChildResult all = Host({"list"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // Every kind is printed, even an empty one.
    EXPECT_EQ(all.out, "presets:\n  a\n  b\nlayouts:\nshapes:\n  s\n");
    EXPECT_EQ(all.err, "");

    const ChildResult text = Host({"show", "preset", "b"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Text show prints each field as name=value, and its label and value in the dialog's words.
    for (const std::string& line : {"preset \"b\" in " + moduleDir_ + "/preset/b.zelpreset\n", std::string("  layout=latest\n"),
                                   std::string("  direction=left"), std::string("Direction: Left / Outside\n"),
                                   std::string("  drawAngle=-45"), std::string("Draw angle: -45 degrees\n"),
                                   std::string("Nib: Dip\n"), std::string("  fixReleasePoint=on")}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    }
    // A missing latest shows the defaults it stands for, and says so.
    fs::remove(moduleDir_ + "/layout/latest.zellayout");
    // The latest layout file is removed first (fs::remove returns false if it was never written);
    // show then prints the defaults and says there is no file yet.
    const ChildResult latest = Host({"show", "layout", "latest"});
    ASSERT_EQ(latest.exitCode, 0) << latest.err;
    EXPECT_NE(latest.out.find("no file yet"), std::string::npos) << latest.out;
    // The default layout's points: 0,0 and 0,100.
    EXPECT_NE(latest.out.find("    0, 0\n    0, 100\n"), std::string::npos) << latest.out;

    // In the user's language, with the module's catalogues.
    CopyCatalogues();
    ChildOptions japanese;
    // LANGUAGE=ja selects the Japanese catalogue just copied.
    japanese.env["LANGUAGE"] = "ja";
    const ChildResult ja = Host({"show", "preset", "b"}, japanese);
    ASSERT_EQ(ja.exitCode, 0) << ja.err;
    // Field names stay in English; the labels are translated.
    EXPECT_NE(ja.out.find("  direction=left"), std::string::npos) << ja.out;
    EXPECT_NE(ja.out.find("方向: "), std::string::npos) << ja.out;
    const ChildResult refused = Host({"save", "preset", "b"}, japanese);
    EXPECT_EQ(refused.exitCode, 1);
    // Saving over b without --force exits 1, and the only module line is the overwrite question in
    // Japanese.
    EXPECT_EQ(OtherLines(refused.err), std::vector<std::string>{"確認: 同じ名前のデータがすでにあります。上書きしますか？"});
}

TEST_F(HostProgram, SavingAsksAndRefusesAsTheDialogDoes) {
    const std::string file = moduleDir_ + "/preset/p.zelpreset";
    ASSERT_EQ(Host({"save", "preset", "p", "--set", "space=5"}).exitCode, 0);
    const std::string first = ReadFileBytes(file);
    // Overwriting needs --force; saving as latest needs --latest and never asks.
    const ChildResult asked = Host({"save", "preset", "p", "--set", "space=6"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(file), first);
    EXPECT_EQ(asked.out, "");
    const ChildResult forced = Host({"save", "preset", "p", "--set", "space=6", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.err, "") << "--force answers the question without showing it";
    EffectParams p;
    // The in-process Load reads the file the child wrote, since both use the test's module folder.
    ASSERT_TRUE(p.Load("p"));
    EXPECT_EQ(p.space, 6);
    // Two saves to latest in a row: neither asks, and the second, space=8, is what Load finds.
    for (int i = 0; i < 2; ++i) {
        const ChildResult latest = Host({"save", "preset", "latest", "--latest", "--set", "space=" + std::to_string(7 + i)});
        ASSERT_EQ(latest.exitCode, 0) << latest.err;
        EXPECT_EQ(latest.err, "");
    }
    ASSERT_TRUE(p.Load("latest"));
    EXPECT_EQ(p.space, 8);
    // "Latest" is an ordinary name; a typed name is never cleaned behind
    // the user's back.
    EXPECT_EQ(Host({"save", "preset", "Latest"}).exitCode, 0);
    // A name that differs only in case is a separate entry.
    EXPECT_TRUE(fs::exists(moduleDir_ + "/preset/Latest.zelpreset"));
    // A name holding ? is refused with exit 2, and no altered name such as a_b is written instead.
    EXPECT_EQ(Host({"save", "preset", "a?b"}).exitCode, 2);
    EXPECT_FALSE(fs::exists(moduleDir_ + "/preset/a_b.zelpreset"));
    // --verbose shows the store's path diagnostics, which are hidden otherwise.
    const ChildResult verbose = Host({"show", "preset", "p", "--verbose"});
    // The diagnostic names the file and the name, followed by " <-".
    EXPECT_NE(verbose.err.find("folder : " + file + ", name : p <-"), std::string::npos) << verbose.err;
}

TEST_F(HostProgram, ADamagedEntryIsReportedNotGuessed) {
    // Each kind gets a damaged file named broken, shown as text and as JSON.
    for (const char* kind : {"preset", "layout", "shape"}) {
        WriteDamagedEntry(kind, "broken");
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"show", kind, "broken"};
            if (json) args.push_back("--json");
            const ChildResult r = Host(args);
            EXPECT_EQ(r.exitCode, 1) << kind;
            EXPECT_EQ(r.out, "") << kind << ": nothing of the fallback is shown";
            const std::string path = moduleDir_ + "/" + kind + "/broken.zel" + kind;
            // With no catalogue in the module folder, the loader's message appears as its
            // identifier NotSupportMsg; after CopyCatalogues the English text is printed instead.
            EXPECT_EQ(OtherLines(r.err), std::vector<std::string>{"File read error: " + path + " / NotSupportMsg"});
            ASSERT_EQ(ErrorLines(r).size(), 1u) << r.err;
            // The host's line names both the kind and the name.
            EXPECT_NE(ErrorLines(r)[0].find(std::string(kind) + " \"broken\" cannot be used"), std::string::npos);
        }
    }
    // The loader's message in the user's words, from the module's catalogue.
    CopyCatalogues();
    const ChildResult english = Host({"show", "shape", "broken"});
    EXPECT_EQ(OtherLines(english.err),
              std::vector<std::string>{"File read error: " + moduleDir_ +
                                       "/shape/broken.zelshape / This file is not in a format the filter can read."});
}

TEST_F(HostProgram, SettingsOfOneRunChangeNothingSaved) {
    const std::string in = WhiteRgb("white.png", 200, 150);
    ASSERT_EQ(Host({"save", "layout", "ring", "--circle", "50,50,60,60,0,360"}).exitCode, 0);
    ASSERT_EQ(Host({"save", "preset", "base", "--set", "space=30", "--set", "thickness=3"}).exitCode, 0);
    ASSERT_EQ(Host({"save", "preset", "latest", "--latest", "--set", "space=20"}).exitCode, 0);
    // Snapshot after the saves; every run below must leave it as it is.
    const std::map<std::string, std::string> entries = EntryFiles();

    // The run's settings: --preset changed by --set and --layout.
    const ChildResult run = Host({"apply", in, Path("run.png"), "--preset", "base", "--set", "space=12", "--set",
                                  "direction=outside", "--layout", "ring"});
    // The run's changes live only for this run: no preset name recorded, nothing on stderr.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << "no preset name is recorded";
    EXPECT_EQ(run.err, "");
    // Without --preset they change "latest", as the filter would use it.
    const ChildResult fromLatest = Host({"apply", in, Path("latest-run.png"), "--set", "length=60"});
    // --set alone changes latest for this run.
    ASSERT_EQ(fromLatest.exitCode, 0) << fromLatest.err;
    EXPECT_EQ(EntryFiles(), entries) << "no saved entry changed, and nothing was left behind";
    EXPECT_TRUE(TemporaryFiles().empty());

    // The same settings saved as presets draw the same lines.
    ASSERT_EQ(Host({"save", "preset", "same", "--from", "base", "--set", "space=12", "--set", "direction=outside",
                    "--layout", "ring"})
                  .exitCode,
              0);
    // The same changes saved as presets; with Host()'s fixed seed, the runs below must draw the
    // same bytes as the one-run settings did.
    ASSERT_EQ(Host({"save", "preset", "same2", "--from", "latest", "--set", "length=60"}).exitCode, 0);
    ASSERT_EQ(Host({"apply", in, Path("saved.png"), "--preset", "same"}).exitCode, 0);
    ASSERT_EQ(Host({"apply", in, Path("saved2.png"), "--preset", "same2"}).exitCode, 0);
    ASSERT_EQ(Host({"apply", in, Path("base.png"), "--preset", "base"}).exitCode, 0);
    const Pic drawn = ReadPic(Path("run.png"));
    EXPECT_EQ(drawn.bytes, ReadPic(Path("saved.png")).bytes);
    EXPECT_EQ(ReadPic(Path("latest-run.png")).bytes, ReadPic(Path("saved2.png")).bytes);
    // A plain run of base draws differently, so the --set and --layout changes took effect.
    EXPECT_NE(drawn.bytes, ReadPic(Path("base.png")).bytes) << "the settings took effect";

    // A damaged preset under the run's settings: its message and a failure,
    // or with --allow-fallback what the filter falls back to ("latest").
    WriteDamagedEntry("preset", "broken");
    const ChildResult fallback =
        Host({"apply", in, Path("fallback.png"), "--preset", "broken", "--set", "length=60", "--allow-fallback"});
    ASSERT_EQ(fallback.exitCode, 0) << fallback.err;
    // Exactly one module line: the damaged file's message.
    EXPECT_EQ(OtherLines(fallback.err).size(), 1u) << fallback.err;
    // The fallback plays latest with this run's length=60, which is what same2 holds.
    EXPECT_EQ(ReadPic(Path("fallback.png")).bytes, ReadPic(Path("saved2.png")).bytes);

    // Ctrl-C in the middle of such a run leaves nothing behind either.
    ChildOptions options;
    options.env["VELMARK_HOST_HOLD"] = "render";
    options.interruptWhenStderrHas = "velmark-host: holding in render";
    // A run with --set, held and cancelled in render.
    const ChildResult cancelled = Host({"apply", in, Path("cancelled.png"), "--set", "space=5"}, options);
    EXPECT_EQ(cancelled.exitCode, 3) << cancelled.err;
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(fs::exists(Path("cancelled.png")));
}

TEST_F(HostProgram, TheSeedOptionIsTheSeedVariable) {
    const std::string in = WhiteRgb("white.png", 200, 150);
    // The seed given through the environment; the next run passes --seed 42 while Host() puts
    // 31337 in the environment.
    ChildOptions seed42;
    seed42.env["VELMARK_SEED"] = "42";
    ASSERT_EQ(Host({"apply", in, Path("env.png")}, seed42).exitCode, 0);
    // Host() sets VELMARK_SEED=31337; --seed wins over it.
    ASSERT_EQ(Host({"apply", in, Path("option.png"), "--seed", "42"}).exitCode, 0);
    ASSERT_EQ(Host({"apply", in, Path("other.png")}).exitCode, 0);
    EXPECT_EQ(ReadPic(Path("option.png")).bytes, ReadPic(Path("env.png")).bytes);
    // Host()'s 31337 draws differently from 42.
    EXPECT_NE(ReadPic(Path("other.png")).bytes, ReadPic(Path("env.png")).bytes);
    // A bad VELMARK_SEED does not matter when --seed gives one.
    ChildOptions bad;
    bad.env["VELMARK_SEED"] = "x";
    // The --seed=42 form, with an equals sign.
    EXPECT_EQ(Host({"apply", in, Path("bad-env.png"), "--seed=42"}, bad).exitCode, 0);

    // demo runs through RunChild, so no seed is set unless the test gives one.
    ChildOptions demo;
    demo.args = {kHost, "demo", Path("demo-option.png"), "--seed", "7"};
    ASSERT_EQ(RunChild(demo).exitCode, 0);
    demo.args = {kHost, "demo", Path("demo-env.png")};
    demo.env["VELMARK_SEED"] = "7";
    ASSERT_EQ(RunChild(demo).exitCode, 0);
    // Emptied, so the third demo runs with no VELMARK_SEED at all.
    demo.env.clear();
    demo.args = {kHost, "demo", Path("demo-default.png")};
    ASSERT_EQ(RunChild(demo).exitCode, 0);
    EXPECT_EQ(ReadPic(Path("demo-option.png")).bytes, ReadPic(Path("demo-env.png")).bytes);
    EXPECT_NE(ReadPic(Path("demo-option.png")).bytes, ReadPic(Path("demo-default.png")).bytes);
}

// The README's session, command by command, with the output it shows (paths
// under "/…/build/bin" are the test's module folder; "…" stands for lines
// left out).
TEST_F(HostProgram, TheReadmeSessionRuns) {
    // Read from the source tree, not the build folder.
    const std::vector<std::string> readme = Lines(ReadFileBytes(VELMARK_SOURCE_DIR "/README.md"));
    struct Step {
        std::vector<std::string> args;
        std::vector<std::string> out;
    };
    std::vector<Step> steps;
    // Lines before the first command are skipped; after it, each line up to the next command or
    // the closing fence "```" is expected output, except the "  …" line for left-out output. Only
    // the first code block holding a command is read.
    for (size_t i = 0; i < readme.size(); ++i) {
        if (readme[i].rfind("$ ./velmark-host ", 0) != 0) {
            if (steps.empty()) continue;
            if (readme[i] == "```") break;
            if (readme[i] != "  …") steps.back().out.push_back(readme[i]);
            continue;
        }
        // 17 is the length of "$ ./velmark-host "; a trailing backslash then joins the next README
        // line, the backslash dropped.
        std::string command = readme[i].substr(17);
        while (!command.empty() && command.back() == '\\') command = command.substr(0, command.size() - 1) + readme[++i];
        // Words split at blanks; "..." holds one word.
        Step step;
        std::string word;
        bool quoted = false, any = false;
        // A blank appended to the command ends the last word. A quote toggles quoting and is
        // dropped; any marks that a word has begun, so "" gives an empty word. Example: save
        // layout "from csv" --csv a gives save, layout, from csv, --csv, a.
        for (char c : command + " ") {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) step.args.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
                any = true;
            }
        }
        for (std::string& a : step.args) {
            // The sample picture is taken from the build folder; any other .png word becomes a
            // file in the test folder.
            if (a == "samples/comic-panel.png") a = VELMARK_BIN_DIR "/samples/comic-panel.png";
            else if (a.size() > 4 && a.substr(a.size() - 4) == ".png") a = Path(a);
        }
        steps.push_back(step);
    }
    // Fewer than five commands means the session was not found or read wrongly.
    ASSERT_GE(steps.size(), 5u) << "the session was not found in the README";
    for (const Step& step : steps) {
        // Host() adds --plugin and the seed, which the README commands do not show.
        const ChildResult r = Host(step.args);
        ASSERT_EQ(r.exitCode, 0) << step.args[0] << " " << step.args[1] << "\n" << r.err;
        for (std::string line : step.out) {
            if (const size_t at = line.find("/…/build/bin"); at != std::string::npos)
                line.replace(at, std::string("/…/build/bin").size(), moduleDir_);
            // Each expected line must appear in stdout followed by a newline, after "/…/build/bin"
            // is replaced with the test's module folder.
            EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
        }
    }
    const Pic sample = ReadPic(VELMARK_BIN_DIR "/samples/comic-panel.png");
    // burst.png has to be written by one of the README's commands; more than 100000 changed pixels
    // shows lines were drawn over the sample.
    EXPECT_GT(CountDifferent(sample, ReadPic(Path("burst.png"))), 100000) << "focus lines were drawn";
}

TEST_F(HostProgram, MissingModuleIsNamed) {
    const std::string in = WhiteRgb("in.png", 20, 20);
    ChildOptions options;
    // RunChild directly: Host() would append a second --plugin naming the real module.
    options.args = {kHost, "apply", in, Path("o.png"), "--plugin", Path("absent.8bf")};
    const ChildResult r = RunChild(options);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = ErrorLines(r);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("absent.8bf"), std::string::npos);
    // A file with the module's extension that is not a library.
    WriteFileBytes(Path("fake.8bf"), "not a library");
    options.args = {kHost, "info", Path("fake.8bf")};
    const ChildResult fake = RunChild(options);
    EXPECT_EQ(fake.exitCode, 1);
    ASSERT_EQ(ErrorLines(fake).size(), 1u) << fake.err;
    EXPECT_NE(ErrorLines(fake)[0].find("fake.8bf: not a loadable filter module"), std::string::npos);
}

TEST_F(HostProgram, HostMessagesStartOnAFreshLine) {
    // The module's path diagnostic ends without a line break; the host's
    // lines after it (here: the hold and the cancel) must not be glued to it.
    const std::string in = WhiteRgb("in.png", 40, 30);
    ChildOptions options;
    options.env["VELMARK_HOST_HOLD"] = "render";
    options.interruptWhenStderrHas = "velmark-host: holding in render";
    // --verbose makes the module print its path diagnostic; the run is then held in render and
    // cancelled.
    const ChildResult r = Host({"apply", in, Path("o.png"), "--verbose"}, options);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The diagnostic is there, and no host line starts on the same line as it.
    EXPECT_NE(r.err.find(" <-"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("<-velmark-host"), std::string::npos) << r.err;
    EXPECT_EQ(LinesStartingWith(r.err, "velmark-host: holding in render").size(), 1u) << r.err;
    EXPECT_EQ(LinesStartingWith(r.err, "velmark-host: cancelled").size(), 1u) << r.err;
}


// ---- fallbacks accepted -------------------------------------------------------

TEST_F(HostProgram, AllowFallbackAcceptsWhatTheFilterFallsBackTo) {
    const std::string in = WhiteRgb("white.png", 80, 60);
    const Pic before = ReadPic(in);
    WriteDamagedEntry("preset", "broken");
    // The reference: latest played with no preset, with nothing on stderr.
    const ChildResult latest = Host({"apply", in, Path("latest.png")});
    ASSERT_EQ(latest.exitCode, 0) << latest.err;
    EXPECT_EQ(latest.err, "");
    struct Case {
        std::vector<std::string> how;
        std::string message;      // the module's message passed on, if any
        bool drawsLatest;         // else the picture stays as it was
    };
    // Damaged preset: the module's message, then latest drawn. Missing preset: no message, latest
    // drawn. Locked transparency: an Information message, the picture unchanged.
    const Case cases[] = {
        {{"--preset", "broken"}, "File read error: ", true},
        {{"--preset", "ghost"}, "", true},
        {{"--locked-transparency"}, "Information: ", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply", in, Path("out.png"), "--allow-fallback"};
        args.insert(args.end(), c.how.begin(), c.how.end());
        const ChildResult r = Host(args);
        ASSERT_EQ(r.exitCode, 0) << c.how[0] << "\n" << r.err;
        if (!c.message.empty()) {
            ASSERT_EQ(OtherLines(r.err).size(), 1u) << r.err;
            EXPECT_EQ(OtherLines(r.err)[0].rfind(c.message, 0), 0u) << r.err;
        }
        EXPECT_EQ(ReadPic(Path("out.png")).bytes, c.drawsLatest ? ReadPic(Path("latest.png")).bytes : before.bytes)
            << c.how[0];
        // Removed so the next case cannot pass on this case's file.
        fs::remove(Path("out.png"));
    }
}

// ---- what reaches the terminal --------------------------------------------------

TEST_F(HostProgram, PathDiagnosticsOnlyWithVerbose) {
    const std::string in = WhiteRgb("in.png", 40, 30);
    WriteOutsidePreset("outside");
    const ChildResult quiet = Host({"apply", in, Path("o.png"), "--preset", "outside"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // Without --verbose, stderr is empty and only the recorded name reaches stdout.
    EXPECT_EQ(quiet.out, "recorded Preset: outside\n");
    const ChildResult verbose = Host({"apply", in, Path("o.png"), "--preset", "outside", "--verbose"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    for (const char* kind : {"preset", "layout", "shape"}) {
        // The outside preset names no shape, so the shape's diagnostic names latest.
        const std::string name = std::string(kind) == "shape" ? "latest" : "outside";
        const std::string diagnostic = "folder : " + moduleDir_ + "/" + kind + "/" + name + ".zel" + kind +
                                       ", name : " + name + " <-";
        EXPECT_NE(verbose.err.find(diagnostic), std::string::npos) << diagnostic << "\n" << verbose.err;
    }
    // The last diagnostic ends without a newline of its own, yet stderr must end with one.
    EXPECT_EQ(verbose.err.back(), '\n');
}

TEST_F(HostProgram, DemoPrintsAShortReport) {
    ChildOptions options;
    options.args = {kHost, "demo", Path("demo.png")};
    const ChildResult r = RunChild(options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Exactly two lines: the sample drawn on and the result's path.
    EXPECT_EQ(r.out, "demo: focus lines drawn on " VELMARK_BIN_DIR "/samples/comic-panel.png\ndemo: the result is in " +
                         Path("demo.png") + "\n");
}

// ---- pictures turned by their orientation tag --------------------------------

TEST_F(HostProgram, TurnedPicturesAreReadAndWrittenUprightWithTheirMetadata) {
    // 48 x 24 stored, tagged "turn 90 degrees clockwise to view": 24 x 48
    // upright. 600 dpi, a colour profile, XMP and an EXIF field.
    const int w = 48, h = 24;
    // Smooth ramps (JPEG keeps them), red along x, green along y.
    std::vector<uint8_t> samples;
    // Red rises 5 a column (0 to 235), green 10 a row (0 to 230), and blue stays at 128.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples.insert(samples.end(), {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 10), 128});
    // An XMP packet, expected unchanged in the output.
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><velmark>turned</velmark></x:xmpmeta>";
    VipsBlob* srgb = nullptr;
    // libvips' built-in sRGB profile, copied into a string so its area can be released at once.
    ASSERT_EQ(vips_profile_load("srgb", &srgb, nullptr), 0) << vips_error_buffer();
    size_t profileSize = 0;
    const void* profileBytes = vips_area_get_data(reinterpret_cast<VipsArea*>(srgb), &profileSize, nullptr, nullptr,
                                                  nullptr);
    const std::string profile(static_cast<const char*>(profileBytes), profileSize);
    vips_area_unref(reinterpret_cast<VipsArea*>(srgb));
    for (const char* file : {"turned.tif", "turned.jpg"}) {
        VipsImage* memory = vips_image_new_from_memory(samples.data(), samples.size(), w, h, 3, VIPS_FORMAT_UCHAR);
        VipsImage* stored = nullptr;
        // libvips keeps resolution in pixels per millimetre, so 600 dpi is 600 / 25.4 ≈ 23.6.
        ASSERT_EQ(vips_copy(memory, &stored, "interpretation", VIPS_INTERPRETATION_sRGB, "xres", 600 / 25.4, "yres",
                            600 / 25.4, nullptr), 0);
        // EXIF orientation 6: the stored 48 x 24 is viewed turned a quarter clockwise, 24 x 48.
        vips_image_set_int(stored, VIPS_META_ORIENTATION, 6);
        vips_image_set_string(stored, VIPS_META_RESOLUTION_UNIT, "in");
        vips_image_set_blob_copy(stored, VIPS_META_XMP_NAME, xmp.data(), xmp.size());
        vips_image_set_blob_copy(stored, VIPS_META_ICC_NAME, profile.data(), profile.size());
        vips_image_set_string(stored, "exif-ifd0-Artist", "Velmark Tester");
        // Q 100 keeps the JPEG's loss small.
        ASSERT_EQ(vips_image_write_to_file(stored, Path(file).c_str(), "Q", 100, nullptr), 0) << vips_error_buffer();
        g_object_unref(stored);
        g_object_unref(memory);

        // The reference: the stored picture turned as its tag says.
        VipsImage* in = vips_image_new_from_file(Path(file).c_str(), nullptr);
        // The loader leaves the stored orientation as it is, so the reference turns it explicitly;
        // VIPS_ANGLE_D90 is a quarter turn clockwise.
        VipsImage* upright = nullptr;
        ASSERT_EQ(vips_rot(in, &upright, VIPS_ANGLE_D90, nullptr), 0);
        size_t size = 0;
        void* data = vips_image_write_to_memory(upright, &size);
        const std::vector<uint8_t> expected(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        g_free(data);
        g_object_unref(upright);
        g_object_unref(in);

        // The rectangle and the mask are those of the upright picture (the
        // stored one has no row 30); the preset draws nothing.
        WriteOutsidePreset("outside");
        // The mask matches the rectangle 0,8,24,48: 24 - 0 wide and 48 - 8 = 40 tall.
        WriteBytesPic(Path("mask.png"), 24, 40, 1, VIPS_INTERPRETATION_B_W, std::vector<uint8_t>(24 * 40, 255));
        const std::string out = Path(std::string("out-") + file);
        const ChildResult r = Host({"apply", Path(file), out, "--preset", "outside", "--rect", "0,8,24,48", "--mask",
                                    Path("mask.png")});
        ASSERT_EQ(r.exitCode, 0) << file << "\n" << r.err;

        VipsImage* result = vips_image_new_from_file(out.c_str(), nullptr);
        ASSERT_NE(result, nullptr) << vips_error_buffer();
        // Upright in the output: 24 wide, 48 tall, orientation 1.
        EXPECT_EQ(result->Xsize, h) << file;
        EXPECT_EQ(result->Ysize, w) << file;
        EXPECT_EQ(vips_image_get_orientation(result), 1) << file;
        // 600 dpi within half a dot per inch.
        EXPECT_NEAR(result->Xres * 25.4, 600, 0.5) << file;
        EXPECT_NEAR(result->Yres * 25.4, 600, 0.5) << file;
        const void* blob = nullptr;
        size_t length = 0;
        ASSERT_EQ(vips_image_get_blob(result, VIPS_META_XMP_NAME, &blob, &length), 0) << file;
        EXPECT_EQ(std::string(static_cast<const char*>(blob), length), xmp) << file;
        ASSERT_EQ(vips_image_get_blob(result, VIPS_META_ICC_NAME, &blob, &length), 0) << file;
        EXPECT_EQ(std::string(static_cast<const char*>(blob), length), profile) << file;
        if (std::string(file) == "turned.jpg") {
            const char* artist = nullptr;
            ASSERT_EQ(vips_image_get_string(result, "exif-ifd0-Artist", &artist), 0) << file;
            // Only the start of the EXIF string is matched, since libvips may add a description
            // after the value.
            EXPECT_EQ(std::string(artist).rfind("Velmark Tester", 0), 0u) << artist;
        }
        size = 0;
        data = vips_image_write_to_memory(result, &size);
        std::vector<uint8_t> got(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        g_free(data);
        g_object_unref(result);
        // Same size first, so the sample comparisons below are on matching layouts.
        ASSERT_EQ(got.size(), expected.size()) << file;
        if (std::string(file) == "turned.tif") {
            EXPECT_EQ(got, expected) << file;
        } else {
            // JPEG: within the loss of one more encoding.
            int largest = 0;
            // The difference of two uint8_t is taken as int, so std::abs sees negative
            // differences.
            for (size_t i = 0; i < got.size(); ++i) largest = std::max(largest, std::abs(got[i] - expected[i]));
            // JPEG's second encoding may move samples; 12 is the allowed difference.
            EXPECT_LE(largest, 12) << file;
        }
    }
}

// ---- pages ----------------------------------------------------------------------

TEST_F(HostProgram, OnePageOrEveryPageWithItsOwnSeed) {
    // Three pages of different greys.
    WritePages(Path("pages.tif"), 3);
    // Each page alone, as a reference, filtered with seed 500 + page.
    std::vector<Pic> references;
    for (int p = 0; p < 3; ++p) {
        // page selects one page; each is saved alone and filtered on its own with seed 500 + p.
        VipsImage* page = vips_image_new_from_file(Path("pages.tif").c_str(), "page", p, nullptr);
        ASSERT_NE(page, nullptr);
        const std::string alone = Path("page" + std::to_string(p) + ".tif");
        ASSERT_EQ(vips_image_write_to_file(page, alone.c_str(), nullptr), 0);
        g_object_unref(page);
        ChildOptions options;
        options.env["VELMARK_SEED"] = std::to_string(500 + p);
        const ChildResult r = Host({"apply", alone, Path("ref" + std::to_string(p) + ".tif")}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        references.push_back(ReadPic(Path("ref" + std::to_string(p) + ".tif")));
    }
    // Different seeds and greys make the references differ.
    EXPECT_NE(references[0].bytes, references[1].bytes);

    ChildOptions seeded;
    seeded.env["VELMARK_SEED"] = "501";
    // --page 1 with seed 501 must equal page 1 filtered alone with 501: a single page uses the
    // seed as given.
    ChildResult r = Host({"apply", Path("pages.tif"), Path("one.png"), "--page", "1"}, seeded);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadPic(Path("one.png")).bytes, references[1].bytes);

    // Every page, into another file and in place.
    seeded.env["VELMARK_SEED"] = "500";
    // For the in-place run, input and output are the same file.
    fs::copy_file(Path("pages.tif"), Path("in-place.tif"));
    for (const std::string& out : {Path("all.tif"), Path("in-place.tif")}) {
        const std::string in = out == Path("in-place.tif") ? out : Path("pages.tif");
        // --all-pages with seed 500: page p must match the reference made with 500 + p, so each
        // page's seed is the given one plus its index.
        r = Host({"apply", in, out, "--all-pages"}, seeded);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (int p = 0; p < 3; ++p) {
            VipsImage* page = vips_image_new_from_file(out.c_str(), "page", p, nullptr);
            ASSERT_NE(page, nullptr) << out << " page " << p << ": " << vips_error_buffer();
            // Each page loaded alone still reports three pages, so the file holds them all.
            EXPECT_EQ(vips_image_get_n_pages(page), 3) << out;
            size_t size = 0;
            void* data = vips_image_write_to_memory(page, &size);
            EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size),
                      references[p].bytes)
                << out << " page " << p;
            g_free(data);
            g_object_unref(page);
        }
    }
}

TEST_F(HostProgram, AnimationsKeepTheirPagesDelaysAndLoops) {
    for (const char* file : {"anim.gif", "anim.webp"}) {
        WritePages(Path(file), 3);
        const std::string out = Path(std::string("out-") + file);
        const ChildResult r = Host({"apply", Path(file), out, "--all-pages"});
        ASSERT_EQ(r.exitCode, 0) << file << "\n" << r.err;
        // n -1 loads every page at once, as one tall picture.
        VipsImage* result = vips_image_new_from_file(out.c_str(), "n", -1, nullptr);
        ASSERT_NE(result, nullptr) << vips_error_buffer();
        EXPECT_EQ(vips_image_get_n_pages(result), 3) << file;
        // The page height, delays and loop count must come through as WritePages wrote them.
        EXPECT_EQ(vips_image_get_page_height(result), 40) << file;
        int* delays = nullptr;
        int count = 0;
        ASSERT_EQ(vips_image_get_array_int(result, "delay", &delays, &count), 0) << file;
        EXPECT_EQ(std::vector<int>(delays, delays + count), (std::vector<int>{100, 200, 300})) << file;
        int loop = 0;
        ASSERT_EQ(vips_image_get_int(result, "loop", &loop), 0) << file;
        EXPECT_EQ(loop, 2) << file;
        g_object_unref(result);
    }
}

// ---- signals, long names, permissions, literal names ---------------------------

TEST_F(HostProgram, SignalsWhileEncodingLeaveNothingBehind) {
    // The same 400 x 300 noise picture as the file-size test.
    WriteBytesPic(Path("noise.png"), 400, 300, 3, VIPS_INTERPRETATION_sRGB, Noise(400 * 300 * 3, 5));
    const std::string input = ReadFileBytes(Path("noise.png"));
    // The run is held in encode and stopped with each signal in turn.
    for (int signal : {SIGHUP, SIGQUIT, SIGTERM, SIGINT}) {
        ChildOptions options;
        options.env["VELMARK_HOST_HOLD"] = "encode";
        options.interruptWhenStderrHas = "velmark-host: holding in encode";
        options.interruptSignal = signal;
        const ChildResult r = Host({"apply", Path("noise.png"), Path("out.png")}, options);
        // Each signal must cancel the same way as Ctrl-C: exit 3, one cancelled line, no output,
        // no temporary file.
        EXPECT_TRUE(r.interrupted) << strsignal(signal) << "\n" << r.err;
        EXPECT_EQ(r.exitCode, 3) << strsignal(signal) << "\n" << r.err;
        EXPECT_EQ(LinesStartingWith(r.err, "velmark-host: cancelled").size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.png"))) << strsignal(signal);
        EXPECT_TRUE(TemporaryFiles().empty()) << strsignal(signal);
    }
    EXPECT_EQ(ReadFileBytes(Path("noise.png")), input);
}

TEST_F(HostProgram, TheLongestOutputNamesAreWritten) {
    const std::string in = WhiteRgb("in.png", 40, 30);
    // Total name lengths, .png included; 255 is the longest name most Linux file systems accept.
    for (size_t length : {240u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const ChildResult r = Host({"apply", in, Path(name)});
        ASSERT_EQ(r.exitCode, 0) << length << "\n" << r.err;
        EXPECT_EQ(ReadPic(Path(name)).width, 40) << length;
        // No temporary file remains even when the final name is at the limit.
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

TEST_F(HostProgram, ReplacedFilesKeepOnlyTheirPermissionBits) {
    const std::string in = WhiteRgb("in.png", 40, 30);
    // umask 022 makes a new file 0666 & ~022 = 0644; the old mask is put back at the end.
    const mode_t umaskNow = ::umask(022);
    struct Case {
        const char* name;
        std::function<void(const std::string& out)> prepare;
        mode_t expected;
    };
    // A new file gets 0644; 04750 becomes 0750, the set-user-ID bit gone; 0600 is kept; a link to
    // a 04777 file is replaced by a new 0644 file, its target untouched.
    const Case cases[] = {
        {"a new file", [](const std::string&) {}, 0644},
        {"a file with set-user-ID",
         [](const std::string& out) {
             WriteFileBytes(out, "old");
             ::chmod(out.c_str(), 04750);
         },
         0750},
        {"a private file",
         [](const std::string& out) {
             WriteFileBytes(out, "old");
             ::chmod(out.c_str(), 0600);
         },
         0600},
        {"a link to a world-writable file",
         [this](const std::string& out) {
             WriteFileBytes(Path("target"), "target");
             ::chmod(Path("target").c_str(), 04777);
             ASSERT_EQ(::symlink(Path("target").c_str(), out.c_str()), 0);
         },
         0644},
    };
    for (const Case& c : cases) {
        const std::string out = Path("out.png");
        fs::remove(out);
        c.prepare(out);
        const ChildResult r = Host({"apply", in, out});
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        struct stat st{};
        // lstat, so a link left in place would show as a link and fail S_ISREG.
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        // 07777 keeps the permission, set-ID and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
    }
    // The link's target is left as it was.
    EXPECT_EQ(ReadFileBytes(Path("target")), "target");
    ::umask(umaskNow);
}

TEST_F(HostProgram, FileNamesAreLiteral) {
    // A picture whose name ends like libvips options, and one that looks
    // like a name with options inside.
    for (const char* name : {"in.png[compression=9]", "in[page=2].png"}) {
        // Written under a plain name and renamed, so libvips never parses the bracketed name while
        // making the file.
        WhiteRgbFile(Path("plain.png"), 40, 30);
        fs::rename(Path("plain.png"), Path(name));
        // The output name has brackets too.
        const ChildResult r = Host({"apply", Path(name), Path("out[1].png")});
        ASSERT_EQ(r.exitCode, 0) << name << "\n" << r.err;
        EXPECT_EQ(ReadPic(Path("out[1].png")).width, 40) << name;
        fs::remove(Path("out[1].png"));
    }
}

TEST_F(HostProgram, SeedsFromZeroTo2To31Minus1Run) {
    const std::string in = WhiteRgb("in.png", 60, 40);
    std::map<std::string, std::vector<uint8_t>> drawn;
    // 007 is read as decimal 7, so its drawing must equal 7's; 0 and 2147483647 are the ends of
    // the allowed range.
    for (const char* seed : {"0", "7", "007", "2147483647"}) {
        ChildOptions options;
        options.env["VELMARK_SEED"] = seed;
        const ChildResult r = Host({"apply", in, Path("o.png")}, options);
        ASSERT_EQ(r.exitCode, 0) << seed << "\n" << r.err;
        drawn[seed] = ReadPic(Path("o.png")).bytes;
    }
    EXPECT_EQ(drawn["7"], drawn["007"]);
}

// ---- on a desktop (run under a private X server) --------------------------------

class HostProgramOnADesktop : public HostProgram {
protected:
    // The base SetUp comes first, so the temporary folder exists even when the display check
    // fails.
    void SetUp() override {
        HostProgram::SetUp();
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0') << "these tests run under xvfb-run";
    }

    // Keeps the display of the test for the child; a run that hangs is
    // killed and fails.
    static ChildOptions OnTheDisplay() {
        ChildOptions options;
        options.unsetEnv = {};
        // A run still going after 60 seconds is stopped and reported through timedOut.
        options.timeoutSeconds = 60;
        return options;
    }

    // Runs in which the module shows a message box (a damaged preset, the
    // locked transparency): the arguments, after `extra`.
    std::vector<std::vector<std::string>> RunsWithABox(const std::vector<std::string>& extra) {
        // A damaged preset named broken, and a run for each cause of a box: extra comes before the
        // cause, so args.back() is "broken" or "--locked-transparency".
        const std::string in = WhiteRgb("in.png", 40, 30);
        WriteDamagedEntry("preset", "broken");
        std::vector<std::vector<std::string>> runs;
        for (const std::vector<std::string>& how :
             {std::vector<std::string>{"--preset", "broken"}, std::vector<std::string>{"--locked-transparency"}}) {
            std::vector<std::string> args = {"apply", in, Path("o.png")};
            args.insert(args.end(), extra.begin(), extra.end());
            args.insert(args.end(), how.begin(), how.end());
            runs.push_back(args);
        }
        return runs;
    }
};

TEST_F(HostProgramOnADesktop, APlainRunNeverWaitsForAClick) {
    for (const std::vector<std::string>& args : RunsWithABox({})) {
        // The last argument labels the case.
        const std::string& how = args.back();
        const ChildResult r = Host(args, OnTheDisplay());
        EXPECT_FALSE(r.timedOut) << how;
        EXPECT_EQ(r.exitCode, 1) << how << "\n" << r.err;
        // The box's text reaches stderr as one line, and the run fails instead of waiting for a
        // click.
        EXPECT_EQ(OtherLines(r.err).size(), 1u) << how << "\n" << r.err;
        EXPECT_FALSE(fs::exists(Path("o.png")));
    }
}

TEST_F(HostProgramOnADesktop, CtrlCClosesTheBoxOfADialogRun) {
    for (const std::vector<std::string>& args : RunsWithABox({"--dialog"})) {
        const std::string& how = args.back();
        ChildOptions options = OnTheDisplay();
        // Held while the dialog's window is up, then interrupted.
        options.env["VELMARK_HOST_HOLD"] = "window";
        options.interruptWhenStderrHas = "velmark-host: holding in window";
        const ChildResult r = Host(args, options);
        EXPECT_FALSE(r.timedOut) << how;
        EXPECT_TRUE(r.interrupted) << how << "\n" << r.err;
        // Exit 3, one cancelled line and no o.png: the open box does not keep the run from ending.
        EXPECT_EQ(r.exitCode, 3) << how << "\n" << r.err;
        EXPECT_EQ(LinesStartingWith(r.err, "velmark-host: cancelled").size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(Path("o.png")));
    }
}

}  // namespace
}  // namespace velmark::test
