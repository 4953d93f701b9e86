// The picture that a layout paints of itself for the layout editor and the
// main dialog's thumbnail: guide cross, frame of the 0..100 % area, the
// polyline or ellipse with its start marker and direction arrow, and the
// handles of the editable points.
#include <cmath>
#include <cstdint>

#include "base/geometry.h"
#include "layout/layout_data.h"

namespace velmark {

namespace {

// Half the opening of the polyline's arrow head (30 degrees).
constexpr double kBarbHalfAngle = 0.5235987755833333;
// Step of the sampled ellipse arc, in radians.
constexpr double kArcStep = 0.05;
// The arc never gets more samples than this. Layouts from files and from
// the editor stay far below it (a sweep of 65 536 degrees needs about
// 23 000 samples); it only keeps a layout built with absurd angles from
// stalling the dialog.
constexpr long kMaxArcSamples = 1L << 20;

constexpr Rgb kGuideColour{255, 128, 64};
constexpr Rgb kFrameColour{0, 255, 255};
constexpr Rgb kBoxColour{255, 99, 71};

// Maps the editing rectangle's percentages to pixels: 0 % lies at the
// rectangle's first pixel, 100 % at its last one. The product is formed
// before the division, which truncates toward zero; it is formed in 64 bits
// so that points far outside the picture cannot overflow.
struct PercentMap {
    int32_t x, y, right, bottom;

    explicit PercentMap(const PictureRect& rect)
        : x(rect.x),
          y(rect.y),
          right(ClampTo32(int64_t{rect.x} + rect.width - 1)),
          bottom(ClampTo32(int64_t{rect.y} + rect.height - 1)) {}

    int32_t PixelX(int64_t percent) const {
        return ClampTo32(x + (int64_t{right} - x) * percent / 100);
    }
    int32_t PixelY(int64_t percent) const {
        return ClampTo32(y + (int64_t{bottom} - y) * percent / 100);
    }
    IntPoint Pixel(const IntPoint& p) const { return IntPoint{PixelX(p.x), PixelY(p.y)}; }
};

// A 5 x 5 handle square centred on the point; the caller has set the
// transparent pen.
void DrawHandle(PictureCanvas& canvas, const IntPoint& at, bool selected) {
    canvas.SetBrush(selected ? kBlue : kBlack, BrushStyle::kSolid);
    canvas.DrawRectangle(at.x - 2, at.y - 2, 5, 5);
}

// A 7 x 7 circle centred on the point.
void DrawStartMarker(PictureCanvas& canvas, int32_t px, int32_t py) {
    canvas.DrawEllipse(px - 3, py - 3, 7, 7);
}

void DrawPolylineFigure(PictureCanvas& canvas, const std::vector<IntPoint>& points,
                        int32_t selectedIndex, const PercentMap& map) {
    if (points.empty()) return;
    const bool handles = selectedIndex >= 0;
    const IntPoint first = map.Pixel(points[0]);
    canvas.SetPen(kRed, 1, PenStyle::kSolid);
    canvas.SetBrush(kWhite, BrushStyle::kTransparent);
    DrawStartMarker(canvas, first.x, first.y);

    IntPoint previous = first;
    const size_t n = points.size();
    for (size_t i = 1; i < n; ++i) {
        const IntPoint here = map.Pixel(points[i]);
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        if (i + 1 == n) {
            // Arrow head at the last point: two barbs of 10 pixels, 30
            // degrees either side of the way back to the previous point.
            const double a = std::atan2(static_cast<double>(previous.y) - here.y,
                                        static_cast<double>(previous.x) - here.x);
            for (const double d : {a - kBarbHalfAngle, a + kBarbHalfAngle}) {
                canvas.DrawLine(here.x, here.y, here.x - TruncateToInt(std::cos(d) * -10),
                                here.y - TruncateToInt(std::sin(d) * -10));
            }
        }
        canvas.DrawLine(previous.x, previous.y, here.x, here.y);
        if (handles) {
            canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
            DrawHandle(canvas, here, static_cast<size_t>(selectedIndex) == i);
        }
        previous = here;
    }
    if (handles) {
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        DrawHandle(canvas, first, selectedIndex == 0);
    }
}

void DrawCircleFigure(PictureCanvas& canvas, const std::vector<IntPoint>& points,
                      int32_t selectedIndex, const PercentMap& map) {
    // A Circle layout holds exactly centre, radii and angles; anything
    // shorter has no figure to draw.
    if (points.size() < 3) return;
    const int32_t cx = points[0].x, cy = points[0].y;
    const int32_t rx = points[1].x, ry = points[1].y;
    const int32_t b = points[2].x, m = points[2].y;

    const int64_t cx64 = cx, cy64 = cy, rx64 = rx, ry64 = ry;
    const IntPoint handles[5] = {
        map.Pixel(points[0]),
        IntPoint{map.PixelX(cx64 - rx64), map.PixelY(cy64 - ry64)},
        IntPoint{map.PixelX(cx64 + rx64), map.PixelY(cy64 - ry64)},
        IntPoint{map.PixelX(cx64 + rx64), map.PixelY(cy64 + ry64)},
        IntPoint{map.PixelX(cx64 - rx64), map.PixelY(cy64 + ry64)},
    };

    if (selectedIndex != -1) {
        // The ellipse's bounding box, corner handle 1 to corner handle 3,
        // measured like the frame (width = right - left).
        const IntPoint& a = handles[1];
        const IntPoint& c = handles[3];
        canvas.SetPen(kBoxColour, 1, PenStyle::kDot);
        canvas.DrawRectangle(a.x < c.x ? a.x : c.x, a.y < c.y ? a.y : c.y,
                             a.x < c.x ? c.x - a.x : a.x - c.x, a.y < c.y ? c.y - a.y : a.y - c.y);
    }

    const double s = (static_cast<double>(b) - 90) * kPi / 180;
    const double e = (static_cast<double>(b) - 90 + m) * kPi / 180;
    const double lo = s < e ? s : e;
    const double hi = s < e ? e : s;
    const int32_t spanX = map.right - map.x;
    const int32_t spanY = map.bottom - map.y;
    const auto pixelX = [&](double angle) {
        return map.x + (std::cos(angle) * rx + cx) * spanX / 100.0;
    };
    const auto pixelY = [&](double angle) {
        return map.y + (std::sin(angle) * ry + cy) * spanY / 100.0;
    };

    canvas.SetPen(kRed, 1, PenStyle::kSolid);
    canvas.SetBrush(kWhite, BrushStyle::kTransparent);
    double lastX = 0, lastY = 0;
    long samples = 0;
    for (double g = lo; g <= hi && samples < kMaxArcSamples; g += kArcStep, ++samples) {
        const double px = pixelX(g), py = pixelY(g);
        if (samples > 0) {
            canvas.DrawLine(TruncateToInt(lastX), TruncateToInt(lastY), TruncateToInt(px),
                            TruncateToInt(py));
        }
        lastX = px;
        lastY = py;
    }
    canvas.DrawLine(TruncateToInt(lastX), TruncateToInt(lastY), TruncateToInt(pixelX(hi)),
                    TruncateToInt(pixelY(hi)));

    // Start marker at the begin angle.
    DrawStartMarker(canvas, TruncateToInt(pixelX(s)), TruncateToInt(pixelY(s)));

    // Arrow head at the end angle, its barbs pointing back along the sweep.
    const double ex = pixelX(e), ey = pixelY(e);
    const int32_t endX = TruncateToInt(ex + 0.5), endY = TruncateToInt(ey + 0.5);
    const double degree = kPi / 180;
    const double barbs[2] = {m >= 0 ? e - 120 * degree : e - 300 * degree,
                             m >= 0 ? e - 60 * degree : e - 240 * degree};
    for (const double angle : barbs) {
        canvas.DrawLine(endX, endY, TruncateToInt(std::cos(angle) * 10 + ex + 0.5),
                        TruncateToInt(std::sin(angle) * 10 + ey + 0.5));
    }

    if (selectedIndex != -1) {
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        for (const IntPoint& h : handles) DrawHandle(canvas, h, false);
    }
}

}  // namespace

void LayoutData::Draw(PictureCanvas& canvas, int32_t selectedIndex, const PictureRect& rect) {
    const PercentMap map(rect);
    const int width = canvas.Width();
    const int height = canvas.Height();

    canvas.Clear(kWhite);
    canvas.SetBrush(kWhite, BrushStyle::kTransparent);

    // Guide cross through the middle of the editing area.
    const int32_t midX = static_cast<int32_t>((int64_t{map.x} + map.right) / 2);
    const int32_t midY = static_cast<int32_t>((int64_t{map.y} + map.bottom) / 2);
    canvas.SetPen(kGuideColour, 1, PenStyle::kSolid);
    canvas.DrawLine(0, midY, width, midY);
    canvas.DrawLine(midX, 0, midX, height);

    // Frame of the 0..100 % area.
    canvas.SetPen(kFrameColour, 1, PenStyle::kSolid);
    canvas.DrawRectangle(map.x, map.y, map.right - map.x, map.bottom - map.y);

    if (circleMode) {
        DrawCircleFigure(canvas, points, selectedIndex, map);
    } else {
        DrawPolylineFigure(canvas, points, selectedIndex, map);
    }

    // Border round the whole picture.
    canvas.SetPen(kBlack, 1, PenStyle::kSolid);
    canvas.SetBrush(kWhite, BrushStyle::kTransparent);
    canvas.DrawRectangle(0, 0, width, height);
}

}  // namespace velmark
