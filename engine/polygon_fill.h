// Scanline fills of line outlines into the coverage mask, non-zero winding.
//
// Both fills share these rules:
//  - The polygon is vertices[0..n-1], implicitly closed. Each edge k runs
//    from vertex k to vertex k + 1 (vertex n is vertex 0); horizontal edges
//    never cross a sample line; an edge crosses the sample line ys when ys
//    lies between the y of its ends, both included, at the x of the start
//    vertex when ys equals its y, the x of the end vertex when ys equals
//    that y, and else at xa + (ys - ya) * (xb - xa) / (yb - ya).
//  - On each sample line the crossings are sorted by x; between two
//    neighbouring distinct x the winding number (+1 for an upward edge,
//    -1 for a downward one, summed from the left) decides: not 0 is inside.
//    A sample line with an odd number of crossings draws nothing.
//  - Rows: yMin = (int)(smallest y), yMax = (int)(largest y), truncated
//    toward zero, limited to the mask's rows 0..height - 1.
//  - Robustness: a polygon with a vertex coordinate that is not finite
//    draws nothing and returns false. Every vertex coordinate is held to
//    -2^30 .. 2^30 pixels before anything is computed, so no conversion to
//    int can leave the int range; polygons within those limits (any real
//    outline: images are far smaller) are drawn exactly as written, larger
//    ones as their held copy.
//  - Nothing is ever written outside the mask: columns 0..width - 1 of
//    rows 0..height - 1. The work is bounded by the mask's rows and the
//    polygon's edges.
//  - Every mask byte is read and written through LoadMaskByte and
//    StoreMaskByte, so the preview may read the mask while a fill runs.
//
// Preconditions: vertices points at n readable points when n > 2; mask.data
// points at height rows of rowBytes bytes each with rowBytes >= width (a
// mask with no data or no pixels draws nothing and gives false).

#pragma once

#include <atomic>
#include <cstdint>

#include "engine/line_mask.h"
#include "shape/stroke_outline.h"

namespace velmark {

// The rows a fill may draw into. By default every row; with stride > 1
// only the rows y whose band y / bandRows leaves the remainder phase when
// divided by stride, so that `stride` fills of one polygon with phases
// 0 .. stride - 1 draw it whole, each into rows no other one touches, and
// every row gets exactly the bytes a fill of all rows gives it. A fill
// whose `stop` flag is 1 at the start of one of its bands ends there.
struct FillRows {
    int32_t bandRows = 1;
    int32_t stride = 1;
    int32_t phase = 0;
    const std::atomic<uint8_t>* stop = nullptr;

    // The first row at or after y that the fill may draw into.
    int32_t FirstFrom(int32_t y) const {
        if (stride <= 1) return y;
        const int64_t band = y / bandRows;
        const int64_t ahead = ((phase - band % stride) % stride + stride) % stride;
        if (ahead == 0) return y;
        const int64_t next = (band + ahead) * bandRows;
        return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    }
    // The last row of the band that holds row y.
    int32_t BandLast(int32_t y) const {
        if (stride <= 1) return INT32_MAX;
        const int64_t last = (static_cast<int64_t>(y) / bandRows + 1) * bandRows - 1;
        return last > INT32_MAX ? INT32_MAX : static_cast<int32_t>(last);
    }
    bool Stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed) == 1; }
};

// Sets covered pixels to 255. Samples each row y at y + 0.01; a span
// (xl, xr) with xr > 0 and xl < width covers the columns (int)xl .. (int)xr,
// both included, limited to 0..width - 1.
// Returns false when nothing could be drawn: n <= 2, a non-finite
// coordinate, an empty mask, or a polygon outside the mask's rows
// (yMax < 0 or yMin >= height); true otherwise.
bool FillPolygon(const LineMask& mask, const DoublePoint* vertices, int n);
bool FillPolygon(const LineMask& mask, const DoublePoint* vertices, int n, const FillRows& rows);

// Adds coverage measured on a 16 x 16 sub-pixel grid: each row y is sampled
// at y + j * 0.0625 + 0.03125 (j = 0..15); a span (xl, xr) held to 0..width
// adds, per sample line, (int)(16 * (frac(xr) - frac(xl))) to a pixel that
// holds both ends, else 16 - (int)(16 * frac(xl)) to the first pixel, 16 to
// the pixels between and (int)(16 * frac(xr)) to the last. Every byte
// saturates at 255, so a pixel wholly inside ends at 255, and coverage of
// overlapping lines adds up to at most 255.
// Returns false when nothing could be drawn: n <= 2, a non-finite
// coordinate, an empty mask, a polygon outside the mask's rows (as above),
// or outside its columns (xEnd - xFirst <= 0 with xFirst = max(0, (int)
// smallest x) and xEnd = min(width + 1, (int) largest x + 1)); true
// otherwise.
bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* vertices, int n);
bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* vertices, int n, const FillRows& rows);

// The limit to which every vertex coordinate is held before filling.
inline constexpr double kFillCoordinateLimit = 1073741824.0;  // 2^30

}  // namespace velmark
