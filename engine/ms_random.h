// The random generator of one render: the classic C runtime sequence
// (state = state * 214013 + 2531011, value = (state >> 16) & 0x7FFF), so that
// renders are reproducible and independent of the process's own rand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmark {

class MsRandom {
public:
    explicit MsRandom(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    // 0..32767
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};

// The largest seed. A larger one would repeat the sequence of a smaller one:
// the values come from bits 16 to 30 of the state, which bit 31 never
// reaches.
inline constexpr uint32_t kLargestSeed = 0x7FFFFFFF;

// A seed written in decimal digits alone, "0" to "2147483647" (leading
// zeros allowed); nothing for anything else: an empty text, signs, spaces,
// other bases, fractions, exponents, larger values.
inline std::optional<uint32_t> ParseSeed(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > kLargestSeed) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The seed of a render: the value of VELMARK_SEED when it is set (read by
// ParseSeed), else the current time in whole seconds. A value that is not a
// seed is reported on standard error and the time is used.
uint32_t RenderSeed();

}  // namespace velmark
