// The random generator of one render: the classic C runtime sequence
// (state = state * 214013 + 2531011, value = (state >> 16) & 0x7FFF), so that
// renders are reproducible and independent of the process's own rand.
#pragma once

#include <cstdint>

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

// The seed of a render: the decimal value of VELMARK_SEED when it is set,
// else the current time in whole seconds.
uint32_t RenderSeed();

}  // namespace velmark
