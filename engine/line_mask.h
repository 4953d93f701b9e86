// The 8-bit coverage buffer the lines are rendered into.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmark {

// A view of a coverage buffer: pixel (x, y) is data[y * rowBytes + x];
// 0 = no line, 255 = fully covered; rows top to bottom.
struct LineMask {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
};

// Mask bytes are read by the preview on the GUI thread while the render
// thread writes them; every such access is a relaxed atomic byte access.
inline uint8_t LoadMaskByte(const uint8_t* p) {
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}
inline void StoreMaskByte(uint8_t* p, uint8_t v) {
    std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_relaxed);
}

}  // namespace velmark
