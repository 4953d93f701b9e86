// velmark-host with the filter's dialog, driven as a user drives it: the
// built program and module run as a child process on the test's private X
// server, and the clicks and keys come from outside the process through
// the X server (xdotool). The test watches the screen to see the preview
// change. "Draw" writes what `apply --preset latest` writes with the same
// seed; "Cancel" and Esc write nothing and leave "latest" as it was.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostprog/child_process.h"

namespace velmark::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A program's path from PATH ("" when it is not there).
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

// Runs a short command (a program from PATH) and returns its standard
// output; empty on failure.
std::string Tool(std::vector<std::string> args) {
    ChildOptions options;
    args[0] = FindProgram(args[0]);
    if (args[0].empty()) return "";
    options.args = std::move(args);
    options.unsetEnv = {};
    options.timeoutSeconds = 30;
    const ChildResult r = RunChild(options);
    return r.exitCode == 0 ? r.out : std::string();
}

// velmark-host running in the background, its output in files.
class HostRun {
public:
    HostRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& folder)
        : out_(folder / "host.out"), err_(folder / "host.err") {
        pid_ = fork();
        if (pid_ == 0) {
            FILE* out = std::freopen(out_.c_str(), "w", stdout);
            FILE* err = std::freopen(err_.c_str(), "w", stderr);
            if (out == nullptr || err == nullptr) _exit(127);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~HostRun() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end within the time (it is then
    // killed).
    int Wait(int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string Out() const { return ReadAll(out_); }
    std::string Err() const { return ReadAll(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A region of the screen as the X server shows it now (RGB bytes).
std::vector<uint8_t> Grab(int x, int y, int w, int h) {
    GdkWindow* root = gdk_get_default_root_window();
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, x, y, w, h);
    std::vector<uint8_t> bytes;
    if (pixbuf == nullptr) return bytes;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            bytes.insert(bytes.end(), data + row * stride + col * channels, data + row * stride + col * channels + 3);
    g_object_unref(pixbuf);
    return bytes;
}

// The dialog's client area on the screen.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
};

class DialogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        std::string tmpl = (fs::temp_directory_path() / "velmark-dialog-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // The module with its catalogues in a folder of its own, so that its
        // entries are the test's; the demo preset's entries, and the demo
        // preset as "latest".
        const fs::path bin = VELMARK_BIN_DIR;
        module_ = dir_ / "module";
        fs::create_directories(module_);
        fs::copy_file(bin / "velmark.8bf", module_ / "velmark.8bf");
        fs::copy(bin / "en", module_ / "en", fs::copy_options::recursive);
        for (const char* kind : {"preset", "layout", "shape"}) {
            fs::create_directories(module_ / kind);
            const std::string ext = std::string(".zel") + kind;
            fs::copy_file(bin / kind / ("demo-focus" + ext), module_ / kind / ("demo-focus" + ext));
        }
        fs::copy_file(bin / "preset" / "demo-focus.zelpreset", module_ / "preset" / "latest.zelpreset");
        input_ = (bin / "samples" / "comic-panel.png").string();
        ASSERT_TRUE(fs::exists(input_));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::vector<std::string> Environment() const {
        return {"VELMARK_SEED=2468", "LANGUAGE=en", "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "GSETTINGS_BACKEND=memory"};
    }
    std::unique_ptr<HostRun> StartDialogRun(const std::string& output) {
        return std::make_unique<HostRun>(
            std::vector<std::string>{VELMARK_BIN_DIR "/velmark-host", "apply", input_, output, "--plugin",
                                     (module_ / "velmark.8bf").string(), "--dialog", "--quiet"},
            Environment(), dir_);
    }

    // Waits for the dialog and returns where its client area is.
    std::optional<Place> FindDialog() {
        const std::string id = Tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorrel$"});
        if (id.empty()) return std::nullopt;
        const std::string window = id.substr(0, id.find('\n'));
        const std::string shell = Tool({"xdotool", "getwindowgeometry", "--shell", window});
        Place p;
        for (const std::string& line : Lines(shell)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") p.x = value;
            if (key == "Y") p.y = value;
            if (key == "WIDTH") p.width = value;
            if (key == "HEIGHT") p.height = value;
        }
        if (p.width == 0) return std::nullopt;
        return p;
    }

    // The preview's area of the screen (where the dialog lays it out for
    // its first size, 760 x 500).
    std::vector<uint8_t> Preview(const Place& d) const { return Grab(d.x + 12, d.y + 32, 330, 350); }

    // Waits until the preview has held still for a while, after it changed
    // from `before` when that is given. False when it does not in time.
    bool WaitForPreview(const Place& d, const std::vector<uint8_t>* before) {
        const auto end = Clock::now() + std::chrono::seconds(30);
        std::vector<uint8_t> last = Preview(d);
        int still = 0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<uint8_t> now = Preview(d);
            const bool changed = before == nullptr || now != *before;
            still = now == last && changed ? still + 1 : 0;
            if (still >= 5) return true;
            last = now;
        }
        return false;
    }

    // A click at a point of the dialog's client area.
    static void ClickAt(const Place& d, int x, int y) {
        Tool({"xdotool", "mousemove", std::to_string(d.x + x), std::to_string(d.y + y), "click", "1"});
    }

    std::string LatestFiles() const {
        std::string all;
        for (const char* kind : {"preset", "layout", "shape"}) {
            const fs::path file = module_ / kind / (std::string("latest.zel") + kind);
            all += fs::exists(file) ? ReadAll(file) : "(none)";
            all += "|";
        }
        return all;
    }

    fs::path dir_, module_;
    std::string input_;
};

// The antialias byte of a preset file (the first of the 32 bytes that end
// it), or -1.
int AntialiasOf(const std::string& preset) {
    return preset.size() < 32 ? -1 : static_cast<unsigned char>(preset[preset.size() - 32]);
}

TEST_F(DialogEndToEnd, DrawWritesWhatTheRecordedPresetPlaysBack) {
    const int antialias = AntialiasOf(ReadAll(module_ / "preset" / "latest.zelpreset"));
    ASSERT_TRUE(antialias == 0 || antialias == 1);
    const std::string output = (dir_ / "out.png").string();
    auto run = StartDialogRun(output);
    const std::optional<Place> dialog = FindDialog();
    ASSERT_TRUE(dialog) << run->Err();
    ASSERT_TRUE(WaitForPreview(*dialog, nullptr));

    // "Antialias" switched, as a user clicks it.
    const std::vector<uint8_t> before = Preview(*dialog);
    ClickAt(*dialog, 69 + 8, 440);
    ASSERT_TRUE(WaitForPreview(*dialog, &before)) << "the preview shows the new lines";
    ClickAt(*dialog, 600, 480);  // "Draw"

    ASSERT_EQ(run->Wait(60), 0) << run->Err();
    EXPECT_NE(run->Out().find("recorded Preset: latest"), std::string::npos) << run->Out();
    ASSERT_TRUE(fs::exists(output));

    // The same seed, "latest" played back without the dialog.
    ChildOptions replay;
    replay.args = {VELMARK_BIN_DIR "/velmark-host", "apply", input_, (dir_ / "replay.png").string(), "--plugin",
                   (module_ / "velmark.8bf").string(), "--preset", "latest", "--quiet"};
    replay.env = {{"VELMARK_SEED", "2468"}};
    const ChildResult r = RunChild(replay);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(output) == ReadAll(dir_ / "replay.png")) << "the dialog's result equals the replay";
    EXPECT_FALSE(ReadAll(output) == ReadAll(input_));
    // The click reached the setting.
    EXPECT_EQ(AntialiasOf(ReadAll(module_ / "preset" / "latest.zelpreset")), 1 - antialias);
}

TEST_F(DialogEndToEnd, CancelAndEscWriteNothingAndKeepLatest) {
    const std::string latest = LatestFiles();
    struct Case {
        const char* how;
        void (*act)(const Place&);
    } cases[] = {
        {"Cancel", [](const Place& d) { ClickAt(d, 700, 480); }},
        {"Esc",
         [](const Place& d) {
             // The pointer over the dialog gives it the keyboard.
             Tool({"xdotool", "mousemove", std::to_string(d.x + 300), std::to_string(d.y + 478)});
             Tool({"xdotool", "key", "Escape"});
         }},
    };
    for (const Case& c : cases) {
        const std::string output = (dir_ / "out.png").string();
        auto run = StartDialogRun(output);
        const std::optional<Place> dialog = FindDialog();
        ASSERT_TRUE(dialog) << c.how << "\n" << run->Err();
        ASSERT_TRUE(WaitForPreview(*dialog, nullptr)) << c.how;
        // A changed setting that is then cancelled.
        ClickAt(*dialog, 69 + 8, 440);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.act(*dialog);
        EXPECT_EQ(run->Wait(60), 3) << c.how << "\n" << run->Err();
        EXPECT_NE(run->Err().find("cancelled"), std::string::npos) << run->Err();
        EXPECT_FALSE(fs::exists(output)) << c.how;
        EXPECT_EQ(LatestFiles(), latest) << c.how << ": \"latest\" is as it was";
        // Gone from the screen.
        EXPECT_TRUE(Tool({"xdotool", "search", "--onlyvisible", "--name", "^Quorrel$"}).empty()) << c.how;
    }
}

}  // namespace
}  // namespace velmark::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "these tests need a display (run them under xvfb-run)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
