// Module-wide state of the host's calls, and the message lookup by key.
#pragma once

#include <string>

#include "host/filter_api.h"

namespace velmark {

// One per loaded module. Touched only by the host's thread inside PluginMain
// (and by tests that drive the same functions).
struct HostSession {
    FilterRecord* filterRecord = nullptr;  // stored at the top of every call
    int16_t* result = nullptr;             // the host's result word of the current call
    bool showDialog = false;               // set by the parameters selector
    bool toolkitReady = false;             // GUI toolkit started and not yet shut down
    std::string scriptPresetName;          // preset name exchanged with the host (UTF-8)
    std::string moduleFolder;              // folder of the module file, no trailing '/'

    // Writes the current call's result word, when the host gave one.
    void SetResult(int16_t value) {
        if (result != nullptr) *result = value;
    }
};

HostSession& Session();

// The translation of a message key or caption; the key itself when no
// catalogue has it. Thread-safe only on the host's thread.
std::string Translate(const std::string& key);

// The lookup behind Translate. The toolkit installs its catalogue lookup when
// it starts and removes it when it stops; without one, keys come back as they
// are. Returns false when there is no translation.
using TranslatorFn = bool (*)(const std::string& key, std::string* out);
void SetTranslator(TranslatorFn fn);

}  // namespace velmark
