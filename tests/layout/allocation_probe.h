// Measures the largest single heap allocation made while a probe is active.
// The test program that links allocation_probe.cpp routes every operator new
// through it.
#pragma once

#include <cstddef>

namespace velmark::test {

class AllocationProbe {
public:
    AllocationProbe();   // starts measuring
    ~AllocationProbe();  // stops
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;
    // The largest single request since the probe started, in bytes.
    size_t LargestRequest() const;
};

}  // namespace velmark::test
