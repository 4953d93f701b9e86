// Painting a module's pixel map with cairo: the host's side of displayPixels.
#pragma once

#include <cstdint>

#include "host/filter_api.h"

namespace velmark::hostkit {

// Paints `srcRect` of the pixel map (in the map's bounds coordinates) onto
// the cairo context `cairoContext` (a cairo_t*) with its top-left corner at
// (dstCol, dstRow). Converts the image mode's planes to RGB (grey, RGB, CMYK,
// HSL, HSB; any other mode shows its first plane as grey) and uses the first
// simple transparency mask, when the map has one, as the alpha.
// 0 on success; filterBadParameters for a missing context or a map or
// rectangle that does not describe readable pixels (nothing is painted).
int16_t PaintPixelMap(const DisplayPixelMap* source, const VRect* srcRect, int32_t dstRow,
                      int32_t dstCol, void* cairoContext);

// The RGB of one pixel's planes in an image mode (what PaintPixelMap shows).
void PlanesToRgb(int32_t imageMode, const uint8_t* planes, int32_t planeStep, uint8_t rgb[3]);

}  // namespace velmark::hostkit
