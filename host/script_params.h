// The scripting parameter "Preset" ('prst', TEXT): the preset name a host
// records with an action and hands back when it plays the action.
#pragma once

#include "host/filter_api.h"
#include "host/host_session.h"

namespace velmark {

// Start selector. True: load the preset named session.scriptPresetName
// (read from the descriptor, or kept from before when the descriptor holds
// no 'prst'); false: load "latest". A descriptor the module opened is always
// disposed of afterwards.
bool ReadScriptParameters(FilterRecord& record, HostSession& session);

// Finish selector: hands the host a descriptor holding the preset name.
// Records nothing when the name is empty or does not fit the host's string.
void WriteScriptParameters(FilterRecord& record, const HostSession& session);

}  // namespace velmark
