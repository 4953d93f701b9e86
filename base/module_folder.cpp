/*
 * Holds the module folder in a function-local static, created on first use, so any early reader
 * finds it initialised.
 */
#include "base/module_folder.h"

namespace velmark {

namespace {
std::string& Folder() {
    static std::string folder;
    return folder;
}
}  // namespace

const std::string& ModuleFolder() { return Folder(); }

void SetModuleFolder(const std::string& folder) { Folder() = folder; }

}  // namespace velmark
