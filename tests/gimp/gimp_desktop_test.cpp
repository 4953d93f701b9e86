// The GIMP plug-in on a desktop (run under a private X server): GIMP with
// its windows, driven through its Script-Fu server, the windows looked at
// with xwininfo and xprop, and clicks and keys sent with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/gimp/gimp_support.h"
#include "tests/hostprog/child_process.h"

namespace velmark::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs an X11 tool from /usr/bin; its standard output.
std::string Tool(std::vector<std::string> args) {
    ChildOptions options;
    args[0] = "/usr/bin/" + args[0];
    options.args = std::move(args);
    options.unsetEnv = {};
    options.timeoutSeconds = 30;
    return RunChild(options).out;
}

struct Window {
    unsigned long id = 0;
    std::string title;
};

// Every named window on the screen.
std::vector<Window> Windows() {
    std::vector<Window> out;
    for (const std::string& line : Lines(Tool({"xwininfo", "-root", "-tree"}))) {
        const size_t start = line.find("0x");
        const size_t open = line.find(" \"", start);
        const size_t close = line.find("\": ", open);
        if (start == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
        out.push_back({std::strtoul(line.c_str() + start, nullptr, 16), line.substr(open + 2, close - open - 2)});
    }
    return out;
}

std::optional<Window> WaitForWindow(const std::function<bool(const Window&)>& wanted, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        for (const Window& w : Windows())
            if (wanted(w)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

std::string Hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// The window a window is transient for (WM_TRANSIENT_FOR), 0 for none.
unsigned long TransientFor(unsigned long id) {
    const std::string text = Tool({"xprop", "-id", Hex(id), "WM_TRANSIENT_FOR"});
    const size_t hash = text.find("# 0x");
    return hash == std::string::npos ? 0 : std::strtoul(text.c_str() + hash + 2, nullptr, 16);
}

// A click in a window, in the middle of its width, `fromBottom` pixels
// above its lower edge.
void ClickBottomMiddle(unsigned long id, int fromBottom) {
    int width = 0, height = 0;
    for (const std::string& line : Lines(Tool({"xdotool", "getwindowgeometry", "--shell", Hex(id)}))) {
        if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
    }
    Tool({"xdotool", "mousemove", "--window", Hex(id), std::to_string(width / 2), std::to_string(height - fromBottom),
          "click", "1"});
}

// Keys typed into a window, which gets the keyboard first (there is no
// window manager to give it).
void Keys(unsigned long id, const std::string& keys) {
    Tool({"xdotool", "windowfocus", "--sync", Hex(id)});
    Tool({"xdotool", "key", keys});
}

// What the filter's own windows are called.
constexpr const char* kInformationCaption = "Information";
constexpr const char* kDialogCaption = "Quorrel";
constexpr const char* kImageName = "velmark-probe";

// The interactive runs: GIMP runs them as a batch command before its
// Script-Fu server starts, as a script started from the image window: the
// progress shows in that window, and the plug-in learns the window from
// it. (A script sent to the Script-Fu server cannot tie its progress to a
// window.) One image, "probe", in a window; layer "locked" has its
// transparency locked, "open" has not. Each run writes the layer before and
// after and says on the console whether it succeeded.
std::string InteractiveRuns(const std::string& work) {
    auto save = [&](const char* layer, const std::string& file) {
        return std::string(" (file-png-save2 RUN-NONINTERACTIVE probe ") + layer + " " + SchemeString(work + file) +
               " " + SchemeString(file) + " 0 1 0 0 0 0 0 0 1)";
    };
    auto run = [&](const char* layer, const std::string& label) {
        return std::string(" (gimp-message (if (catch #f (plug-in-velmark RUN-INTERACTIVE probe ") + layer +
               " \"\") #t) \"velmark-run " + label + ": done\" \"velmark-run " + label + ": failed\"))";
    };
    return "(let* ((probe (car (file-png-load RUN-NONINTERACTIVE " + SchemeString(work + "rgba.png") +
           " \"rgba.png\")))"
           " (open (car (gimp-image-get-active-drawable probe)))"
           " (locked (car (gimp-layer-copy open TRUE))))"
           " (gimp-image-set-filename probe " + SchemeString(work + kImageName + ".xcf") + ")"
           " (gimp-item-set-name open \"open\")"
           " (gimp-image-insert-layer probe locked 0 0) (gimp-item-set-name locked \"locked\")"
           " (gimp-layer-set-lock-alpha locked TRUE)"
           " (gimp-progress-init \"velmark\" (car (gimp-display-new probe)))"
           " (gimp-context-set-foreground '(0 0 0))" +
           save("locked", "locked-before.png") + run("locked", "locked") + save("locked", "locked-after.png") +
           save("open", "dialog-before.png") + run("open", "Escape") + save("open", "dialog-Escape.png") +
           run("open", "Return") + save("open", "dialog-Return.png") + ")";
}

// What the interactive runs showed.
struct Seen {
    std::optional<Window> image;
    std::optional<Window> box;
    unsigned long boxParent = 0;
    std::optional<Window> dialog;       // the first dialog seen
    unsigned long dialogParent = 0;
};

class GimpOnADesktop : public GimpFixture {
protected:
    static void SetUpTestSuite() {
        profile_ = new ThrowAwayProfile();
        const InstallResult install = InstallPlugin(*profile_);
        if (install.exitCode != 0) {
            setupError_ = "scripts/install-gimp failed:\n" + install.output;
            return;
        }
        const Picture picture = MadeUpPicture(160, 120, 4, 1, 11);
        if (!WritePng(picture, Work("rgba.png"))) setupError_ = "cannot write rgba.png";
        gimp_ = new ScriptFu(*profile_, ScriptFu::Kind::kDesktop, InteractiveRuns(profile_->Path("work/")));

        // GIMP's first start in a fresh profile registers every plug-in.
        seen_.image = WaitForWindow([](const Window& w) { return w.title.find(kImageName) != std::string::npos; }, 240);
        if (!seen_.image) {
            setupError_ = "GIMP's image window did not show:\n" + gimp_->Log();
            return;
        }
        // On the locked layer the filter says why it draws nothing.
        seen_.box = WaitForWindow([](const Window& w) { return w.title == kInformationCaption; }, 60);
        if (seen_.box) {
            seen_.boxParent = TransientFor(seen_.box->id);
            Screenshot("locked-box.png");
            ClickBottomMiddle(seen_.box->id, 14);  // its OK button
        }
        // The dialog: Cancel (Escape) first, then Draw (Return). Without a
        // dialog in the module both runs fail at once.
        for (const char* keys : {"Escape", "Return"}) {
            const std::optional<Window> dialog = WaitForWindow(
                [](const Window& w) { return w.title == kDialogCaption || DialogMissing(); }, 60);
            if (!dialog || dialog->title != kDialogCaption) break;
            if (!seen_.dialog) {
                seen_.dialog = dialog;
                seen_.dialogParent = TransientFor(dialog->id);
            }
            Screenshot(std::string("dialog-") + keys + "-shown.png");
            Keys(dialog->id, keys);
            const auto gone = [&] {
                for (const Window& w : Windows())
                    if (w.id == dialog->id) return false;
                return true;
            };
            for (int i = 0; i < 150 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!gimp_->Connect(120)) {
            setupError_ = gimp_->StartError();
            return;
        }
        const ScriptFu::Reply reply = gimp_->Eval(
            "(begin"
            " " + SchemeHelpers(profile_->Path("work/")) +
            " (define probe (vector-ref (cadr (gimp-image-list)) 0))"
            " (define open-layer (car (gimp-image-get-layer-by-name probe \"open\")))"
            " \"ready\")");
        if (reply.error) setupError_ = "the Script-Fu set-up failed: " + reply.text;
    }

    // The module said it has no dialog (both dialog runs then failed).
    static bool DialogMissing() { return gimp_->Log().find("velmark-run Return:") != std::string::npos; }

    // How an interactive run ended: "done", "failed", or "" (not yet).
    static std::string Outcome(const std::string& label) {
        const std::string log = gimp_->Log();
        const std::string head = "velmark-run " + label + ": ";
        const size_t at = log.find(head);
        if (at == std::string::npos) return "";
        const size_t start = at + head.size();
        return log.substr(start, log.find_first_of("\n ", start) - start);
    }

    // A picture of the screen in the work folder (ImageMagick's import),
    // to look at when a case fails.
    static void Screenshot(const std::string& name) { Tool({"import", "-window", "root", Work(name)}); }

    static Seen seen_;
};

Seen GimpOnADesktop::seen_;

TEST_F(GimpOnADesktop, TheFiltersMessageIsTransientForTheImageWindow) {
    // On a layer with locked transparency the filter says so in a box and
    // draws nothing.
    ASSERT_TRUE(seen_.box) << "the filter's box did not show\n" << gimp_->Log();
    EXPECT_EQ(seen_.boxParent, seen_.image->id) << "the box is not transient for GIMP's image window";
    EXPECT_EQ(Outcome("locked"), "done");
    EXPECT_EQ(Compare(Read("locked-before.png"), Read("locked-after.png")).pixels, 0u);
}

TEST_F(GimpOnADesktop, OneUndoRestoresTheLayerAndTheSelection) {
    Eval("(begin (gimp-image-set-active-layer probe open-layer)"
         " (gimp-context-set-feather TRUE) (gimp-context-set-feather-radius 12 12)"
         " (gimp-image-select-ellipse probe CHANNEL-OP-REPLACE 20 15 120 90)"
         " (gimp-context-set-feather FALSE)"
         " (save-png probe open-layer \"undo-before.png\") (save-selection probe \"undo-selection-before.png\")"
         " (plug-in-velmark RUN-NONINTERACTIVE probe open-layer \"demo-focus\")"
         " (gimp-displays-flush)"
         " (save-png probe open-layer \"undo-filtered.png\"))");
    const Picture before = Read("undo-before.png");
    ASSERT_GT(Compare(before, Read("undo-filtered.png")).pixels, 0u) << "the filter drew nothing";

    Keys(seen_.image->id, "ctrl+z");
    // GIMP handles the key in its own time: look until the layer is back.
    size_t left = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        Eval("(save-png probe open-layer \"undo-after.png\")");
        left = Compare(before, Read("undo-after.png")).pixels;
        if (left == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(left, 0u) << "one undo did not restore the layer";
    Eval("(save-selection probe \"undo-selection-after.png\")");
    EXPECT_EQ(Compare(Read("undo-selection-before.png"), Read("undo-selection-after.png")).pixels, 0u)
        << "one undo did not restore the selection";
}

// The filter's dialog, with GIMP's image window as its parent: "Cancel"
// (Escape) leaves the layer, "Draw" (Return, the default button) applies
// the settings it keeps as "latest". Skipped while the module is built
// without its dialog.
TEST_F(GimpOnADesktop, TheFiltersDialogDrawsOrCancels) {
    if (!seen_.dialog) {
        if (gimp_->Log().find("has no filter dialog") != std::string::npos)
            GTEST_SKIP() << "the module has no dialog yet";
        FAIL() << "the filter's dialog did not show\n" << gimp_->Log();
    }
    EXPECT_EQ(seen_.dialogParent, seen_.image->id) << "the dialog is not transient for GIMP's image window";
    const Picture before = Read("dialog-before.png");
    EXPECT_EQ(Outcome("Escape"), "failed") << "Cancel is reported to GIMP as a cancel";
    EXPECT_EQ(Compare(before, Read("dialog-Escape.png")).pixels, 0u) << "Cancel changed the layer";

    EXPECT_EQ(Outcome("Return"), "done");
    const Picture drawn = Read("dialog-Return.png");
    EXPECT_GT(Compare(before, drawn).pixels, 0u) << "Draw drew nothing";
    const HostRun host =
        RunVelmarkHost(*profile_, Work("dialog-before.png"), Work("dialog-host.png"), {"--preset", "latest"});
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(Compare(drawn, Read("dialog-host.png")).pixels, 0u);
}

}  // namespace
}  // namespace velmark::test

