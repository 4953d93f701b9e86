// The folder that holds the module file. The entry folders, the message
// catalogues and the module's data all live beside the module.
#pragma once

#include <string>

namespace velmark {

// Absolute folder of the module file, without a trailing '/'; empty until
// the module's load-time set-up (or a test) sets it.
const std::string& ModuleFolder();
void SetModuleFolder(const std::string& folder);

}  // namespace velmark
