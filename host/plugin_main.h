// The selector dispatch behind the exported PluginMain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/filter_api.h"

namespace velmark {

// Outcome of the filter's dialog, as the toolkit's modal codes.
inline constexpr int kDialogConfirmed = 4;   // "Draw"
inline constexpr int kDialogCancelled = 16;  // "Cancel"
inline constexpr int kDialogUnavailable = -1;

// The host's window as the parent of the module's windows during one call.
// The GUI toolkit's implementation makes every window the module shows
// transient for it; detaching leaves the host's window as it was.
class HostParentWindow {
public:
    virtual ~HostParentWindow() = default;
    // The host's GtkWindow*, or null.
    virtual void* NativeWindow() const = 0;
    // Forgets the host window (no more adoption of our windows).
    virtual void Detach() = 0;
};

// What the selector dispatch needs of the GUI toolkit. The module installs
// the toolkit's own implementation when it is loaded; without one the
// dispatch runs as it does without a display: message boxes become lines on
// standard error and the dialog is unavailable.
class ModuleToolkit {
public:
    virtual ~ModuleToolkit() = default;
    // Starts the toolkit unless it runs; sets Session().toolkitReady.
    virtual void Ensure() = 0;
    // Stops it; the next Ensure starts it again. Clears toolkitReady.
    virtual void Shutdown() = 0;
    // True while the toolkit runs with a display (dialogs can be shown).
    virtual bool HasDisplay() const = 0;
    // The host's window (a GtkWindow*, or null) as parent for one call.
    virtual std::unique_ptr<HostParentWindow> AttachHostWindow(void* hostWindow) = 0;
};

// Installs the toolkit the dispatch uses (not owned; it must outlive every
// call). Null returns to the console-only behaviour.
void InstallToolkit(ModuleToolkit* toolkit);

// Runs the filter's dialog modally over the host's window. Returns
// kDialogConfirmed (and the chosen preset's name), kDialogCancelled, or
// kDialogUnavailable when it cannot be shown.
using MainDialogFn = int (*)(const HostParentWindow& parent, FilterRecord& record,
                             std::string* chosenPresetName);
void SetMainDialogFunction(MainDialogFn fn);

// The about box: product name and maker, caption "About this Plugin".
void ShowAboutBox(void* hostWindow);

// One host call. Never throws: an exception that escapes becomes a
// non-zero result and a message on standard error.
void PluginMainEntry(int16_t selector, void* record, intptr_t* data, int16_t* result);

}  // namespace velmark
