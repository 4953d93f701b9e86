#include "store/data_store.h"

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
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

std::string KindFolder(const std::string& folderName) {
    std::string path = ModuleFolderWithSeparator() + folderName;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) ::mkdir(path.c_str(), 0777);
    return path + '/';
}

bool IsEntryName(const std::string& name) {
    return name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string BuildEntryPath(int kind, const std::string& name) {
    const std::string folder = KindFolderName(kind);
    if (folder.empty()) return std::string();
    std::string path = ModuleFolderWithSeparator() + folder + '/' + name + KindExtension(kind);
    std::fprintf(stderr, "folder : %s, name : %s <-", path.c_str(), name.c_str());
    std::fflush(stderr);
    NoteOpenStderrLine();
    return path;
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
        if (name == kLatestName) {
            ShowMessage(Translate("UsePluginMsg"), Translate("Information"),
                        kMsgOK | kMsgIconInformation);
            return false;
        }
    }
    if (KindFolderName(kind).empty()) return false;
    // The kind's folder normally exists once its list was shown; a save
    // that comes first (a run without the dialog, a fresh install) must not
    // fail for want of it.
    KindFolder(KindFolderName(kind));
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
    if (name != kLatestName) {
        ShowMessage(path + "\n" + message, caption, style);
        return 1;
    }
    ShowMessage(path + "\n" + message + "\n" + Translate("LoadDefaultMsg"), caption, style);
    return 0;
}

}  // namespace velmark
