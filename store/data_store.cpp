/*
 * Maps each kind of entry to a folder and extension beside the module, builds entry paths, lists
 * the saved entries and prepares saves and load errors. KindFolderName is the gate for every path:
 * an unknown kind gives an empty name, which makes BuildEntryPath, ListEntryNames and
 * PrepareSavePath give up. PrepareSavePath runs the other helpers in order: it cleans the name,
 * creates the folder, then swaps the name for the path that BuildEntryPath reports.
 */
#include "store/data_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "base/module_folder.h"
#include "base/translate.h"
#include "base/messages.h"
#include "store/entry_file.h"

namespace velmark {

std::string KindFolderName(int kind) {
    switch (kind) {
        case kPresetKind: return "preset";
        case kLayoutKind: return "layout";
        case kShapeKind: return "shape";
        default: return std::string();
    }
}

std::string KindExtension(int kind) {
    switch (kind) {
        case kPresetKind: return ".zelpreset";
        case kLayoutKind: return ".zellayout";
        case kShapeKind: return ".zelshape";
        default: return std::string();
    }
}

namespace {
std::string ModuleFolderWithSeparator() {
    std::string folder = ModuleFolder();
    // An empty module folder becomes "/", so paths then start at the filesystem root.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

std::string KindFolder(const std::string& folderName) {
    std::string path = ModuleFolderWithSeparator() + folderName;
    struct stat st;
    // Any stat failure leads to mkdir; a path that exists as a plain file is left alone, and the
    // result still ends in '/'.
    if (::stat(path.c_str(), &st) != 0) ::mkdir(path.c_str(), 0777);
    return path + '/';
}

bool IsEntryName(const std::string& name) {
    // The set is built with an explicit length of 3 so that it holds the NUL; a plain "/\\"
    // literal would stop before it.
    return name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

namespace {
// While this is null, BuildEntryPath writes its diagnostic to standard error.
PathDiagnosticFn g_pathDiagnostic = nullptr;
}  // namespace

PathDiagnosticFn SetPathDiagnosticFunction(PathDiagnosticFn fn) {
    PathDiagnosticFn previous = g_pathDiagnostic;
    g_pathDiagnostic = fn;
    return previous;
}

std::string BuildEntryPath(int kind, const std::string& name) {
    const std::string folder = KindFolderName(kind);
    if (folder.empty()) return std::string();
    std::string path = ModuleFolderWithSeparator() + folder + '/' + name + KindExtension(kind);
    if (g_pathDiagnostic != nullptr) {
        g_pathDiagnostic(path, name);
    } else {
        std::fprintf(stderr, "folder : %s, name : %s <-", path.c_str(), name.c_str());
        std::fflush(stderr);
        NoteOpenStderrLine();
    }
    return path;
}

std::vector<std::string> ListEntryNames(int kind) {
    std::vector<std::string> names;
    const std::string folderName = KindFolderName(kind);
    if (folderName.empty()) return names;
    const std::string folder = ModuleFolderWithSeparator() + folderName;
    const std::string extension = KindExtension(kind);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // A file named only ".zelshape" is dropped here because its name would be empty;
        // "a.zelshape" (10 characters against 9) gives the name "a".
        if (file.size() <= extension.size() ||
            file.compare(file.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        const std::string name = file.substr(0, file.size() - extension.size());
        // rfind from position 0 only tests the prefix, so ".velmark-run-42" is skipped but
        // "x.velmark-run-42" is listed.
        if (name == kLatestName || name.rfind(kRunPresetPrefix, 0) == 0) continue;
        struct stat st;
        // stat follows links, so a link to a regular file counts, while folders and broken links
        // are left out.
        if (::stat((folder + '/' + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string CleanEntryName(std::string name) {
    for (char& c : name) {
        switch (c) {
            case '*': case '?': case '\\': case '/': case ':':
            case '"': case '<': case '>': case '|':
                c = '_';
                break;
            default:
                break;
        }
    }
    return name;
}

bool PrepareSavePath(std::string& name, int kind, bool asLatest) {
    if (asLatest) {
        name = kLatestName;
    } else {
        name = CleanEntryName(std::move(name));
        // The check runs on the cleaned name and is case sensitive, so "Latest" is saved as an
        // ordinary entry.
        if (name == kLatestName) {
            ShowMessage(Translate("UsePluginMsg"), Translate("Information"),
                        kMsgOK | kMsgIconInformation);
            return false;
        }
    }
    // An unknown kind is refused before KindFolder, which with an empty name would target the
    // module folder itself.
    if (KindFolderName(kind).empty()) return false;
    // The kind's folder normally exists once its list was shown; a save
    // that comes first (a run without the dialog, a fresh install) must not
    // fail for want of it.
    KindFolder(KindFolderName(kind));
    // From here `name` is the full path, so FileExists tests the very file the caller will write.
    name = BuildEntryPath(kind, name);
    if (!asLatest && FileExists(name)) {
        const int answer = ShowMessage(Translate("OverwriteMsg"), Translate("Confirm"),
                                       kMsgOK | kMsgCancel | kMsgIconQuestion);
        if (answer != kMsgOK) return false;
    }
    return true;
}

int ShowLoadError(const std::string& message, const std::string& path, const std::string& name) {
    const std::string caption = Translate("File read error");
    const int style = kMsgOK | kMsgIconExclamation;
    // A failed "latest" cannot fall back to itself, so only in that case is the extra line shown
    // and 0 returned.
    if (name != kLatestName) {
        ShowMessage(path + "\n" + message, caption, style);
        return 1;
    }
    ShowMessage(path + "\n" + message + "\n" + Translate("LoadDefaultMsg"), caption, style);
    return 0;
}

}  // namespace velmark
