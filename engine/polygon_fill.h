// Scanline fills of line outlines into the coverage mask, non-zero winding.
#pragma once

#include "engine/line_mask.h"
#include "engine/stroke_outline.h"

namespace velmark {

// Sets covered pixels to 255. Samples each row y at y + 0.01; a span covers
// the columns (int)xl .. (int)xr, both included. False when nothing could be
// drawn (n <= 2, or the polygon lies outside the mask's rows).
bool FillPolygon(const LineMask& mask, const DoublePoint* vertices, int n);

// Adds coverage measured on a 16 x 16 sub-pixel grid, saturating at 255.
// False when n <= 2 or the polygon lies outside the mask.
bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* vertices, int n);

}  // namespace velmark
