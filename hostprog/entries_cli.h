// velmark-host's commands for saved entries (list, show, save) and the
// settings of one apply run (--set, --layout, --shape).
//
// The module exports only its two host entry points, so velmark-host links
// the module's own headless libraries (the store, the layout, shape and
// preset readers and writers) and points them at the loaded module's folder:
// entries are listed, read and written by the same code, with the same name
// rules, messages and fallbacks as in the filter's dialog. Messages become
// one line "caption: text" on standard error, as the module shows them
// without a display; a question gets its safe answer (nothing is
// overwritten) unless --force answers it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostprog/entry_text.h"

namespace velmark::hostprog {

// The usage lines and the help section of list, show and save.
std::string EntryUsage();
std::string EntryHelp();

// Runs `velmark-host COMMAND ARGS...` for COMMAND list, show or save (the
// arguments after the command: argv[first] on). `defaultModule` is the
// module used without --plugin. Returns the exit status: 0 done, 1 a file
// or entry at fault, 2 a usage error; on failure one line on standard error
// says why (after the module's own message, when it showed one) and nothing
// is written.
int RunEntryCommand(const std::string& command, int argc, char** argv, int first, const std::string& defaultModule);

// The settings of one apply run, in the order given.
struct RunSettings {
    std::vector<FieldSetting> settings;
    bool Any() const { return !settings.empty(); }
};

// Adds apply's --set FIELD=VALUE, --layout NAME or --shape NAME (`option`
// names which). Returns one line saying what is wrong with the value.
std::optional<std::string> AddRunSetting(const std::string& option, const std::string& value, RunSettings* settings);

// The settings of one run handed to the module: a preset in the module's
// preset folder whose name begins with kRunPresetPrefix (a hidden file that
// velmark-host's list leaves out), made from `base` through the module's own preset reader and writer,
// played back by name, and removed again when this object goes, whichever
// way the run ends (Ctrl-C included). No saved entry is changed.
class RunPreset {
public:
    RunPreset() = default;
    ~RunPreset();
    RunPreset(const RunPreset&) = delete;
    RunPreset& operator=(const RunPreset&) = delete;

    // Loads preset `base` of the module in `moduleFolder`, applies
    // `settings` and writes the run's preset. A message of the preset
    // reader (a damaged base preset, layout or shape) fails the run unless
    // `allowFallback`, which takes what the reader fell back to. On failure
    // one line on standard error says why, naming `output` as not written,
    // and the result is the exit status (1); 0 on success.
    int Write(const std::string& moduleFolder, const std::string& base, const RunSettings& settings, bool verbose,
              bool allowFallback, const std::string& output);

    // The entry name to play back.
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string path_;
};

}  // namespace velmark::hostprog
