// velmark-host and the desktop: whether a display can be used, and closing
// the windows of a run that the user interrupted.
#pragma once

#include <functional>
#include <string>

namespace velmark::hostprog {

// The display the environment names ("DISPLAY=:0", "WAYLAND_DISPLAY=..."),
// empty when it names none.
std::string ConfiguredDisplay();

// Makes this process run without a display, whatever the environment said:
// the module's toolkit then starts without one (its message boxes become
// lines on standard error and nothing waits for a click).
void ForgetDisplay();

// True when GTK opens the configured display. Tried in a child process, so
// that this process's toolkit stays untouched (the module starts it) and a
// display that cannot be opened prints nothing.
bool DisplayOpens();

// While it exists, and while the toolkit's event loop runs (a dialog or a
// message box is up), every top-level window is closed as soon as
// `interrupted` answers true, as if the user had closed it; a window that
// opens afterwards is closed too. `shown` is called once, when a window is
// first seen on screen.
class CloseWindowsWhenInterrupted {
public:
    CloseWindowsWhenInterrupted(std::function<bool()> interrupted, std::function<void()> shown);
    ~CloseWindowsWhenInterrupted();
    CloseWindowsWhenInterrupted(const CloseWindowsWhenInterrupted&) = delete;
    CloseWindowsWhenInterrupted& operator=(const CloseWindowsWhenInterrupted&) = delete;

private:
    static int Tick(void* self);
    std::function<bool()> interrupted_;
    std::function<void()> shown_;
    bool seen_ = false;
    unsigned source_ = 0;
};

}  // namespace velmark::hostprog
