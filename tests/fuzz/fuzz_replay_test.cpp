// Replays every stored fuzz input (crashes found once, kept as regressions)
// and a fresh seed corpus through the fuzz harnesses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/harnesses.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

namespace fs = std::filesystem;

// Runs each regular file directly in `folder` through `target`, expecting 0, and adds one to
// `*count` per file; a folder that does not exist is skipped without failing.
void ReplayFolder(const fs::path& folder, const fuzz::Target& target, int* count) {
    if (!fs::is_directory(folder)) return;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = test::ReadFileBytes(entry.path().string());
        // Names the file in any failure reported by the expectation below.
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++*count;
    }
}

TEST(FuzzReplay, StoredInputsAndSeedsRunCleanly) {
    test::ScopedModuleFolder seeds;
    // Seeds land in corpus/<target name> under the scoped folder, which the second replay below
    // reads.
    fuzz::WriteSeeds(seeds.path() + "/corpus");
    int count = 0;
    for (const fuzz::Target& target : fuzz::Targets()) {
        ReplayFolder(fs::path(VELMARK_SOURCE_DIR) / "tests" / "data" / "fuzz" / target.name, target, &count);
        ReplayFolder(fs::path(seeds.path()) / "corpus" / target.name, target, &count);
    }
    // Missing folders replay nothing silently, so this floor catches a run where stored inputs and
    // seeds were not found.
    EXPECT_GE(count, 7);
}

TEST(FuzzReplay, EmptyAndTinyInputs) {
    for (const fuzz::Target& target : fuzz::Targets()) {
        // Sizes 0 to 3 feed growing prefixes of the same four bytes, starting with a zero-length
        // input.
        for (size_t size = 0; size < 4; ++size) {
            const uint8_t bytes[4] = {0xFF, 0x00, 0x7F, 0x80};
            EXPECT_EQ(target.run(bytes, size), 0) << target.name << " " << size;
        }
    }
}

}  // namespace
}  // namespace velmark
