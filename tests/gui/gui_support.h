// Helpers of the GUI tests: the module's toolkit with the build's
// catalogues, event pumping, screenshots, and the checks that a control sits
// where it belongs and that its native widget fits there.
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/toplevel.h>

#include <functional>
#include <string>
#include <vector>

namespace velmark::test {

// Runs the test program with the module's toolkit started on the private X
// server and the build's catalogues (English unless LANGUAGE says
// otherwise). Returns the program's exit code.
int RunGuiTests(int argc, char** argv);

// Loads the catalogues of a language ("en" or "ja") for the next dialogs.
void UseLanguage(const std::string& language);

// Processes pending events and timers for about `ms` milliseconds.
void Pump(int ms = 30);
// Processes events until `done` holds or `timeoutMs` passes; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);

// Shows the window and waits until it is on the screen and painted.
void ShowAndSettle(wxTopLevelWindow* window);

// Writes a picture of the window as it is on the screen to
// <build>/screenshots/<name>.png; returns the path, or "" on failure.
std::string SaveScreenshot(wxTopLevelWindow* window, const std::string& name);

// The size the window's native widget asks for: its minimum width and its
// natural height. For windows without a native widget of their own
// (drawn by the module), their best size.
wxSize WantedSize(wxWindow* window);

// Where a control must be: its rectangle within its parent's client area.
struct Placement {
    const char* what;
    wxWindow* window;
    wxRect rect;
};

// Checks each control's rectangle and that its native widget (and those of
// its children, for composite controls) fits it. Returns the number of
// controls checked.
int ExpectPlacements(const std::vector<Placement>& placements);

// Runs `action` from the event loop as soon as the next modal loop runs
// (or any event loop), after `delayMs`.
void RunSoon(std::function<void()> action, int delayMs = 50);

// The shown top-level window of type T other than `except`, or null.
template <class T>
T* FindShownWindow(const wxWindow* except = nullptr) {
    for (wxWindow* w : wxTopLevelWindows) {
        if (w == except || !w->IsShown()) continue;
        if (auto* t = dynamic_cast<T*>(w)) return t;
    }
    return nullptr;
}

// A mouse event for `window` at client position `at`.
wxMouseEvent MouseEvent(wxEventType type, wxWindow* window, wxPoint at, bool ctrl = false, bool shift = false);
// Processes a mouse event on `window` (as the toolkit delivers it).
void SendMouse(wxEventType type, wxWindow* window, wxPoint at, bool ctrl = false, bool shift = false);
// Processes a key event (down or up) on `window`.
void SendKey(wxEventType type, wxWindow* window, int keyCode, bool ctrl = false);
// Clicks the middle of a shown window through the X server.
void RealClick(wxWindow* window);
// Processes a button's click event as the toolkit sends it.
void Press(wxWindow* button);
// Shows `dialog` modally and, once it is up, presses Esc through the X
// server with `focus` focused; gives ShowModal's result.
int ShowAndPressEscape(wxDialog& dialog, wxWindow* focus);

// Records the module's own notifications that reach a window.
class NotificationSpy {
public:
    struct Note {
        wxEventType type;
        int id;
        int value;
    };
    explicit NotificationSpy(wxWindow* window);
    ~NotificationSpy();
    const std::vector<Note>& notes() const { return notes_; }
    void Clear() { notes_.clear(); }

private:
    void OnNote(wxCommandEvent& event);
    wxWindow* window_;
    std::vector<Note> notes_;
};

}  // namespace velmark::test
