// The built module file: exactly two exported symbols, both callable after a
// dlopen, and the folder it records for itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "host/filter_api.h"

namespace {

const std::string kModule = VELMARK_BIN_DIR "/velmark.8bf";

// The defined symbols of the module's dynamic symbol table.
std::set<std::string> ExportedSymbols() {
    std::set<std::string> names;
    FILE* nm = ::popen(("nm -D --defined-only \"" + kModule + "\"").c_str(), "r");
    if (nm == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    ::pclose(nm);
    return names;
}

TEST(ModuleFile, ExportsPluginMainAndPluginResourceOnly) {
    ASSERT_TRUE(std::filesystem::exists(kModule));
    EXPECT_EQ(ExportedSymbols(), (std::set<std::string>{"PluginMain", "PluginResource"}));
}

TEST(ModuleFile, LoadsAndAnswersThroughItsExports) {
    void* module = ::dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto resource = reinterpret_cast<PluginResourceProc>(::dlsym(module, "PluginResource"));
    auto main = reinterpret_cast<PluginMainProc>(::dlsym(module, "PluginMain"));
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(main, nullptr);
    unsigned int size = 0;
    const unsigned char* pipl = resource(resourceTypePIPL, resourceIdFilter, &size);
    ASSERT_NE(pipl, nullptr);
    EXPECT_EQ(size, 338u);
    EXPECT_EQ(resource(resourceTypeAETE, 1, &size), nullptr);
    // An unknown selector is refused without touching anything else.
    int16_t result = 0;
    main(42, nullptr, nullptr, &result);
    EXPECT_EQ(result, filterBadParameters);
    // The module stays loaded for the process (the toolkit cannot be loaded
    // twice), so closing it is harmless.
    ::dlclose(module);
}

}  // namespace
