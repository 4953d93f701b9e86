/*
 * Scaffolding for the GUI tests. RunGuiTests starts the toolkit, refuses to run without a display,
 * sends toolkit log output to standard error and loads English catalogues. It then runs every test
 * from inside the toolkit's main loop, so modal dialogs, timers and deferred calls behave as they
 * do in the module. Between steps, tests drive that loop by hand with Pump and PumpUntil, and
 * ShowAndSettle and the placement checks build on these. SendMouse, SendKey and Press hand events
 * straight to a window's handler, while RealClick and ShowAndPressEscape act through the X server.
 * RunSoon schedules work from a self-deleting one-shot timer, which is how a test answers a modal
 * dialog that it has just opened and that blocks the test.
 */
#include "tests/gui/gui_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/module_folder.h"
#include "ui/controls.h"
#include "ui/toolkit.h"

namespace velmark::test {

namespace {

// One-shot timer that owns its action and frees itself once it has fired; only RunSoon creates it.
class SoonTimer final : public wxTimer {
public:
    explicit SoonTimer(std::function<void()> action) : action_(std::move(action)) {}
    void Notify() override {
        // The action is moved into a local before the deletion is queued. The action may spin an
        // event loop (Pump, ShowModal), and the queued delete can run inside that loop; the
        // running function then lives on this stack frame, not in the deleted timer.
        auto action = std::move(action_);
        wxTheApp->CallAfter([this] { delete this; });
        // An empty function is skipped, and the timer is still deleted.
        if (action) action();
    }

private:
    std::function<void()> action_;
};

// True when the window draws itself instead of wrapping a native widget
// whose size requests matter.
bool DrawnByModule(wxWindow* window) { return dynamic_cast<SpinArrows*>(window) != nullptr; }

}  // namespace

// InitGoogleTest comes first so that it strips its own flags from argv. setenv with overwrite 0
// keeps a backend that the environment already chose.
int RunGuiTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The toolkit's file dialog stores its settings; keep them in memory
    // (there is no settings service on the private X server).
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    SetModuleFolder(VELMARK_BIN_DIR);
    EnsureToolkit();
    // Without a display, the program shuts the toolkit down and exits with 1 before any test runs.
    if (!ToolkitHasDisplay()) {
        std::fprintf(stderr, "no display: the GUI tests need an X server (run them under xvfb-run)\n");
        ShutdownToolkit();
        return 1;
    }
    // Toolkit messages go to standard error, never into a box.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    // Registers the image handlers so that wxImage can load and convert bitmaps in the tests.
    wxInitAllImageHandlers();
    UseLanguage("en");
    // Starts at 1 so that the program reports failure if the main loop ends before the queued call
    // has run the tests.
    int result = 1;
    // The tests run inside the main loop, so each one has a live event loop: RunSoon timers fire,
    // CallAfter deletions happen and ShowModal nests as usual. ExitMainLoop then lets MainLoop
    // below return.
    wxTheApp->CallAfter([&] {
        result = RUN_ALL_TESTS();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->MainLoop();
    ShutdownToolkit();
    return result;
}

// The build's binary folder is the module folder only for the SelectLanguage call, and the
// previous folder is restored afterwards, so a test's temporary module folder stays in effect. Any
// language other than "ja", "en" included, gives English.
void UseLanguage(const std::string& language) {
    const std::string previous = ModuleFolder();
    SetModuleFolder(VELMARK_BIN_DIR);
    SelectLanguage(language == "ja" ? wxLANGUAGE_JAPANESE : wxLANGUAGE_ENGLISH);
    SetModuleFolder(previous);
}

// Because of the do-while, at least one round runs even for ms <= 0. Each round yields, handles
// pending and idle events, then sleeps 2 ms. A final yield and pending pass handles whatever
// arrived during the last sleep.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxYield();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    } while (std::chrono::steady_clock::now() < end);
    wxYield();
    wxTheApp->ProcessPendingEvents();
}

// The condition is checked before each 5 ms pump, so a condition that already holds returns true
// without pumping. On timeout it is evaluated once more, so a change made by the last pump still
// counts.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        Pump(5);
    }
    return true;
}

void ShowAndSettle(wxTopLevelWindow* window) {
    window->Show();
    window->Raise();
    // The result is ignored, so a window that never maps costs up to the 3 s default. Both the
    // toolkit's view and GTK's mapped state must agree.
    PumpUntil([&] { return window->IsShownOnScreen() && gtk_widget_get_mapped(window->GetHandle()); });
    // The pointer on the window's corner gives it the keyboard focus (there
    // is no window manager) without hovering over a control.
    wxUIActionSimulator().MouseMove(window->GetScreenPosition() + wxPoint(2, 2));
    // The pauses let the pointer move and the expose events be handled; Update then forces any
    // outstanding paint before the last pump.
    Pump(150);
    window->Update();
    Pump(100);
}

std::string SaveScreenshot(wxTopLevelWindow* window, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VELMARK_SCREENSHOT_DIR);
    std::error_code ec;
    // Errors go into ec and are not reported: a missing folder shows up as a failed save, which
    // returns "".
    fs::create_directories(dir, ec);
    const wxRect rect = window->GetScreenRect();
    // Makes the X server process every request already sent before the root window is read, so the
    // grab matches what was drawn.
    gdk_display_sync(gdk_display_get_default());
    // The grab is taken from the root window at the window's screen rectangle, so anything lying
    // over the window is captured too.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width,
                                                   rect.height);
    if (pixbuf == nullptr) return "";
    const std::string path = (dir / (name + ".png")).string();
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved ? path : "";
}

// Returns the minimum width with the natural height. A window without a handle gives 0x0, which
// passes every fit check.
wxSize WantedSize(wxWindow* window) {
    if (DrawnByModule(window)) return window->GetBestSize();
    GtkWidget* widget = window->GetHandle();
    if (widget == nullptr) return wxSize(0, 0);
    int minWidth = 0, naturalWidth = 0, minHeight = 0, naturalHeight = 0;
    gtk_widget_get_preferred_width(widget, &minWidth, &naturalWidth);
    gtk_widget_get_preferred_height(widget, &minHeight, &naturalHeight);
    return wxSize(minWidth, naturalHeight);
}

namespace {

// Failure messages carry the placement's label and the window's name. Only the children of
// wxSpinText and wxZELSlider are checked recursively; the children of other controls are not.
void ExpectFits(const char* what, wxWindow* window) {
    const wxSize wanted = WantedSize(window);
    const wxSize size = window->GetSize();
    EXPECT_LE(wanted.y, size.y) << what << " (" << window->GetName() << ") asks for height " << wanted.y;
    EXPECT_LE(wanted.x, size.x) << what << " (" << window->GetName() << ") asks for width " << wanted.x;
    // The parts of a composite control fit too.
    if (dynamic_cast<wxSpinText*>(window) != nullptr || dynamic_cast<wxZELSlider*>(window) != nullptr) {
        for (wxWindow* child : window->GetChildren()) ExpectFits(what, child);
    }
}

}  // namespace

// The rectangle is compared exactly with GetRect, which is relative to the parent. A null window
// is a failure but is not counted, so the result is the number of non-null placements.
int ExpectPlacements(const std::vector<Placement>& placements) {
    int checked = 0;
    for (const Placement& p : placements) {
        if (p.window == nullptr) {
            ADD_FAILURE() << p.what << " does not exist";
            continue;
        }
        EXPECT_EQ(p.window->GetRect(), p.rect) << p.what;
        ExpectFits(p.what, p.window);
        ++checked;
    }
    return checked;
}

// The timer is allocated on the heap and deletes itself after firing. It cannot be cancelled, so
// anything the action captures by reference must outlive the delay.
void RunSoon(std::function<void()> action, int delayMs) {
    auto* timer = new SoonTimer(std::move(action));
    timer->StartOnce(delayMs);
}

// The left-button state is set only for left-down (true) and motion (false), so a motion event
// built here never counts as a drag. Other types keep the default.
wxMouseEvent MouseEvent(wxEventType type, wxWindow* window, wxPoint at, bool ctrl, bool shift) {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    event.SetPosition(at);
    event.SetControlDown(ctrl);
    event.SetShiftDown(shift);
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION) event.SetLeftDown(type == wxEVT_LEFT_DOWN);
    return event;
}

// Handled synchronously through the window's handler chain, without the X server, so the pointer
// position and the focus play no part.
void SendMouse(wxEventType type, wxWindow* window, wxPoint at, bool ctrl, bool shift) {
    wxMouseEvent event = MouseEvent(type, window, at, ctrl, shift);
    window->GetEventHandler()->ProcessEvent(event);
}

// Only m_keyCode is set; the event carries no Unicode key and no Shift state.
void SendKey(wxEventType type, wxWindow* window, int keyCode, bool ctrl) {
    wxKeyEvent event(type);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    event.m_keyCode = keyCode;
    event.SetControlDown(ctrl);
    window->GetEventHandler()->ProcessEvent(event);
}

// Moves the pointer to the window's centre through the X server, then clicks the left button. The
// click reaches the window only once an event loop runs.
void RealClick(wxWindow* window) {
    wxUIActionSimulator sim;
    const wxRect r = window->GetScreenRect();
    sim.MouseMove(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    sim.MouseClick();
}

// ShowModal blocks, so the Escape press is scheduled 200 ms ahead and fires inside the dialog's
// modal loop. The 50 ms pump after SetFocus lets the focus settle before the key is sent.
int ShowAndPressEscape(wxDialog& dialog, wxWindow* focus) {
    RunSoon([focus] {
        wxUIActionSimulator sim;
        focus->SetFocus();
        Pump(50);
        sim.Char(WXK_ESCAPE);
    }, 200);
    return dialog.ShowModal();
}

// Processed through the button's handler chain without the X server; from there it propagates to
// the parents as command events do.
void Press(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Both notification types are bound on the window, so command events from its children reach the
// spy as well. The window must outlive the spy, because the destructor unbinds from it.
NotificationSpy::NotificationSpy(wxWindow* window) : window_(window) {
    window_->Bind(wxEVT_SPINTEXT_UPDATED, &NotificationSpy::OnNote, this);
    window_->Bind(wxEVT_ZELSLIDER_CHANGED, &NotificationSpy::OnNote, this);
}

NotificationSpy::~NotificationSpy() {
    window_->Unbind(wxEVT_SPINTEXT_UPDATED, &NotificationSpy::OnNote, this);
    window_->Unbind(wxEVT_ZELSLIDER_CHANGED, &NotificationSpy::OnNote, this);
}

void NotificationSpy::OnNote(wxCommandEvent& event) {
    notes_.push_back(Note{event.GetEventType(), event.GetId(), event.GetInt()});
}

}  // namespace velmark::test
