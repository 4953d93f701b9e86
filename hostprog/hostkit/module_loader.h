// Loading a filter module file: its two exported entry points.
#pragma once

#include <string>

#include "host/filter_api.h"

namespace velmark::hostkit {

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(LoadedModule&& other) noexcept;
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loads the module at `path`. On failure returns false and sets *error
    // to one line naming the file and the reason (missing file, not a
    // loadable library, a missing entry point).
    bool Load(const std::string& path, std::string* error);

    bool loaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    // The module's folder (absolute), without a trailing '/'.
    std::string Folder() const;
    PluginMainProc main() const { return main_; }
    PluginResourceProc resource() const { return resource_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    PluginMainProc main_ = nullptr;
    PluginResourceProc resource_ = nullptr;
};

}  // namespace velmark::hostkit
