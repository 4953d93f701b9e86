// The benchmark scene "B4 focus lines": a B4 page at 600 dpi (6071 x 8598)
// with antialiased focus lines drawn inwards from the default full ellipse.
#pragma once

#include <vector>

#include "engine/effect_renderer.h"
#include "shape/stroke_outline.h"

namespace velmark::bench {

inline constexpr int kB4Width = 6071;
inline constexpr int kB4Height = 8598;

// Binds the renderer to the page with a cleared mask and sets the scene's
// parameters and its fixed seed (VELMARK_SEED = 1234). False, after saying
// so on standard error, when the mask cannot be allocated.
bool SetUpB4Scene(EffectRenderer& renderer);

// One line of the scene as the renderer builds it.
struct SceneLine {
    double lengthPercent;              // the shape's length for this line
    double thickness;                  // pen thickness in pixels
    std::vector<DoublePoint> outline;  // closed outline in image pixels
};

// The scene's lines as the renderer's walk places them (seeded as Render
// is), each outline built and mapped into the image as Render does.
std::vector<SceneLine> CollectB4Lines(EffectRenderer& renderer);

// One line: the shares of empty, full and partial coverage bytes.
void PrintCoverage(const char* what, const uint8_t* data, size_t size);

// Builds the outline of every line again, as the renderer does per line
// (the timed share of the outline builder); returns the vertex total.
long BuildB4Outlines(const EffectRenderer& renderer, const std::vector<SceneLine>& lines,
                     std::vector<DoublePoint>& scratch);

}  // namespace velmark::bench
