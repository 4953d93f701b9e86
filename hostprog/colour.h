// Foreground colours for velmark-host: the --color argument and the
// conversions between RGB and an image mode's own bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/filter_api.h"

namespace velmark::hostprog {

// A parsed --color value: "#RRGGBB" or "raw:B0[,B1[,B2[,B3]]]".
struct ColourArgument {
    bool raw = false;
    uint8_t rgb[3] = {0, 0, 0};   // for "#RRGGBB"
    std::vector<uint8_t> bytes;   // for "raw:", 1 to 4 values
};

// Nothing when the text is neither form (the caller reports a usage error).
std::optional<ColourArgument> ParseColour(const std::string& text);

// The RGB colour in a mode's bytes: grey = luminance (0.299 R + 0.587 G +
// 0.114 B, rounded); CMYK = the plain conversion without a profile (K = 255 -
// max(R, G, B), C = (255 - R - K) * 255 / (255 - K), ...; 255 = full ink);
// RGB and every other mode: R, G, B.
void RgbToMode(int16_t imageMode, const uint8_t rgb[3], FilterColor out);
// The reverse, for showing a mode's colour to the user.
void ModeToRgb(int16_t imageMode, const FilterColor in, uint8_t rgb[3]);

// The foreground colour for an image mode with `colourPlanes` planes, or an
// error text naming the value (for example too few raw values).
std::optional<std::string> ResolveColour(const ColourArgument& arg, int16_t imageMode, int colourPlanes,
                                         FilterColor out);

}  // namespace velmark::hostprog
