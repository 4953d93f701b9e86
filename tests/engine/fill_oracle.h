// Reference fills for the tests and benchmarks: the scanline fills written
// out literally, slow and plain, to check the engine's fills against byte for
// byte.
#pragma once

#include "engine/line_mask.h"
#include "shape/stroke_outline.h"

namespace velmark::oracle {

// Same contract as velmark::FillPolygon (engine/polygon_fill.h), including
// its robustness rules: a non-finite coordinate draws nothing and gives
// false; every coordinate is first held to -2^30 .. 2^30; an empty mask or a
// polygon outside the mask's rows (yMax < 0 or yMin >= height) gives false.
bool FillPolygon(const LineMask& mask, const DoublePoint* vertices, int n);

// Same contract as velmark::FillPolygonAntialiased, with the same rules.
bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* vertices, int n);

}  // namespace velmark::oracle
