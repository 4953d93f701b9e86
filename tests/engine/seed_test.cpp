// Seeds: decimal digits from 0 to 2^31 - 1, nothing else; a render with a
// value that is no seed takes the clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

#include "engine/ms_random.h"

namespace velmark {
namespace {

TEST(Seed, DecimalFromZeroTo2To31Minus1) {
    struct Case {
        const char* text;
        std::optional<uint32_t> seed;
    };
    const Case cases[] = {
        {"0", 0u},          {"42", 42u},         {"007", 7u},          {"2147483647", 2147483647u},
        {"", std::nullopt}, {"abc", std::nullopt}, {"42x", std::nullopt}, {"0x2a", std::nullopt},
        {"4.2e1", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"2147483648", std::nullopt}, {"4294967338", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSeed(c.text), c.seed) << "\"" << c.text << "\"";
}

TEST(Seed, LargerSeedsWouldRepeatSmallerOnes) {
    // Why the range ends at 2^31 - 1: bit 31 of the state never reaches the
    // values drawn.
    for (const uint32_t seed : {0u, 42u, kLargestSeed}) {
        MsRandom low(seed), high(seed + 0x80000000u);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(low.Next(), high.Next()) << seed;
    }
}

TEST(Seed, RendersTakeTheVariableOrTheClock) {
    ::setenv("VELMARK_SEED", "2147483647", 1);
    EXPECT_EQ(RenderSeed(), 2147483647u);
    for (const char* junk : {"abc", "", "42x", "2147483648"}) {
        ::setenv("VELMARK_SEED", junk, 1);
        const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t seed = RenderSeed();
        EXPECT_GE(seed, before) << junk;
        EXPECT_LE(seed, static_cast<uint32_t>(std::time(nullptr))) << junk;
    }
    ::unsetenv("VELMARK_SEED");
}

}  // namespace
}  // namespace velmark
