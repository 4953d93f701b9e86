// The drawing surface of the editor pictures. Layouts and shapes paint
// themselves through it; the GUI wraps a toolkit bitmap in it, and tests can
// record or rasterise the calls without a display.
#pragma once

#include <cstdint>

#include "base/geometry.h"

namespace velmark {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// (x, y, width, height) in bitmap pixels.
struct PictureRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

enum class PenStyle { kSolid, kDot, kTransparent };
enum class BrushStyle { kSolid, kTransparent };

// The stock colours the pictures use.
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kLightGrey{192, 192, 192};

class PictureCanvas {
public:
    virtual ~PictureCanvas() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // Fills the whole surface with a solid colour.
    virtual void Clear(Rgb colour) = 0;
    virtual void SetPen(Rgb colour, int width, PenStyle style) = 0;
    virtual void SetBrush(Rgb colour, BrushStyle style) = 0;

    // Primitives with the toolkit's conventions: a line excludes its end
    // point; a rectangle or ellipse spans (x, y) .. (x + w - 1, y + h - 1)
    // and is outlined with the pen and filled with the brush; a polygon is
    // shifted by (dx, dy) and filled with the non-zero winding rule.
    virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
    virtual void DrawRectangle(int x, int y, int w, int h) = 0;
    virtual void DrawEllipse(int x, int y, int w, int h) = 0;
    virtual void DrawPolygon(const IntPoint* points, int count, int dx, int dy) = 0;
};

}  // namespace velmark
