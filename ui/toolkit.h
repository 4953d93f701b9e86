// The GUI toolkit inside the module: start-up in library mode, the message
// catalogue, shutdown, and the host's window as the parent of our windows.
#pragma once

#include <string>

#include "host/plugin_main.h"

class wxTopLevelWindow;

namespace velmark {

// Starts the toolkit unless it is running: with a display the full GUI,
// without one only its base layer (translations, files and folders keep
// working; message boxes go to standard error). Then the catalogue "rarur"
// in the user's language, English filling the gaps.
void EnsureToolkit();

// Loads the catalogue for a toolkit language (wxLanguage value; the
// default = the user's language), English first so that it fills gaps.
// True when the catalogue for that language was found.
bool SelectLanguage(int language);

// Stops the toolkit; the next EnsureToolkit starts it again.
void ShutdownToolkit();

// True while the toolkit runs with a display (dialogs can be shown).
bool ToolkitHasDisplay();

// The host's window during one call. While it exists, every top-level
// window the module shows without a parent of its own is made transient for
// the host's window and centred on it (with no host window, on the screen).
// Destroying it detaches it; the host's window stays as it was.
class GtkParentWindow final : public HostParentWindow {
public:
    explicit GtkParentWindow(void* hostGtkWindow);
    ~GtkParentWindow() override;
    GtkParentWindow(const GtkParentWindow&) = delete;
    GtkParentWindow& operator=(const GtkParentWindow&) = delete;

    // The host's GtkWindow*, or null.
    void* NativeWindow() const override { return window_; }
    // Makes a window of ours transient for the host window now (centred on
    // the screen when there is none).
    void Adopt(wxTopLevelWindow* window) const;
    // Forgets the host window (no more adoption).
    void Detach() override;

private:
    void* window_ = nullptr;
    unsigned long hook_ = 0;
};

// Makes the selector dispatch use this toolkit (EnsureToolkit,
// ShutdownToolkit, ToolkitHasDisplay, GtkParentWindow). The module does it
// when it is loaded; tests that drive PluginMainEntry with the toolkit do
// it first.
void InstallWxToolkit();

}  // namespace velmark
