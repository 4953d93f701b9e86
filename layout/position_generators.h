// Points of a Line layout generated from a few numbers: evenly spaced on a
// straight segment, or round the outline of a regular polygon inscribed in
// an ellipse. The arithmetic (single precision for the segment, double
// precision for the polygon) is part of the result: the same inputs always
// give the same points.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"

namespace velmark {

// n + 1 points from (bx, by) to (ex, ey): the running position starts at the
// beginning and advances by ((ex - bx) / n, (ey - by) / n), both the step and
// each sum in single precision; each point is the position plus 0.5,
// truncated toward zero.
// Precondition: n >= 1.
std::vector<IntPoint> LinePositions(int32_t bx, int32_t by, int32_t ex, int32_t ey, int32_t n);

// The corners of a regular polygon with `vertices` corners on the ellipse of
// radii (rx, ry) round (cx, cy), clockwise from `startDegrees` (0 = top, as
// the layout's begin angle). The angle advances by 2 pi / vertices (pi
// written 3.1415926535) while it stays within one turn of the start, so the
// outline normally closes on its first corner, but ends one corner short
// when the summed steps overshoot the turn. Corners are truncated toward
// zero. With division >= 2 each edge first gets division - 1 evenly spaced
// points (running sums in double precision, rounded by adding 0.5 and
// truncating).
// Precondition: vertices >= 1, division >= 1.
std::vector<IntPoint> PolygonPositions(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t vertices,
                                       int32_t startDegrees, int32_t division);

}  // namespace velmark
