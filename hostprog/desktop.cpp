/*
 * Decides whether a display can be used and, while a dialog's event loop runs, closes the windows
 * once an interruption is reported. DisplayOpens first needs ConfiguredDisplay to name a display,
 * then tries gtk_init_check in a forked child whose output goes to /dev/null, and reads the answer
 * from the child's exit status. ForgetDisplay clears both display variables.
 * CloseWindowsWhenInterrupted registers Tick as a GLib timeout every 50 ms, and Tick polls the
 * callback and walks the top-level windows.
 */
#include "hostprog/desktop.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace velmark::hostprog {

namespace {

// How often the event loop looks for an interruption.
constexpr unsigned kTickMilliseconds = 50;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string ConfiguredDisplay() {
    // DISPLAY is checked first, so when both variables are set the result names DISPLAY only.
    if (std::string x11 = Variable("DISPLAY"); !x11.empty()) return "DISPLAY=" + x11;
    if (std::string wayland = Variable("WAYLAND_DISPLAY"); !wayland.empty()) return "WAYLAND_DISPLAY=" + wayland;
    return {};
}

void ForgetDisplay() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

bool DisplayOpens() {
    if (ConfiguredDisplay().empty()) return false;
    const pid_t child = ::fork();
    // A failed fork counts as no display.
    if (child < 0) return false;
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        ::_exit(gtk_init_check(nullptr, nullptr) ? 0 : 1);
    }
    int status = 0;
    // The wait is retried when a signal interrupts it; any other error counts as no display.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CloseWindowsWhenInterrupted::CloseWindowsWhenInterrupted(std::function<bool()> interrupted,
                                                         std::function<void()> shown)
    : interrupted_(std::move(interrupted)), shown_(std::move(shown)) {
    source_ = g_timeout_add(kTickMilliseconds, reinterpret_cast<GSourceFunc>(&Tick), this);
}

CloseWindowsWhenInterrupted::~CloseWindowsWhenInterrupted() {
    // Zero means no source was added. Removing the source keeps Tick from running later with a
    // destroyed object.
    if (source_ != 0) g_source_remove(source_);
}

int CloseWindowsWhenInterrupted::Tick(void* data) {
    auto* self = static_cast<CloseWindowsWhenInterrupted*>(data);
    // An empty interrupted function counts as never interrupted.
    const bool interrupted = self->interrupted_ && self->interrupted_();
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (!gtk_widget_get_visible(widget)) continue;
        // Only the first mapped window calls shown_; seen_ keeps it from being called again while
        // the object lives.
        if (!self->seen_ && gtk_widget_get_mapped(widget)) {
            self->seen_ = true;
            if (self->shown_) self->shown_();
        }
        // As the window's close button does: a message box ends with its
        // safe answer, a dialog with Cancel.
        if (interrupted) gtk_window_close(GTK_WINDOW(widget));
    }
    g_list_free(windows);
    // The timeout is kept, so windows that open later are still checked and closed.
    return G_SOURCE_CONTINUE;
}

}  // namespace velmark::hostprog
