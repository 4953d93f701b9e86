// The selector dispatch behind the exported PluginMain.
#pragma once

#include <cstdint>
#include <string>

#include "host/filter_api.h"

namespace velmark {

class HostParentWindow;

// Outcome of the filter's dialog, as the toolkit's modal codes.
inline constexpr int kDialogConfirmed = 4;   // "Draw"
inline constexpr int kDialogCancelled = 16;  // "Cancel"
inline constexpr int kDialogUnavailable = -1;

// Runs the filter's dialog modally over the host's window. Returns
// kDialogConfirmed (and the chosen preset's name), kDialogCancelled, or
// kDialogUnavailable when it cannot be shown.
using MainDialogFn = int (*)(const HostParentWindow& parent, FilterRecord& record,
                             std::string* chosenPresetName);
void SetMainDialogFunction(MainDialogFn fn);

// One host call. Never throws: an exception that escapes becomes a
// non-zero result and a message on standard error.
void PluginMainEntry(int16_t selector, void* record, intptr_t* data, int16_t* result);

}  // namespace velmark
