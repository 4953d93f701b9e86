#include "store/dialog_geometry.h"

#include <sys/stat.h>

#include <cstdlib>

#include "store/entry_file.h"

namespace velmark {

namespace {
void MakeFolder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) ::mkdir(path.c_str(), 0777);
}

// Makes every missing folder of an absolute path, from the root down.
void MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        MakeFolder(path.substr(0, slash));
    MakeFolder(path);
}
}  // namespace

std::string UserConfigFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
        // A configuration folder that does not exist yet is made, as the
        // home folder's is.
        MakeFolders(base);
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
        MakeFolder(base);
    }
    if (!base.empty() && base.back() == '/') base.pop_back();
    const std::string folder = base + "/Tervanko";
    MakeFolder(folder);
    return folder + "/";
}

std::string DialogGeometryFile() { return UserConfigFolder() + "rarur.dat"; }

bool ReadDialogGeometry(const std::string& path, DialogGeometry* geometry) {
    EntryReader in;
    if (!in.Open(path)) return false;
    const uint16_t version = in.U16();
    if (!in.ok() || version < 2000) return false;
    // A file that ends early gives zeros for what is missing.
    geometry->x = in.I32();
    geometry->y = in.I32();
    geometry->width = in.I32();
    geometry->height = in.I32();
    return true;
}

bool WriteDialogGeometry(const std::string& path, const DialogGeometry& geometry) {
    EntryWriter out;
    if (!out.Open(path)) return false;
    out.U16(2000);
    const bool maximised = geometry.Maximised();
    out.I32(maximised ? 0 : geometry.x);
    out.I32(maximised ? 0 : geometry.y);
    out.I32(maximised ? 0 : geometry.width);
    out.I32(maximised ? 0 : geometry.height);
    return out.Commit();
}

}  // namespace velmark
