#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/polygon_fill.h"
#include "fuzz/harnesses.h"
#include "fuzz/input_bytes.h"
#include "tests/engine/fill_oracle.h"

namespace velmark::fuzz {

namespace {

constexpr int kGuard = 64;  // guard bytes before and after the mask

// One coordinate along an axis of `size` pixels. Most lie on or a hair
// away from the places where the fills decide something (whole pixels,
// sixteenths of a pixel, the sample lines), where a fast fill that cuts a
// corner would show it; some anywhere, far outside, or not finite.
double Coordinate(InputBytes& in, int size) {
    const uint8_t kind = in.U8() % 8;
    const double sixteenths = in.Int(-32, 16 * size + 32) / 16.0;
    switch (kind) {
        case 0: return in.Int(-2, size + 2);
        case 1: return sixteenths;
        case 2: return sixteenths + 0.03125;  // a sample line of the antialiased fill
        case 3: return sixteenths + (in.Int(-64, 64) * 1e-9);
        case 4: return sixteenths + (in.Int(-64, 64) * 1e-15);
        case 5: return in.Int(-1000000, 1000000) * (size / 250000.0);
        case 6: return std::ldexp(static_cast<double>(in.Int(-1000, 1000)), in.Int(0, 40));
        default: return in.Raw();
    }
}

}  // namespace

// The bytes as a mask (its size, row padding and what it already holds)
// and a few polygons, filled by the engine and by the literal reference
// fills onto two copies: plain or antialiased, over all rows or band by
// band in phases. Aborts when the two differ in any byte, guards and row
// padding included, or in their results.
int Fill(const uint8_t* data, size_t size) {
    InputBytes in(data, size);
    const int width = in.Int(1, 80), height = in.Int(1, 60);
    const int rowBytes = width + in.Int(0, 5);
    const size_t bytes = static_cast<size_t>(rowBytes) * height + 2 * kGuard;
    std::vector<uint8_t> engine(bytes, 0xA5);
    const uint8_t pattern = in.U8();
    for (size_t i = kGuard; i < bytes - kGuard; ++i) {
        const size_t k = i - kGuard;
        engine[i] = pattern < 128 ? 0 : static_cast<uint8_t>((k * 2654435761u >> 13) & (pattern < 192 ? 0xFF : 0x80));
    }
    std::vector<uint8_t> reference = engine;
    const LineMask engineMask{engine.data() + kGuard, width, height, rowBytes};
    const LineMask referenceMask{reference.data() + kGuard, width, height, rowBytes};

    const bool antialiased = (in.U8() & 1) != 0;
    FillRows rows;
    const bool banded = (in.U8() % 3) == 0;
    if (banded) {
        rows.bandRows = 1 + in.U8() % 9;
        rows.stride = 2 + in.U8() % 3;
    }
    const int polygons = 1 + in.U8() % 3;
    for (int p = 0; p < polygons; ++p) {
        std::vector<DoublePoint> v(static_cast<size_t>(3 + in.U8() % 22));
        if (in.U8() % 4 == 0) {
            // A thin strip: two parallel sides a whole number of sixteenths
            // apart, give or take a hair.
            const double x = Coordinate(in, width), y = Coordinate(in, height), h = Coordinate(in, height);
            const double slant = in.Int(-4096, 4096) / 1024.0;
            const double across = in.Int(1, 40) / 16.0 + in.Int(-64, 64) * 1e-9;
            v = {{x, y}, {x + slant, y + h}, {x + slant + across, y + h}, {x + across, y}};
        } else {
            for (DoublePoint& q : v) q = {Coordinate(in, width), Coordinate(in, height)};
        }
        const int n = static_cast<int>(v.size());
        const bool expected = antialiased ? oracle::FillPolygonAntialiased(referenceMask, v.data(), n)
                                          : oracle::FillPolygon(referenceMask, v.data(), n);
        bool result = false;
        for (int phase = 0; phase < (banded ? rows.stride : 1); ++phase) {
            rows.phase = phase;
            const bool part = antialiased ? FillPolygonAntialiased(engineMask, v.data(), n, rows)
                                          : FillPolygon(engineMask, v.data(), n, rows);
            if (phase > 0 && part != result) std::abort();  // the phases disagree about the polygon
            result = part;
        }
        if (result != expected) std::abort();   // the results differ
        if (engine != reference) std::abort();  // a byte differs
    }
    return 0;
}

}  // namespace velmark::fuzz
