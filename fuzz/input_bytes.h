// Values taken from the front of a fuzz input, for the harnesses that build
// their scene from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmark::fuzz {

// Takes values from the front of the input; zeros once it is used up.
class InputBytes {
public:
    InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    // lo .. hi (hi - lo below 2^24), from three bytes.
    int32_t Int(int32_t lo, int32_t hi) {
        const uint32_t v = U8() | (U8() << 8) | (U8() << 16);
        return lo + static_cast<int32_t>(v % static_cast<uint32_t>(hi - lo + 1));
    }
    // Any double, not-a-number and infinities included, from eight bytes.
    double Raw() {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(U8()) << (8 * k);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    bool More() const { return pos_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace velmark::fuzz
