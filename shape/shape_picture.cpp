// The picture that a shape paints of itself for the shape editor and the
// main dialog's thumbnail: a light grey preview of the stroke, guides, the
// baseline, the frame of the editing area, the profile (with its control
// polygon for a curve) and the handles of the points.
#include <cstdint>
#include <vector>

#include "shape/stroke_outline.h"
#include "shape/shape_data.h"

namespace velmark {

namespace {

constexpr Rgb kGuideColour{255, 128, 64};
constexpr Rgb kBaselineColour{165, 42, 42};
constexpr Rgb kFrameColour{0, 255, 255};
constexpr Rgb kControlColour{255, 99, 71};

// Lines through consecutive points with the current pen.
void DrawPolyline(PictureCanvas& canvas, const std::vector<IntPoint>& pts) {
    for (size_t i = 1; i < pts.size(); ++i) {
        canvas.DrawLine(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
    }
}

}  // namespace

void ShapeData::Draw(PictureCanvas& canvas, int32_t selectedIndex, const PictureRect& rect) {
    const int width = canvas.Width();
    const int height = canvas.Height();
    // rect.y is the baseline (shape y = 0); rect.height is the half height:
    // y = 100 % lies height - 1 pixels below the baseline.
    const int64_t x = rect.x, y = rect.y;
    const int64_t spanX = int64_t{rect.width} - 1;
    const int64_t spanY = int64_t{rect.height} - 1;
    const int32_t right = ClampTo32(x + spanX);

    canvas.Clear(kWhite);
    canvas.SetBrush(kWhite, BrushStyle::kTransparent);

    // Points that fall on the pixel column of the previously kept point add
    // nothing to the picture and are left out, also from the stroke preview.
    // keptIndex remembers which point of the list each kept one is, so that
    // the handles mark the points the caller means.
    const auto toPixel = [&](const IntPoint& p) {
        return IntPoint{ClampTo32(x + spanX * p.x / 100), ClampTo32(y + spanY * p.y / 100)};
    };
    std::vector<IntPoint> keptPercent;
    std::vector<IntPoint> keptPixels;
    std::vector<size_t> keptIndex;
    keptPercent.reserve(points.size());
    keptPixels.reserve(points.size());
    keptIndex.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const IntPoint pixel = toPixel(points[i]);
        if (!keptPixels.empty() && keptPixels.back().x == pixel.x) continue;
        keptPercent.push_back(points[i]);
        keptPixels.push_back(pixel);
        keptIndex.push_back(i);
    }

    // Stroke preview: the outline the renderer would fill for a line as long
    // as the editing area, a tenth of the picture's height thick.
    std::vector<IntPoint> outline;
    if (BuildStrokeOutline(*this, keptPercent, rect.width, rect.height, height / 10.0, outline) > 0) {
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        canvas.SetBrush(kLightGrey, BrushStyle::kSolid);
        canvas.DrawPolygon(outline.data(), static_cast<int>(outline.size()), rect.x, rect.y);
        // The frame below is an outline only: it must not paint over the
        // preview.
        canvas.SetBrush(kWhite, BrushStyle::kTransparent);
    }

    // Guides at half the height above and below the baseline, and through
    // the middle of the length.
    const int32_t halfGuide = ClampTo32(spanY / 2);
    const int32_t above = ClampTo32(y - halfGuide);
    const int32_t below = ClampTo32(y + halfGuide);
    const int32_t midX = ClampTo32((x + right) / 2);
    canvas.SetPen(kGuideColour, 1, PenStyle::kSolid);
    canvas.DrawLine(0, above, width, above);
    canvas.DrawLine(0, below, width, below);
    canvas.DrawLine(midX, 0, midX, height);

    // Baseline.
    canvas.SetPen(kBaselineColour, 1, PenStyle::kSolid);
    canvas.DrawLine(rect.x, rect.y, right, rect.y);

    // Frame of the editing area, 100 % above to 100 % below the baseline.
    canvas.SetPen(kFrameColour, 1, PenStyle::kSolid);
    canvas.DrawRectangle(rect.x, ClampTo32(y - spanY), ClampTo32(right - x), ClampTo32(2 * spanY));

    // The profile.
    if (curve) {
        canvas.SetPen(kControlColour, 1, PenStyle::kDot);
        DrawPolyline(canvas, keptPixels);
        std::vector<IntPoint> samples;
        SampleCurve(keptPixels, samples);
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        DrawPolyline(canvas, samples);
    } else {
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        DrawPolyline(canvas, keptPixels);
    }

    // Handles of the kept points; the selected point's is blue. A selected
    // point that was left out (it shares its column with the point before
    // it, as while it is dragged onto that point's x) still gets its blue
    // handle at its own place, on top, so the user sees what is selected.
    if (selectedIndex != -1) {
        const bool inList = selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < points.size();
        const size_t selected = inList ? static_cast<size_t>(selectedIndex) : points.size();
        bool selectedShown = false;
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        for (size_t i = 0; i < keptPixels.size(); ++i) {
            const bool isSelected = keptIndex[i] == selected;
            selectedShown = selectedShown || isSelected;
            canvas.SetBrush(isSelected ? kBlue : kBlack, BrushStyle::kSolid);
            canvas.DrawRectangle(keptPixels[i].x - 2, keptPixels[i].y - 2, 5, 5);
        }
        if (inList && !selectedShown) {
            const IntPoint pixel = toPixel(points[selected]);
            canvas.SetBrush(kBlue, BrushStyle::kSolid);
            canvas.DrawRectangle(pixel.x - 2, pixel.y - 2, 5, 5);
        }
    }

    // Border round the whole picture.
    canvas.SetPen(kBlack, 1, PenStyle::kSolid);
    canvas.SetBrush(kWhite, BrushStyle::kTransparent);
    canvas.DrawRectangle(0, 0, width, height);
}

}  // namespace velmark
