/*
 * Turns a --color argument into the four bytes of a FilterColor and converts colours between RGB
 * and an image mode's bytes. ParseColour checks only the syntax. ResolveColour then either
 * converts the RGB form with RgbToMode or copies the raw bytes, after checking that there are
 * enough raw values for the mode's colour planes. ModeToRgb is the inverse conversion, used to
 * show a mode's colour.
 */
#include "hostprog/colour.h"

#include <algorithm>
#include <cstring>

namespace velmark::hostprog {

namespace {

// Returns -1 for any other character, so a sign, a space or a letter beyond f rejects the whole
// value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<ColourArgument> ParseColour(const std::string& text) {
    ColourArgument arg;
    // Example: "#FF8000" yields rgb 255, 128, 0.
    if (text.size() == 7 && text[0] == '#') {
        for (int i = 0; i < 3; ++i) {
            const int hi = HexDigit(text[1 + 2 * i]), lo = HexDigit(text[2 + 2 * i]);
            if (hi < 0 || lo < 0) return std::nullopt;
            arg.rgb[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        return arg;
    }
    // A search for "raw:" that may only start at position 0 is a prefix test.
    if (text.rfind("raw:", 0) != 0) return std::nullopt;
    arg.raw = true;
    const std::string list = text.substr(4);
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string field = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A trailing comma, or "raw:" with nothing after it, gives an empty field and is rejected.
        // Allowing at most three digits keeps stoi from overflowing.
        if (field.empty() || field.size() > 3 || !std::all_of(field.begin(), field.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return std::nullopt;
        const int v = std::stoi(field);
        if (v > 255) return std::nullopt;
        arg.bytes.push_back(static_cast<uint8_t>(v));
        // A fifth value is rejected.
        if (arg.bytes.size() > 4) return std::nullopt;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return arg;
}

void RgbToMode(int16_t imageMode, const uint8_t rgb[3], FilterColor out) {
    std::memset(out, 0, 4);
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    if (imageMode == plugInModeGrayScale) {
        // Adding 500 rounds to the nearest value: pure red gives (76245 + 500) / 1000 = 76.
        out[0] = static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
    } else if (imageMode == plugInModeCMYKColor) {
        const int k = 255 - std::max({r, g, b});
        // K = 255 (black) would divide by zero, so C, M and Y stay 0. Example: RGB 255, 128, 0
        // gives K 0, C 0, M 127, Y 255.
        if (k < 255) {
            out[0] = static_cast<uint8_t>((255 - r - k) * 255 / (255 - k));
            out[1] = static_cast<uint8_t>((255 - g - k) * 255 / (255 - k));
            out[2] = static_cast<uint8_t>((255 - b - k) * 255 / (255 - k));
        }
        out[3] = static_cast<uint8_t>(k);
    } else {
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
    }
}

void ModeToRgb(int16_t imageMode, const FilterColor in, uint8_t rgb[3]) {
    if (imageMode == plugInModeGrayScale) {
        rgb[0] = rgb[1] = rgb[2] = in[0];
    } else if (imageMode == plugInModeCMYKColor) {
        // Example: C 0, M 127, Y 255, K 0 gives back 255, 128, 0.
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((255 - in[i]) * (255 - in[3]) / 255);
    } else {
        rgb[0] = in[0];
        rgb[1] = in[1];
        rgb[2] = in[2];
    }
}

std::optional<std::string> ResolveColour(const ColourArgument& arg, int16_t imageMode, int colourPlanes,
                                         FilterColor out) {
    std::memset(out, 0, 4);
    if (!arg.raw) {
        RgbToMode(imageMode, arg.rgb, out);
        return std::nullopt;
    }
    // Capped at 4 because a FilterColor holds four bytes. Raw values beyond the needed count are
    // copied too; the parser limits them to four.
    const size_t needed = static_cast<size_t>(std::min(colourPlanes, 4));
    if (arg.bytes.size() < needed) {
        return "--color raw: gives " + std::to_string(arg.bytes.size()) + " value" +
               (arg.bytes.size() == 1 ? "" : "s") + "; this picture's mode needs " + std::to_string(needed);
    }
    std::copy(arg.bytes.begin(), arg.bytes.end(), out);
    return std::nullopt;
}

}  // namespace velmark::hostprog
