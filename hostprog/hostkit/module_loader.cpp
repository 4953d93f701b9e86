/*
 * Opens a filter module as a shared library and keeps its handle together with the two entry
 * points it must export. Load checks that the path names a regular file, resolves it to an
 * absolute path, opens it with every symbol bound at once, and looks up PluginMain and
 * PluginResource. Only when all of these steps succeed does it replace a module it already holds,
 * so a failed Load leaves the object as it was. Moves hand the handle over and leave the source
 * empty, so only one object ever closes a given handle.
 */
#include "hostprog/hostkit/module_loader.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmark::hostkit {

LoadedModule::~LoadedModule() {
    // The module is linked to stay in memory (its GUI toolkit cannot be
    // unloaded); dlclose only drops our reference.
    if (handle_ != nullptr) dlclose(handle_);
}

// Members start at their defaults, so the assignment finds handle_ null and closes nothing before
// taking over other's state.
LoadedModule::LoadedModule(LoadedModule&& other) noexcept { *this = std::move(other); }

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    if (this != &other) {
        // This object's own module is dropped before it takes other's; the self check above keeps
        // a self-move from closing the handle it would then keep.
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        main_ = std::exchange(other.main_, nullptr);
        resource_ = std::exchange(other.resource_, nullptr);
    }
    return *this;
}

bool LoadedModule::Load(const std::string& path, std::string* error) {
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file passes the check below.
    if (::stat(path.c_str(), &st) != 0) {
        *error = path + ": cannot open the filter module: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": the filter module is not a regular file";
        return false;
    }
    // dlopen searches the library path for a name without '/'; a module
    // is always a file, so name it by its full path.
    char* resolved = realpath(path.c_str(), nullptr);
    // When realpath fails, the path is kept as given.
    const std::string full = resolved != nullptr ? resolved : path;
    free(resolved);

    // Clears any earlier error, so the dlerror below reports only this dlopen's failure.
    dlerror();
    // RTLD_NOW resolves every undefined symbol now, so a module with a missing dependency fails
    // here rather than at its first call; RTLD_LOCAL keeps its symbols out of the lookup for
    // libraries loaded later.
    void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = path + ": not a loadable filter module: " + (why != nullptr ? why : "unknown reason");
        return false;
    }
    auto mainProc = reinterpret_cast<PluginMainProc>(dlsym(handle, "PluginMain"));
    auto resourceProc = reinterpret_cast<PluginResourceProc>(dlsym(handle, "PluginResource"));
    // Both entry points are required; when both are missing, the message names only PluginMain.
    if (mainProc == nullptr || resourceProc == nullptr) {
        *error = path + ": not a filter module: it does not export " +
                 (mainProc == nullptr ? "PluginMain" : "PluginResource");
        dlclose(handle);
        return false;
    }
    // The new handle is opened before the old one is closed, so reloading the same file keeps the
    // library's reference count above zero in between.
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = handle;
    path_ = full;
    main_ = mainProc;
    resource_ = resourceProc;
    return true;
}

std::string LoadedModule::Folder() const {
    // Example: "/opt/m/f.so" gives "/opt/m", "/f.so" gives "/", and an empty path (nothing loaded)
    // gives ".".
    const size_t slash = path_.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path_.substr(0, slash);
}

}  // namespace velmark::hostkit
