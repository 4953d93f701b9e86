/*
 * Replaces the global operator new and delete so that every heap request goes through Allocate.
 * Allocate records the largest size requested while a probe is active. This state lives in two
 * process-wide atomics, so probes do not nest: constructing one resets the maximum, and destroying
 * any one stops recording.
 */
#include "tests/layout/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace velmark::test {
namespace {
std::atomic<bool> g_active{false};
std::atomic<size_t> g_largest{0};

void Note(size_t n) {
    if (!g_active.load(std::memory_order_relaxed)) return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    // The compare-exchange only ever raises the maximum. A failed exchange reloads seen, so a
    // larger request made at the same time is not lost.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
}

void* Allocate(size_t n) {
    Note(n);
    // malloc(0) may return null, so a request for zero bytes is turned into a request for one
    // byte.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

AllocationProbe::AllocationProbe() {
    g_largest = 0;
    g_active = true;
}

AllocationProbe::~AllocationProbe() { g_active = false; }

size_t AllocationProbe::LargestRequest() const { return g_largest.load(); }

}  // namespace velmark::test

void* operator new(size_t n) { return velmark::test::Allocate(n); }
void* operator new[](size_t n) { return velmark::test::Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
