/*
 * Records each drawing call as a DrawCall stamped with the pen and brush current at that moment,
 * and formats recorded calls as short text for test failure messages. SetPen and SetBrush only
 * change state that later calls copy, so they must come before the draw they should affect. Of and
 * LinesWith return filtered copies of the recorded list in drawing order.
 */
#include "tests/layout/recording_canvas.h"

#include <sstream>

namespace velmark::test {

namespace {
const char* Name(Primitive kind) {
    switch (kind) {
        case Primitive::kClear: return "Clear";
        case Primitive::kLine: return "Line";
        case Primitive::kRectangle: return "Rectangle";
        case Primitive::kEllipse: return "Ellipse";
        case Primitive::kPolygon: return "Polygon";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}
const char* Name(PenStyle style) {
    switch (style) {
        case PenStyle::kSolid: return "solid";
        case PenStyle::kDot: return "dot";
        case PenStyle::kTransparent: return "transparent";
    }
    return "?";
}
std::string Text(Rgb c) {
    std::ostringstream os;
    os << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
    return os.str();
}
}  // namespace

// A clear call prints just its colour because pen and brush don't apply to it; other calls add pen
// and brush, and a polygon adds only its point count, not the points.
std::string Describe(const DrawCall& call) {
    std::ostringstream os;
    os << Name(call.kind) << '(';
    for (size_t i = 0; i < call.args.size(); ++i) os << (i ? "," : "") << call.args[i];
    os << ')';
    if (call.kind == Primitive::kClear) {
        os << ' ' << Text(call.clearColour);
        return os.str();
    }
    os << " pen " << Text(call.pen.colour) << ' ' << Name(call.pen.style) << ' ' << call.pen.width;
    os << " brush "
       << (call.brush.style == BrushStyle::kTransparent ? std::string("transparent")
                                                         : Text(call.brush.colour));
    if (call.kind == Primitive::kPolygon) os << " points " << call.polygon.size();
    return os.str();
}

// The pen and brush are copied into the call, so a later SetPen or SetBrush leaves calls already
// recorded unchanged.
void RecordingCanvas::Add(Primitive kind, std::vector<int> args) {
    DrawCall call;
    call.kind = kind;
    call.args = std::move(args);
    call.pen = pen_;
    call.brush = brush_;
    calls_.push_back(std::move(call));
}

void RecordingCanvas::Clear(Rgb colour) {
    Add(Primitive::kClear, {});
    // Add has just pushed this call, so back() is the clear being recorded.
    calls_.back().clearColour = colour;
}

void RecordingCanvas::SetPen(Rgb colour, int width, PenStyle style) {
    pen_ = PenState{colour, width, style};
}

void RecordingCanvas::SetBrush(Rgb colour, BrushStyle style) { brush_ = BrushState{colour, style}; }

void RecordingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    Add(Primitive::kLine, {x1, y1, x2, y2});
}

void RecordingCanvas::DrawRectangle(int x, int y, int w, int h) {
    Add(Primitive::kRectangle, {x, y, w, h});
}

void RecordingCanvas::DrawEllipse(int x, int y, int w, int h) {
    Add(Primitive::kEllipse, {x, y, w, h});
}

void RecordingCanvas::DrawPolygon(const IntPoint* points, int count, int dx, int dy) {
    Add(Primitive::kPolygon, {dx, dy});
    // The points are kept unshifted; the shift stays in args as dx, dy.
    calls_.back().polygon.assign(points, points + count);
}

std::vector<DrawCall> RecordingCanvas::Of(Primitive kind) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls_)
        if (c.kind == kind) out.push_back(c);
    return out;
}

// Pen width and brush are not compared, only colour and style.
std::vector<DrawCall> RecordingCanvas::LinesWith(Rgb colour, PenStyle style) const {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls_)
        if (c.kind == Primitive::kLine && c.pen.colour == colour && c.pen.style == style)
            out.push_back(c);
    return out;
}

}  // namespace velmark::test
