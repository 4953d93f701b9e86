// A libFuzzer entry for one harness, chosen at build time.
#include <cstddef>
#include <cstdint>

#include "fuzz/harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return velmark::fuzz::VELMARK_FUZZ_TARGET(data, size);
}
