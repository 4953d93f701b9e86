// The two symbols velmark.8bf exports, and the module's load-time set-up.
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "base/module_folder.h"
#include "host/filter_api.h"
#include "host/plugin_main.h"
#include "host/resources.h"
#include "ui/toolkit.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record,
                                                                  intptr_t* data, int16_t* result) {
    velmark::PluginMainEntry(selector, record, data, result);
}

extern "C" __attribute__((visibility("default"))) const unsigned char* PluginResource(
    unsigned int type, int id, unsigned int* size) {
    return velmark::FindResource(type, id, size);
}

namespace {

// Module load: remember the folder that holds the module file and hand the
// selector dispatch the GUI toolkit. Nothing else runs here (the toolkit
// starts with the first host call).
__attribute__((constructor)) void SetUpModule() {
    velmark::InstallWxToolkit();
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&PluginMain), &info) == 0 || info.dli_fname == nullptr) return;
    // Absolute, so that the catalogue lookup does not depend on the host's
    // working folder.
    char* resolved = realpath(info.dli_fname, nullptr);
    const std::string path = resolved != nullptr ? resolved : info.dli_fname;
    free(resolved);
    const size_t slash = path.find_last_of('/');
    velmark::SetModuleFolder(slash == std::string::npos ? "." : path.substr(0, slash));
}

}  // namespace
