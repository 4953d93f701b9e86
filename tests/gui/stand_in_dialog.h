// A stand-in for the filter's main dialog in GUI tests: the preset list, the
// preview and the "Show all layers" toggle at the main dialog's places, the
// same window features, and a log of what the preview asks of its dialog.
// Also the helpers the GUI tests share: running the toolkit's queue, and
// reading back what a window shows.
#pragma once

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/tglbtn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "tests/support/test_support.h"
#include "ui/preview_panel.h"
#include "ui/toolkit.h"

namespace velmark::test {

// Lets the toolkit handle what is queued (posted events, X events, paints)
// for about `ms` milliseconds.
inline void Pump(int ms = 50) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// Pumps until `done` holds or `ms` milliseconds have passed; returns done().
template <class Done>
bool PumpUntil(Done done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) Pump(10);
    return done();
}

// What the screen shows now, read from the X server's root window.
inline wxImage GrabScreen() {
    GdkWindow* root = gdk_get_default_root_window();
    const int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
    if (pixbuf == nullptr) return wxImage();
    wxImage image(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    unsigned char* out = image.GetData();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const guchar* p = data + y * stride + x * channels;
            std::memcpy(out + (static_cast<size_t>(y) * image.GetWidth() + x) * 3, p, 3);
        }
    g_object_unref(pixbuf);
    return image;
}

// Starts a window manager (openbox, which scripts/deps installs) on the
// display and waits until it manages windows; its process id, or -1
// (with a line on standard error) when it cannot be had.
inline pid_t StartWindowManager() {
    pid_t pid = -1;
    char name[] = "openbox";
    char noSession[] = "--sm-disable";
    char* args[] = {name, noSession, nullptr};
    if (::posix_spawnp(&pid, name, nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "cannot start the window manager openbox (scripts/deps installs it)\n");
        return -1;
    }
    // Managing means maximising: a probe window asks for it until the
    // manager has taken over the screen.
    bool managed = false;
    for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
        GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_maximize(GTK_WINDOW(probe));
        gtk_widget_show(probe);
        managed = PumpUntil(
            [&] {
                // The size the window really has, not the state it asked for.
                GdkWindow* window = gtk_widget_get_window(probe);
                GdkWindow* root = gdk_get_default_root_window();
                return window != nullptr && gdk_window_get_width(window) >= gdk_window_get_width(root) - 4 &&
                       gdk_window_get_height(window) >= gdk_window_get_height(root) / 2;
            },
            500);
        gtk_widget_destroy(probe);
    }
    Pump(50);
    if (!managed) {
        std::fprintf(stderr, "the window manager openbox did not start\n");
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

inline void StopWindowManager(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

class StandInDialog : public wxDialog, public PreviewOwner {
public:
    explicit StandInDialog(EffectRenderer* renderer = nullptr, FilterRecord* record = nullptr)
        : wxDialog(nullptr, wxID_ANY, "Quorrel", wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN |
                       wxFULL_REPAINT_ON_RESIZE) {
        SetClientSize(760, 500);
        SetMinSize(GetSize());
        presets.Create(this, 0, wxPoint(50, 10), wxSize(270, 20));
        preview.Create(this, this);
        preview.SetRenderer(renderer, record);
        showAllLayers.Create(this, 4, "Show all layers", wxPoint(200, 380), wxSize(120, 20));
        CentreOnScreen();
    }

    bool ShowAllLayers() const override { return showAllLayers.GetValue(); }
    void StopPreviewRender() override { calls.push_back("stop"); }
    void LayoutChanged() override { calls.push_back("layout changed"); }

    wxChoice presets;
    ZELPreviewPanel preview;
    wxToggleButton showAllLayers;
    int presetIndex = 0;                // the remembered preset selection
    std::vector<std::string> calls;     // what the preview asked of the dialog
};

// The main of a GUI test program: the module's toolkit with a display (in
// a temporary module folder), toolkit logs on standard error instead of in
// boxes, image files; with --window-manager a window manager runs on the
// display while the tests run.
inline int RunGuiTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool windowManager = false;
    for (int i = 1; i < argc; ++i) windowManager = windowManager || std::string(argv[i]) == "--window-manager";
    ScopedModuleFolder module;
    EnsureToolkit();
    if (!ToolkitHasDisplay()) {
        std::fprintf(stderr, "these tests need a display (run them under xvfb-run)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    pid_t manager = -1;
    if (windowManager) {
        manager = StartWindowManager();
        if (manager < 0) return 1;
    }
    const int result = RUN_ALL_TESTS();
    ShutdownToolkit();
    if (manager > 0) StopWindowManager(manager);
    return result;
}

}  // namespace velmark::test
