// Moving image data between the host and the effect: the start-time set-up
// of the coverage mask, and the composite of the lines into the layer.
#pragma once

#include <cstdint>

#include "engine/effect_renderer.h"
#include "host/filter_api.h"

namespace velmark {

// The host's output buffer for one continue call.
struct PixelTarget {
    int32_t width = 0;         // inRect right - left
    int32_t height = 0;        // inRect bottom - top
    int32_t rowStride = 0;     // outRowBytes
    int32_t columnStride = 0;  // outColumnBytes
    int32_t planes = 0;
    int32_t alphaPlane = -1;   // inLayerPlanes when there is a transparency plane, else -1
    uint8_t colour[4] = {0, 0, 0, 0};  // foreColor
    uint8_t* data = nullptr;   // outData
};

// The host's rectangle as the renderer's image area.
inline ImageRect ImageRectOf(const VRect& r) { return ImageRect{r.top, r.left, r.bottom, r.right}; }

// The renderer's report to the host when no dialog drives the render: when
// the host offers processEvent, progressProc(done, total) for a position past
// the first, then abortProc. True when the host asks to stop.
bool HostRenderProgress(int32_t done, int32_t total);

// Start selector: takes the filter rectangle, asks the host for the
// selection mask of it and allocates the renderer's cleared coverage mask.
// Returns 0; the host's own error when its advanceState fails (the
// selection was not delivered; nothing is allocated); memFullErr when the
// mask cannot be allocated (then no mask exists); or filterBadParameters
// when the host's record cannot be used.
int16_t PrepareHostImage(FilterRecord& record, EffectRenderer& renderer);

// Continue selector: composites the foreground colour through the coverage
// mask, clipped by the selection delivered at start, into the host's output
// buffer row by row with progress and the abort test. Writes the result
// (0, userCanceledErr on abort, filterBadParameters for an unusable buffer)
// and returns it. On success the rectangles are cleared (no more data).
// Rows may be composited on several threads (renderer.ThreadCount());
// progressProc and abortProc are called on the calling thread only, once
// per row in row order, and an abort at row y leaves every earlier row
// written and the others as they were. The other threads are joined
// before it returns.
int16_t WriteImage(FilterRecord& record, const EffectRenderer& renderer);

// Paints one pixel with coverage c (clamped to 0..255): straight-alpha
// source-over of the target colour at opacity c. Planes beyond the four
// colour bytes that are not the transparency plane keep their value.
void CompositePixel(int32_t x, int32_t y, int32_t c, const PixelTarget& target);

// Asks the host's colour picker for a new foreground colour; true when the
// colour changed (then foreColor holds it and the host was told).
bool ChooseForegroundColour(FilterRecord& record);

// The host's colour services space for an image mode.
int16_t ColourSpaceForMode(int16_t imageMode);

}  // namespace velmark
