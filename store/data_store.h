// The user's named entries (presets, layouts, shapes): one file per entry in
// a folder per kind beside the module, and the rules around them.
#pragma once

#include <string>
#include <vector>

namespace velmark {

// The three kinds of saved entries, passed as a small integer.
enum DataKind : int {
    kPresetKind = 0,  // folder "preset", extension ".zelpreset"
    kLayoutKind = 1,  // folder "layout", extension ".zellayout"
    kShapeKind = 2,   // folder "shape",  extension ".zelshape"
};

// The reserved entry that holds the last confirmed state of every kind.
inline constexpr const char* kLatestName = "latest";

// Folder name and extension of a kind; empty for any other value.
std::string KindFolderName(int kind);
std::string KindExtension(int kind);

// moduleFolder + '/' + folderName + '/'; creates the folder (0777 less
// umask) when it is missing. A creation failure is not reported.
std::string KindFolder(const std::string& folderName);

// True when `name` can name an entry: it holds no folder separator ('/' or
// '\\') and no NUL, and is not "." or "..", so its file lies inside the
// kind's folder. Saving never makes other names; a name read from a file or
// handed over by the host that breaks the rule names no entry.
bool IsEntryName(const std::string& name);

// The file path of entry `name` of `kind`, or empty for an unknown kind.
// Writes the diagnostic line "folder : <path>, name : <name> <-" (no line
// break) to standard error. Does not create the folder.
std::string BuildEntryPath(int kind, const std::string& name);

// Where BuildEntryPath's diagnostic goes: standard error, unless a program
// that uses the store in its own process (a command-line host) replaces it,
// for example to show it only when asked. Returns the previous function;
// null restores standard error.
using PathDiagnosticFn = void (*)(const std::string& path, const std::string& name);
PathDiagnosticFn SetPathDiagnosticFunction(PathDiagnosticFn fn);

// The beginning of the names of the presets a command-line host writes to
// hand one run's settings to the module; they exist only while that run
// lasts, and no list of entries shows them.
inline constexpr const char* kRunPresetPrefix = ".velmark-run-";

// The names of the entries of `kind`, in the order the folder lists its
// files, as the dialog's lists show them: every regular file (or link to
// one) named NAME + the kind's extension with a NAME that is not empty, not
// "latest" and not a run's preset. Empty when the folder is missing or the
// kind unknown; the folder is not created.
std::vector<std::string> ListEntryNames(int kind);

// The name as a save stores it: each of the characters * ? \ / : " < > |
// (the ones file names refuse) replaced by '_'.
std::string CleanEntryName(std::string name);

// Resolves the name for a save. With asLatest the name becomes "latest" and
// nothing is asked. Otherwise the forbidden characters * ? \ / : " < > | are
// replaced by '_', the reserved "latest" is refused with "UsePluginMsg", and
// an existing file needs the user's confirmation ("OverwriteMsg"). The
// kind's folder is created when missing. On true, `name` holds the path to
// write.
bool PrepareSavePath(std::string& name, int kind, bool asLatest);

// Shows the "File read error" box for an entry that could not be read:
// the path and the message, plus "LoadDefaultMsg" when the entry was
// "latest". Returns 1 when the caller is to load "latest" instead, 0 when it
// is to reset to its defaults.
int ShowLoadError(const std::string& message, const std::string& path, const std::string& name);

}  // namespace velmark
