/*
 * Runs velmark-host's list, show and save commands on the module's presets, layouts and shapes,
 * and writes the temporary preset of an apply run. RunEntryCommand parses and checks the
 * arguments, loads the module, then opens an EntrySession. While RunList, RunShow or RunSave
 * works, that session points the store's folder, catalogues, message function and diagnostic
 * function at the module. The store's messages pass through EntryMessage, which counts them in the
 * global g_log. LoadEntry and RunSave compare those counts before and after a store call, to tell
 * a quiet success from a reader that fell back or a question that was asked. RunPreset::Write
 * builds a preset from a base and its settings and saves it under a unique name, which its
 * destructor removes.
 */
#include "hostprog/entries_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/messages.h"
#include "base/module_folder.h"
#include "base/translate.h"
#include "hostprog/console.h"
#include "hostprog/hostkit/module_loader.h"
#include "hostprog/module_texts.h"
#include "hostprog/option_words.h"
#include "store/data_store.h"
#include "store/entry_file.h"

namespace velmark::hostprog {

namespace {

// Exit codes: 0 when the work succeeded, 1 when the work failed, 2 when the command line was
// misused.
constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// ---------------------------------------------------------------------------
// The store's messages and diagnostics while velmark-host runs the module's
// readers and writers in its own process.

struct MessageLog {
    bool force = false;          // --force: the overwrite question is answered yes
    int shown = 0;               // messages shown (questions included)
    int questions = 0;           // questions asked
};

// EntryMessage and EntrySession share this. Each EntrySession constructor overwrites it, so a
// session that overlaps another would reset the outer one's counts.
MessageLog g_log;

int EntryMessage(const MessageRequest& request) {
    ++g_log.shown;
    // A style with Cancel or No offers a choice, so it counts as a question; a plain OK message
    // does not.
    const bool question = (request.style & (kMsgCancel | kMsgNo)) != 0;
    if (question) {
        ++g_log.questions;
        // With --force the answer is Yes when the style offers it, else OK. ConsoleMessage is then
        // skipped, so nothing is printed, though the message still counts in shown.
        if (g_log.force) return (request.style & kMsgYes) != 0 ? kMsgYes : kMsgOK;
    }
    // One line "caption: text" and the safe answer, as the module without
    // a display.
    return ConsoleMessage(request);
}

// Swallows path diagnostics when --verbose is not given.
void DropDiagnostic(const std::string&, const std::string&) {}

// Points the module's libraries in this process at the module's folder, its
// catalogues, and velmark-host's message function for as long as it lives.
class EntrySession {
public:
    // The current module folder is saved before it is replaced, so the destructor can put it back.
    EntrySession(const std::string& moduleFolder, bool verbose, bool force) : previousFolder_(ModuleFolder()) {
        SetModuleFolder(moduleFolder);
        UseModuleCatalogues(moduleFolder);
        g_log = MessageLog{};
        g_log.force = force;
        // The function that SetMessageFunction hands back is kept so the destructor can restore
        // it.
        previousMessage_ = SetMessageFunction(&EntryMessage);
        previousDiagnostic_ = SetPathDiagnosticFunction(verbose ? nullptr : &DropDiagnostic);
    }
    // Undoes the constructor in reverse order. The translator is set to null, not restored to
    // whatever it was before the session.
    ~EntrySession() {
        SetPathDiagnosticFunction(previousDiagnostic_);
        SetMessageFunction(previousMessage_);
        SetTranslator(nullptr);
        SetModuleFolder(previousFolder_);
    }
    EntrySession(const EntrySession&) = delete;
    EntrySession& operator=(const EntrySession&) = delete;

    // Both are read live from g_log, so they count everything shown since this session began.
    int Shown() const { return g_log.shown; }
    int Questions() const { return g_log.questions; }

private:
    std::string previousFolder_;
    MessageFn previousMessage_ = nullptr;
    PathDiagnosticFn previousDiagnostic_ = nullptr;
};

// The path of an entry without the diagnostic (the loaders print theirs).
std::string EntryFile(int kind, const std::string& name) {
    // Built from the current ModuleFolder, so it names the module's file only while an
    // EntrySession has that folder set.
    return ModuleFolder() + "/" + KindFolderName(kind) + "/" + name + KindExtension(kind);
}

// Why an existing file cannot be read, or empty when it can.
std::string Unreadable(const std::string& path) {
    // Opening the file is the test of readability; the descriptor is closed at once and nothing is
    // read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // strerror is called right after open, while errno still holds open's error.
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::string();
}

// Loads entry `name` of `kind` into the matching object of `params` (the
// preset itself, its layout or its shape). Prints one line and returns false
// when there is no such entry, when it cannot be read, or when the reader
// showed a message (then it fell back; the fallback is not taken).
// `what` introduces the line ("show", "--from", "--set layout=...").
bool LoadEntry(EntrySession& session, int kind, const std::string& name, EffectParams& params, const std::string& what,
               const std::string& tail) {
    const std::string path = EntryFile(kind, name);
    const bool exists = FileExists(path);
    // A missing latest still goes on to the reader below; any other missing name stops here.
    if (!exists && name != kLatestName) {
        Say(what + ": there is no " + KindWord(kind) + " \"" + name + "\" in " + ModuleFolder() + "/" +
            KindFolderName(kind) + tail);
        return false;
    }
    // The readability check runs only for a file that exists, so a missing latest skips it.
    if (exists) {
        if (const std::string why = Unreadable(path); !why.empty()) {
            Say(what + ": " + path + " cannot be read: " + why + tail);
            return false;
        }
    }
    // A message shown during Load means the reader fell back, even when Load returns true.
    // Comparing the counts catches that case.
    const int before = session.Shown();
    bool ok = false;
    switch (kind) {
        case kPresetKind: ok = params.Load(name); break;
        case kLayoutKind: ok = params.layout.Load(name); break;
        case kShapeKind: ok = params.shape.Load(name); break;
        // An unknown kind leaves ok false, so the entry is reported as unusable.
        default: break;
    }
    if (!ok || session.Shown() != before) {
        Say(what + ": " + KindWord(kind) + " \"" + name + "\" cannot be used (the filter's message above says why)" +
            tail);
        return false;
    }
    return true;
}

// Applies one FIELD=VALUE to `params`; an entry name is loaded through its
// reader. False after one line on standard error.
bool ApplySetting(EntrySession& session, const FieldSetting& setting, EffectParams& params, const std::string& tail) {
    // A setting with a spec is a plain field and is written directly. Without one, the setting
    // names a layout or shape entry, which is loaded into params.
    if (setting.spec != nullptr) {
        setting.spec->set(params, setting.value);
        return true;
    }
    // The line opens with KIND=NAME, so it points at the setting the user gave.
    const std::string what = KindWord(setting.entryKind) + "=" + setting.entryName;
    return LoadEntry(session, setting.entryKind, setting.entryName, params, what, tail);
}

bool WriteOut(const std::string& text) {
    // The flush makes a write error show up here rather than at exit; on POSIX, errno then holds
    // the cause.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        Say("cannot write to standard output: " + std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Command-line arguments.

struct EntryArguments {
    // Stays empty unless --plugin is given; RunEntryCommand then uses the default module.
    std::string module;
    bool verbose = false;
    // Words that are not options, in order: KIND and NAME for show and save, and an optional KIND
    // for list.
    std::vector<std::string> positional;
    bool json = false;
    bool force = false;
    bool latest = false;
    std::optional<std::string> from;
    std::vector<FieldSetting> settings;
    // Set only by --points; pointsText keeps the text as given, for error lines that come later.
    std::optional<std::vector<IntPoint>> points;
    std::string pointsText;
    std::optional<std::vector<IntPoint>> circle;
    std::optional<std::string> csv;
    // Unset when neither --curve nor --straight is given, so the shape keeps what --from or the
    // defaults hold.
    std::optional<bool> curve;
    // Options given, for the checks of which kind takes which.
    std::vector<std::string> given;
};

// An argument error: one line, with the usage lines below it when the
// command itself was misused.
struct ArgumentError {
    std::string text;
    // When true, the caller prints the usage lines after the text.
    bool showUsage = false;
};

std::optional<ArgumentError> ParseEntryArguments(const std::string& command, int argc, char** argv, int first,
                                                 EntryArguments* args) {
    // When an option that takes a value is repeated, the last one wins. The exceptions are --set,
    // --layout and --shape, whose settings add up in order.
    for (OptionWords words(argc, argv, first); words.Next();) {
        const std::string& arg = words.Name();
        std::string v;
        // value() fills v with the option's value, or returns an error that shows usage. flag()
        // refuses an inline value such as --json=1.
        auto value = [&]() -> std::optional<ArgumentError> {
            std::optional<std::string> given = words.Value();
            if (!given) return ArgumentError{arg + " needs a value", true};
            v = std::move(*given);
            return std::nullopt;
        };
        auto flag = [&]() -> std::optional<ArgumentError> {
            if (words.HasInlineValue()) return ArgumentError{arg + " takes no value", true};
            return std::nullopt;
        };
        const bool option = words.IsOption();
        // Every option word is recorded, so CheckSaveOptions can later refuse the ones the chosen
        // kind does not take.
        if (option) args->given.push_back(arg);
        std::string why;
        if (arg == "--plugin") {
            if (auto e = value()) return e;
            args->module = v;
        } else if (arg == "--verbose") {
            if (auto e = flag()) return e;
            args->verbose = true;
        } else if (command == "show" && arg == "--json") {
            if (auto e = flag()) return e;
            args->json = true;
        } else if (command == "save" && arg == "--force") {
            if (auto e = flag()) return e;
            args->force = true;
        } else if (command == "save" && arg == "--latest") {
            if (auto e = flag()) return e;
            args->latest = true;
        } else if (command == "save" && arg == "--from") {
            if (auto e = value()) return e;
            if (!CheckEntryNameToRead(v, &why)) return ArgumentError{"--from: " + why};
            args->from = v;
        } else if (command == "save" && (arg == "--set" || arg == "--layout" || arg == "--shape")) {
            if (auto e = value()) return e;
            // --layout NAME becomes layout=NAME and --shape NAME becomes shape=NAME, so all three
            // options go through ParseFieldSetting.
            const std::string text = arg == "--set" ? v : arg.substr(2) + "=" + v;
            FieldSetting setting;
            // An error in a value shows no usage lines, since the command itself was used
            // correctly.
            if (!ParseFieldSetting(text, &setting, &why)) return ArgumentError{arg + " " + v + ": " + why};
            args->settings.push_back(setting);
        } else if (command == "save" && arg == "--points") {
            if (auto e = value()) return e;
            std::vector<IntPoint> points;
            if (!ParsePointList(v, &points, &why)) return ArgumentError{"--points " + v + ": " + why};
            args->points = points;
            args->pointsText = v;
        } else if (command == "save" && arg == "--circle") {
            if (auto e = value()) return e;
            std::vector<IntPoint> points;
            if (!ParseCircle(v, &points, &why)) return ArgumentError{"--circle " + v + ": " + why};
            args->circle = points;
        } else if (command == "save" && arg == "--csv") {
            if (auto e = value()) return e;
            if (v.empty()) return ArgumentError{"--csv needs a file name", true};
            args->csv = v;
        } else if (command == "save" && (arg == "--curve" || arg == "--straight")) {
            if (auto e = flag()) return e;
            // Repeating the same flag is allowed; only mixing --curve with --straight is an error.
            if (args->curve && *args->curve != (arg == "--curve")) return ArgumentError{"give --curve or --straight, not both"};
            args->curve = arg == "--curve";
        } else if (option) {
            return ArgumentError{"unknown option " + arg + " for " + command, true};
        } else {
            // Any word that is not an option is positional, even one that comes after options.
            args->positional.push_back(arg);
        }
    }
    return std::nullopt;
}

// Which options each kind of save takes.
std::optional<ArgumentError> CheckSaveOptions(int kind, const EntryArguments& args) {
    // Options that every kind of save accepts.
    const std::vector<std::string> common = {"--plugin", "--verbose", "--force", "--latest", "--from"};
    std::vector<std::string> own;
    switch (kind) {
        case kPresetKind: own = {"--set", "--layout", "--shape"}; break;
        case kLayoutKind: own = {"--points", "--circle", "--csv"}; break;
        case kShapeKind: own = {"--points", "--curve", "--straight"}; break;
        default: break;
    }
    // The first option found in neither list fails, e.g. --csv for save preset.
    for (const std::string& option : args.given) {
        if (std::find(common.begin(), common.end(), option) == common.end() &&
            std::find(own.begin(), own.end(), option) == own.end()) {
            return ArgumentError{"save " + KindWord(kind) + " does not take " + option};
        }
    }
    // Each has_value adds 0 or 1, so a sum above 1 means more than one source of points was given.
    if (kind == kLayoutKind && (args.points.has_value() + args.circle.has_value() + args.csv.has_value()) > 1) {
        return ArgumentError{"save layout takes one of --points, --circle and --csv"};
    }
    std::string why;
    // Points are checked against the kind's ranges only here, because --points parses the same way
    // for layouts and shapes.
    if (kind == kLayoutKind && args.points && !CheckLayoutPoints(*args.points, &why)) {
        return ArgumentError{"--points " + args.pointsText + ": " + why};
    }
    if (kind == kShapeKind && args.points && !CheckShapePoints(*args.points, &why)) {
        return ArgumentError{"--points " + args.pointsText + ": " + why};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The commands.

int RunList(const std::vector<int>& kinds) {
    // The whole listing is built first and written with one WriteOut call, so a write error is
    // reported once.
    std::string out;
    for (int kind : kinds) {
        std::vector<std::string> names = ListEntryNames(kind);
        std::sort(names.begin(), names.end());
        // When all kinds are listed, each gets a heading (its word plus s) and its names are
        // indented by two spaces. A single kind prints bare names, one per line.
        if (kinds.size() > 1) out += KindWord(kind) + "s:\n";
        for (const std::string& name : names) out += (kinds.size() > 1 ? "  " : "") + name + "\n";
    }
    return WriteOut(out) ? kExitDone : kExitError;
}

int RunShow(EntrySession& session, int kind, const std::string& name, bool json) {
    EffectParams params;
    if (!LoadEntry(session, kind, name, params, "show", "")) return kExitError;
    // The third field records whether the entry's file exists. It is false only for a latest that
    // was loaded without a file.
    EntrySource source{name, EntryFile(kind, name), FileExists(EntryFile(kind, name))};
    std::string text;
    switch (kind) {
        case kPresetKind: text = json ? PresetJson(source, params) : PresetText(source, params); break;
        case kLayoutKind: text = json ? LayoutJson(source, params.layout) : LayoutText(source, params.layout); break;
        // Any kind other than preset or layout is shown as a shape.
        default: text = json ? ShapeJson(source, params.shape) : ShapeText(source, params.shape); break;
    }
    return WriteOut(text) ? kExitDone : kExitError;
}

// Reads the CSV file of save layout --csv into `layout` as the layout
// editor imports it. False after one line on standard error.
bool ReadCsv(const std::string& file, LayoutData& layout) {
    struct stat st{};
    // stat comes first, so a missing file and a path that is not a regular file, such as a folder,
    // each get their own line.
    if (::stat(file.c_str(), &st) != 0) {
        Say("--csv " + file + ": cannot be read: " + std::strerror(errno) + "; nothing was written");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Say("--csv " + file + ": not a file; nothing was written");
        return false;
    }
    if (const std::string why = Unreadable(file); !why.empty()) {
        Say("--csv " + file + ": cannot be read: " + why + "; nothing was written");
        return false;
    }
    // A false from ReadCsvPositions is reported as too few positions.
    if (!ReadCsvPositions(file, layout)) {
        Say("--csv " + file + ": fewer than 2 positions (lines X,Y); nothing was written");
        return false;
    }
    return true;
}

int RunSave(EntrySession& session, int kind, const std::string& name, const EntryArguments& args) {
    // Added to every failure line, to tell the user that no file was changed.
    const std::string notWritten = "; nothing was written";
    EffectParams params;
    // Without --from, params keep their defaults, as for a new entry in the dialog.
    if (args.from && !LoadEntry(session, kind, *args.from, params, "--from " + *args.from, notWritten)) {
        return kExitError;
    }
    // Settings apply in the order given and after --from, so a later setting overrides an earlier
    // one and the base.
    for (const FieldSetting& setting : args.settings) {
        if (!ApplySetting(session, setting, params, notWritten)) return kExitError;
    }
    if (kind == kLayoutKind) {
        // --points gives a line and --circle an ellipse (circleMode true). CheckSaveOptions lets
        // only one source through, and the CSV path fills the layout itself.
        if (args.points) {
            params.layout.circleMode = false;
            params.layout.points = *args.points;
        } else if (args.circle) {
            params.layout.circleMode = true;
            params.layout.points = *args.circle;
        } else if (args.csv && !ReadCsv(*args.csv, params.layout)) {
            return kExitError;
        }
    }
    if (kind == kShapeKind) {
        // Shape points and the curve flag change independently; whatever is not given stays as it
        // was in the base.
        if (args.points) params.shape.points = *args.points;
        if (args.curve) params.shape.curve = *args.curve;
    }

    const int before = session.Shown();
    const int questionsBefore = session.Questions();
    // errno is cleared so that any value left after Save is Save's own, and zero means there is no
    // cause to report.
    errno = 0;
    bool saved = false;
    switch (kind) {
        case kPresetKind: saved = params.Save(name, args.latest); break;
        case kLayoutKind: saved = params.layout.Save(name, args.latest); break;
        default: saved = params.shape.Save(name, args.latest); break;
    }
    const int error = errno;
    // With --latest the entry written is latest; RunEntryCommand has already checked that the name
    // is latest.
    const std::string path = EntryFile(kind, args.latest ? std::string(kLatestName) : name);
    if (saved) return WriteOut("saved " + KindWord(kind) + " \"" + (args.latest ? kLatestName : name) + "\" in " + path + "\n")
                          ? kExitDone
                          : kExitError;
    // A question during Save means the entry existed and the overwrite question got its safe
    // answer, because --force was not given.
    if (session.Questions() != questionsBefore) {
        Say(KindWord(kind) + " \"" + name + "\" exists already in " + ModuleFolder() + "/" + KindFolderName(kind) +
            notWritten + " (--force overwrites it)");
        return kExitError;
    }
    // A message without a question while saving under the name latest ends as a usage error, with
    // exit code 2.
    if (session.Shown() != before && name == kLatestName) {
        Say("save " + KindWord(kind) + " latest: the entry latest holds the filter's last confirmed state" + notWritten +
            " (--latest saves it)");
        return kExitUsage;
    }
    // Any other failure is reported with errno's text when Save left a cause.
    Say(path + ": cannot be written" + (error != 0 ? ": " + std::string(std::strerror(error)) : std::string()) +
        notWritten);
    return kExitError;
}

// Every field with what it takes, one a line, from the parameter table.
std::string FieldTable() {
    std::string out;
    for (const ParamSpec& spec : EffectParamTable()) {
        std::string line = "    " + std::string(spec.name);
        // Pads with spaces to column 25, or one space past a longer line. A 10-character name
        // makes a 14-character line, padded to 25; a 22-character name makes 26, padded to 27.
        line.resize(std::max<size_t>(line.size() + 1, 25), ' ');
        out += line + ParamRangeText(spec) + "\n";
    }
    // layout and shape are entry names, not table fields, so their line is added by hand.
    std::string line = "    layout, shape";
    line.resize(25, ' ');
    return out + line + "the name of a saved layout or shape\n";
}

}  // namespace

std::string EntryUsage() {
    // Printed after misused commands by the usage lambda in RunEntryCommand.
    return "usage: velmark-host list [presets|layouts|shapes] [--plugin MODULE]\n"
           "       velmark-host show KIND NAME [--json] [--plugin MODULE] [--verbose]\n"
           "       velmark-host save preset NAME [--from NAME] [--set FIELD=VALUE ...]\n"
           "                          [--layout NAME] [--shape NAME] [--force] [--latest]\n"
           "       velmark-host save layout NAME [--from NAME]\n"
           "                          [--points X,Y;X,Y;... | --circle CX,CY,RX,RY,BEGIN,MOVE | --csv FILE]\n"
           "                          [--force] [--latest]\n"
           "       velmark-host save shape NAME [--from NAME] [--points X,Y;X,Y;...]\n"
           "                          [--curve | --straight] [--force] [--latest]\n";
}

std::string EntryHelp() {
    // Ends with FieldTable, so the help lists the fields of the parameter table as it stands.
    return "\npresets, layouts and shapes (the entries beside the module; KIND is preset,\n"
           "layout or shape)\n"
           "  list [KIND]            the named entries of each kind, as the dialog lists\n"
           "                         them (latest, which the filter always has, aside)\n"
           "  show KIND NAME         one entry field by field, in the dialog's terms; a\n"
           "                         preset as FIELD=VALUE lines that --set takes again\n"
           "    --json               the same as one JSON object of the stored numbers\n"
           "  save KIND NAME         writes an entry, through the filter's own writer:\n"
           "    --from NAME          start from entry NAME of the same kind (default: the\n"
           "                         defaults, as a new entry in the dialog)\n"
           "    --set FIELD=VALUE    (presets) one setting; repeat for more\n"
           "    --layout NAME, --shape NAME\n"
           "                         (presets) the layout and shape the preset uses\n"
           "    --points X,Y;X,Y;... (layouts) a line through these points, in percent of\n"
           "                         the picture, -500..499; (shapes) the profile: from x 0\n"
           "                         to x 100 in order, y -100..100\n"
           "    --circle CX,CY,RX,RY,BEGIN,MOVE\n"
           "                         (layouts) an ellipse: centre -200..200, radii 5..200 (in\n"
           "                         percent of width and height), begin angle -179..180\n"
           "                         (clockwise from 12 o'clock), move angle 0..360\n"
           "    --csv FILE           (layouts) the points of a CSV file, one X,Y a line\n"
           "    --curve, --straight  (shapes) a smooth curve or a polyline\n"
           "    --force              overwrite an entry of that name\n"
           "    --latest             allow the name latest (the filter's last confirmed\n"
           "                         state, which it uses when no preset is named)\n"
           "  Names may not hold * ? \\ / : \" < > | or begin with .velmark-run-\n"
           "  FIELD=VALUE: a choice takes its number or its words, a flag 0/1 or on/off;\n"
           "  values must lie in the dialog's ranges:\n" +
           FieldTable();
}

int RunEntryCommand(const std::string& command, int argc, char** argv, int first, const std::string& defaultModule) {
    // Steps run in order: parse, kind and name checks, save option checks, then module load. A
    // usage error exits with 2 before the module is touched.
    EntryArguments args;
    auto usage = [](const std::string& why) {
        Say(why);
        std::fputs(EntryUsage().c_str(), stderr);
        return kExitUsage;
    };
    if (auto e = ParseEntryArguments(command, argc, argv, first, &args)) {
        if (e->showUsage) return usage(e->text);
        Say(e->text);
        return kExitUsage;
    }
    // An empty --plugin value also falls back to the default module.
    if (args.module.empty()) args.module = defaultModule;

    std::optional<int> kind;
    std::string name;
    if (command == "show" || command == "save") {
        // Exactly two positional words are needed; more or fewer print usage.
        if (args.positional.size() != 2) return usage(command + " needs KIND and NAME");
        kind = ParseEntryKind(args.positional[0]);
        if (!kind) {
            Say(command + ": unknown kind \"" + args.positional[0] + "\"; give preset, layout or shape");
            return kExitUsage;
        }
        name = args.positional[1];
        std::string why;
        // show checks the name only as one to read; save checks it against the kind's rules for
        // saving.
        const bool named = command == "show" ? CheckEntryNameToRead(name, &why) : CheckEntryNameToSave(*kind, name, &why);
        if (!named) {
            Say(command + " " + KindWord(*kind) + ": " + why);
            return kExitUsage;
        }
    }
    // Without a KIND, list covers all three kinds.
    std::vector<int> listed = {kPresetKind, kLayoutKind, kShapeKind};
    if (command == "list") {
        if (args.positional.size() > 1) return usage("list takes at most one KIND");
        if (args.positional.size() == 1) {
            kind = ParseEntryKind(args.positional[0]);
            if (!kind) {
                Say("list: unknown kind \"" + args.positional[0] + "\"; give presets, layouts or shapes");
                return kExitUsage;
            }
            listed = {*kind};
        }
    }
    if (command == "save") {
        // kind is always set here, since save passed the KIND check above.
        if (auto e = CheckSaveOptions(*kind, args)) {
            if (e->showUsage) return usage(e->text);
            Say(e->text);
            return kExitUsage;
        }
        // --latest requires the name latest; with any other name it is refused.
        if (args.latest && name != kLatestName) {
            Say("--latest saves the entry latest; give the name latest, or leave out --latest");
            return kExitUsage;
        }
    }

    hostkit::LoadedModule module;
    std::string error;
    if (!module.Load(args.module, &error)) {
        Say(error);
        return kExitError;
    }
    // The session lives until the return, so every command runs with the module's folder and
    // message function set, and the session restores them after EndLine.
    EntrySession session(module.Folder(), args.verbose, args.force);
    int status = kExitDone;
    if (command == "list") {
        status = RunList(listed);
    } else if (command == "show") {
        status = RunShow(session, *kind, name, args.json);
    } else {
        status = RunSave(session, *kind, name, args);
    }
    // Closes a line that a message left open, before the exit.
    EndLine();
    return status;
}

// ---------------------------------------------------------------------------
// One apply run's settings.

std::optional<std::string> AddRunSetting(const std::string& option, const std::string& value, RunSettings* settings) {
    // Rewritten as for save preset: --layout NAME becomes layout=NAME.
    const std::string text = option == "--set" ? value : option.substr(2) + "=" + value;
    FieldSetting setting;
    std::string why;
    if (!ParseFieldSetting(text, &setting, &why)) return option + " " + value + ": " + why;
    // Only parsed here; entry names are loaded later by RunPreset::Write through ApplySetting.
    settings->settings.push_back(setting);
    return std::nullopt;
}

RunPreset::~RunPreset() {
    // Removes the run preset when the object goes away; an empty path means Write never saved one.
    if (!path_.empty()) ::unlink(path_.c_str());
}

int RunPreset::Write(const std::string& moduleFolder, const std::string& base, const RunSettings& settings,
                     bool verbose, bool allowFallback, const std::string& output) {
    // force is false, so a question from the store gets its safe answer rather than Yes.
    EntrySession session(moduleFolder, verbose, false);
    const std::string tail = "; " + output + " was not written";
    EffectParams params;
    const std::string what = "the settings of this run";
    // The base as the module would read it: a message means a fallback.
    const int before = session.Shown();
    const std::string basePath = EntryFile(kPresetKind, base);
    // A missing base file is not an error here; only an existing file that cannot be read is.
    if (const std::string why = FileExists(basePath) ? Unreadable(basePath) : std::string(); !why.empty()) {
        Say(what + ": " + basePath + " cannot be read: " + why + tail);
        return kExitError;
    }
    // With allowFallback, a failed load or a message is accepted, and params keep what the reader
    // fell back to.
    if ((!params.Load(base) || session.Shown() != before) && !allowFallback) {
        Say(what + ": preset \"" + base + "\" cannot be used (the filter's message above says why)" + tail +
            " (--allow-fallback accepts what the filter falls back to)");
        return kExitError;
    }
    for (const FieldSetting& setting : settings.settings) {
        if (!ApplySetting(session, setting, params, tail)) return kExitError;
    }
    // A name no one else picks: the process and 64 random bits.
    std::random_device random;
    // Two unsigned int draws are combined: the first is shifted into the high half and the second
    // xored in.
    const uint64_t bits = (uint64_t{random()} << 32) ^ random();
    char suffix[32];
    // %016llx gives exactly 16 lowercase hex digits, padded with zeros.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(bits));
    // E.g. pid 4321 and bits 0x1f give the prefix followed by 4321-000000000000001f.
    const std::string name = kRunPresetPrefix + std::to_string(::getpid()) + "-" + suffix;
    errno = 0;
    if (!params.Save(name, false)) {
        const int error = errno;
        Say(what + ": cannot write them into " + moduleFolder + "/" + KindFolderName(kPresetKind) +
            (error != 0 ? ": " + std::string(std::strerror(error)) : std::string()) + tail);
        return kExitError;
    }
    // name_ and path_ are set only after a successful save, so the destructor unlinks only a file
    // written here.
    name_ = name;
    path_ = EntryFile(kPresetKind, name);
    return kExitDone;
}

}  // namespace velmark::hostprog
