// A PictureCanvas that draws nothing and records every primitive with the
// pen and brush that were current when it was drawn, so that the geometry of
// a picture can be checked exactly without a display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "layout/picture_canvas.h"

namespace velmark::test {

struct PenState {
    Rgb colour;
    int width = 1;
    PenStyle style = PenStyle::kSolid;
    bool operator==(const PenState&) const = default;
};

struct BrushState {
    Rgb colour;
    BrushStyle style = BrushStyle::kSolid;
    bool operator==(const BrushState&) const = default;
};

enum class Primitive { kClear, kLine, kRectangle, kEllipse, kPolygon };

struct DrawCall {
    Primitive kind = Primitive::kLine;
    // Line: x1, y1, x2, y2. Rectangle/ellipse: x, y, w, h. Polygon: dx, dy.
    // Clear: none (the colour is in clearColour).
    std::vector<int> args;
    PenState pen;
    BrushState brush;
    Rgb clearColour;
    std::vector<IntPoint> polygon;  // the points as given, before the shift
};

// Compact text of a call, for failure messages.
std::string Describe(const DrawCall& call);
inline std::ostream& operator<<(std::ostream& os, const DrawCall& call) {
    return os << Describe(call);
}

class RecordingCanvas final : public PictureCanvas {
public:
    RecordingCanvas(int width, int height) : width_(width), height_(height) {}

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void Clear(Rgb colour) override;
    void SetPen(Rgb colour, int width, PenStyle style) override;
    void SetBrush(Rgb colour, BrushStyle style) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawRectangle(int x, int y, int w, int h) override;
    void DrawEllipse(int x, int y, int w, int h) override;
    void DrawPolygon(const IntPoint* points, int count, int dx, int dy) override;

    const std::vector<DrawCall>& calls() const { return calls_; }
    // The calls of one kind, in order.
    std::vector<DrawCall> Of(Primitive kind) const;
    // The lines drawn with a pen of this colour and style, in order.
    std::vector<DrawCall> LinesWith(Rgb colour, PenStyle style = PenStyle::kSolid) const;

private:
    void Add(Primitive kind, std::vector<int> args);

    int width_, height_;
    // A fresh canvas has the toolkit's defaults: a black pen and a white
    // brush.
    PenState pen_{kBlack, 1, PenStyle::kSolid};
    BrushState brush_{kWhite, BrushStyle::kSolid};
    std::vector<DrawCall> calls_;
};

}  // namespace velmark::test
