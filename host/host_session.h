// Module-wide state of the host's calls.
#pragma once

#include <string>

#include "base/module_folder.h"
#include "base/translate.h"
#include "host/filter_api.h"

namespace velmark {

// One per loaded module. Touched only by the host's thread inside PluginMain
// (and by tests that drive the same functions). The module's folder and the
// message lookup are module-wide services of their own (ModuleFolder,
// Translate), shared with the layers below the host's.
struct HostSession {
    FilterRecord* filterRecord = nullptr;  // stored at the top of every call
    int16_t* result = nullptr;             // the host's result word of the current call
    bool showDialog = false;               // set by the parameters selector
    bool toolkitReady = false;             // GUI toolkit started and not yet shut down
    std::string scriptPresetName;          // preset name exchanged with the host (UTF-8)

    // Writes the current call's result word, when the host gave one.
    void SetResult(int16_t value) {
        if (result != nullptr) *result = value;
    }
};

HostSession& Session();

}  // namespace velmark
