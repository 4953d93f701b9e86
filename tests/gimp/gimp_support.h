// Helpers of the GIMP plug-in tests: a throw-away GIMP profile with the
// plug-in installed by scripts/install-gimp, a GIMP process driven through
// its Script-Fu server on the loopback address, pictures read and written
// with libvips, and velmark-host as the reference.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmark::test {

// A temporary folder holding the home, GIMP profile, configuration and cache
// folders of one GIMP; the real user profile is never touched. Removed with
// everything in it at destruction, unless VELMARK_KEEP_GIMP_PROFILE is set
// (to look at the pictures and GIMP's log of a failed run).
class ThrowAwayProfile {
public:
    ThrowAwayProfile();
    ~ThrowAwayProfile();
    ThrowAwayProfile(const ThrowAwayProfile&) = delete;
    ThrowAwayProfile& operator=(const ThrowAwayProfile&) = delete;

    const std::string& root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
    // HOME, GIMP2_DIRECTORY, XDG_CONFIG_HOME, XDG_CACHE_HOME, an English
    // locale and a fixed VELMARK_SEED.
    std::map<std::string, std::string> Environment() const;
    // Where scripts/install-gimp puts the plug-in's folder.
    std::string PluginFolder() const { return Path("gimp/plug-ins/velmark-gimp"); }
    std::string ModulePath() const { return PluginFolder() + "/velmark.8bf"; }

private:
    std::string root_;
};

inline constexpr const char* kSeed = "4242";

// Runs scripts/install-gimp into the profile; its exit code and output.
struct InstallResult {
    int exitCode = -1;
    std::string output;
};
InstallResult InstallPlugin(const ThrowAwayProfile& profile);

// A GIMP (gimp-console without a display, or gimp on the display of the
// environment) whose Script-Fu server listens on a free loopback port, and a
// connection to it. Every command is evaluated in the same interpreter, so
// definitions persist. GIMP runs in its own process group, ended at
// destruction.
class ScriptFu {
public:
    enum class Kind { kConsole, kDesktop };
    // Starts GIMP; `prelude`, when given, is a batch command GIMP runs
    // before its Script-Fu server starts. Connect before Eval.
    ScriptFu(const ThrowAwayProfile& profile, Kind kind, const std::string& prelude = "");
    ~ScriptFu();
    ScriptFu(const ScriptFu&) = delete;
    ScriptFu& operator=(const ScriptFu&) = delete;

    // Waits until the Script-Fu server answers (at most `seconds`). False
    // (and StartError says why) when it does not.
    bool Connect(int seconds);
    // Empty while GIMP runs and, after Connect, is connected; else why not.
    const std::string& StartError() const { return startError_; }

    struct Reply {
        bool error = true;   // the interpreter reported an error (or no reply came)
        std::string text;    // its output or error message
    };
    // Sends one expression and waits for its reply (at most `seconds`).
    Reply Eval(const std::string& expression, int seconds = 120);
    // The two halves of Eval, for commands that wait on the desktop.
    bool Send(const std::string& expression);
    Reply Receive(int seconds);
    // True when a reply can be received at once.
    bool ReplyWaiting() const;

    // What GIMP has written to its standard output and error so far.
    std::string Log() const;

private:
    std::string logPath_;
    std::string program_;
    int port_ = 0;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string startError_;
};

// A Script-Fu string literal.
std::string SchemeString(const std::string& text);

// Script-Fu definitions the tests share, for files in the folder `work`
// (ending in '/'): (path NAME), (save-png IMG DRAWABLE NAME) keeping the
// colours of transparent pixels, (save-tiff IMG DRAWABLE NAME), and
// (save-selection IMG NAME): the selection as the opacities GIMP applies
// (linear values), which is what the plug-in hands the filter.
std::string SchemeHelpers(const std::string& work);

// A picture as interleaved samples: 1 byte (8-bit), 2 bytes (16-bit) or 4
// bytes (float) per sample, in the machine's byte order.
struct Picture {
    int width = 0;
    int height = 0;
    int bands = 0;
    int sampleBytes = 1;
    std::vector<uint8_t> data;

    size_t PixelBytes() const { return static_cast<size_t>(bands) * static_cast<size_t>(sampleBytes); }
    const uint8_t* Pixel(int x, int y) const {
        return data.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * PixelBytes();
    }
    uint16_t U16(int x, int y, int band) const;
    float Float(int x, int y, int band) const;
};

// Reads any picture libvips reads; nothing (with the reason in *why) when it
// cannot be read.
std::optional<Picture> ReadPicture(const std::string& path, std::string* why);
// Writes 8-bit or 16-bit samples as PNG; false on failure.
bool WritePng(const Picture& picture, const std::string& path);

// A made-up picture: smooth gradients with noise, every sample different
// enough to show a wrong pixel. sampleBytes 1 or 2.
Picture MadeUpPicture(int width, int height, int bands, int sampleBytes, uint32_t seed);

// The part (x, y, width, height) of a picture.
Picture Crop(const Picture& picture, int x, int y, int width, int height);

// The smallest rectangle holding every non-zero pixel of a one-band
// picture; nothing when all are zero.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Box> NonZeroBounds(const Picture& mask);

// Runs velmark-host apply with the given arguments (after INPUT OUTPUT) and
// the profile's environment; its exit code and standard error.
struct HostRun {
    int exitCode = -1;
    std::string err;
};
HostRun RunVelmarkHost(const ThrowAwayProfile& profile, const std::string& input, const std::string& output,
                       const std::vector<std::string>& options);

// Positions and counts of the pixels in which two pictures of one geometry
// differ; an explanation when the geometries differ.
struct Difference {
    std::string geometry;   // empty when both have the same geometry
    size_t pixels = 0;      // differing pixels
    int firstX = -1, firstY = -1;
};
Difference Compare(const Picture& a, const Picture& b);

// The fixture of a test program that shares one profile and one GIMP
// between its cases: SetUpTestSuite of the program fills profile_ and gimp_
// (or setupError_), and every case fails at once when that went wrong.
class GimpFixture : public ::testing::Test {
protected:
    static void TearDownTestSuite();
    void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }

    // A file in the profile's work folder.
    static std::string Work(const std::string& name) { return profile_->Path("work/" + name); }
    // Reads a picture of the work folder (a failure is reported).
    static Picture Read(const std::string& name);
    // Evaluates Script-Fu; a failure names the expression and GIMP's answer.
    static std::string Eval(const std::string& expression);

    static ThrowAwayProfile* profile_;
    static ScriptFu* gimp_;
    static std::string setupError_;
};

}  // namespace velmark::test
