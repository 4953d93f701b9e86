// The shape editor picture, checked primitive by primitive on a recording
// canvas: stroke preview, guides, baseline, frame, profile, handles, and the
// thinning of points that share a pixel column.
#include <gtest/gtest.h>

#include <algorithm>

#include "shape/stroke_outline.h"
#include "shape/shape_data.h"
#include "tests/layout/recording_canvas.h"

namespace velmark {
namespace {

using test::BrushState;
using test::DrawCall;
using test::PenState;
using test::Primitive;
using test::RecordingCanvas;

constexpr Rgb kGuide{255, 128, 64};
constexpr Rgb kBaseline{165, 42, 42};
constexpr Rgb kFrame{0, 255, 255};
constexpr Rgb kControl{255, 99, 71};
const PenState kNoPen{kBlack, 1, PenStyle::kTransparent};
const BrushState kNoBrush{kWhite, BrushStyle::kTransparent};

// Bitmap 220 x 100; editing area x = 10, baseline y = 50, length 201
// pixels (right = 210), half height 41 (100 % = 40 pixels off the baseline).
constexpr int kWidth = 220, kHeight = 100;
constexpr PictureRect kRect{10, 50, 201, 41};

std::vector<std::vector<int>> Args(const std::vector<DrawCall>& calls) {
    std::vector<std::vector<int>> out;
    for (const DrawCall& c : calls) out.push_back(c.args);
    return out;
}

std::vector<DrawCall> Handles(const RecordingCanvas& canvas) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : canvas.Of(Primitive::kRectangle))
        if (c.args[2] == 5 && c.args[3] == 5) out.push_back(c);
    return out;
}

// The outline the preview must show: built from the given percent points
// for a line as long as the editing area, thickness = bitmap height / 10.
std::vector<IntPoint> ExpectedOutline(const ShapeData& shape, const std::vector<IntPoint>& kept) {
    ShapeData copy = shape;
    std::vector<IntPoint> out;
    BuildStrokeOutline(copy, kept, kRect.width, kRect.height, kHeight / 10.0, out);
    return out;
}

TEST(ShapePicture, DefaultShapeLayersInOrder) {
    ShapeData shape;
    RecordingCanvas canvas(kWidth, kHeight);
    shape.Draw(canvas, -1, kRect);
    const std::vector<DrawCall>& calls = canvas.calls();
    ASSERT_EQ(calls.size(), 9u);

    EXPECT_EQ(calls[0].kind, Primitive::kClear);
    EXPECT_EQ(calls[0].clearColour, kWhite);

    // Stroke preview first, so everything else is drawn over it.
    ASSERT_EQ(calls[1].kind, Primitive::kPolygon);
    EXPECT_EQ(calls[1].args, (std::vector<int>{10, 50}));
    EXPECT_EQ(calls[1].pen, kNoPen);
    EXPECT_EQ(calls[1].brush, (BrushState{kLightGrey, BrushStyle::kSolid}));
    EXPECT_EQ(calls[1].polygon, ExpectedOutline(shape, shape.points));
    // Pen 10 pixels thick along the baseline, round start cap: within
    // -5..5 across, -5..201 along.
    for (const IntPoint& p : calls[1].polygon) {
        EXPECT_GE(p.y, -5);
        EXPECT_LE(p.y, 5);
        EXPECT_GE(p.x, -5);
        EXPECT_LE(p.x, 201);
    }

    const std::vector<std::vector<int>> lines = {
        {0, 30, 220, 30}, {0, 70, 220, 70}, {110, 0, 110, 100},  // guides
        {10, 50, 210, 50},                                        // baseline
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[2 + i].args, lines[i]);
        EXPECT_EQ(calls[2 + i].pen, (PenState{kGuide, 1, PenStyle::kSolid}));
    }
    EXPECT_EQ(calls[5].args, lines[3]);
    EXPECT_EQ(calls[5].pen, (PenState{kBaseline, 1, PenStyle::kSolid}));

    // The frame is an outline: it must not paint over the preview.
    EXPECT_EQ(calls[6].kind, Primitive::kRectangle);
    EXPECT_EQ(calls[6].args, (std::vector<int>{10, 10, 200, 80}));
    EXPECT_EQ(calls[6].pen, (PenState{kFrame, 1, PenStyle::kSolid}));
    EXPECT_EQ(calls[6].brush, kNoBrush);

    EXPECT_EQ(calls[7].args, (std::vector<int>{10, 50, 210, 50}));
    EXPECT_EQ(calls[7].pen, (PenState{kRed, 1, PenStyle::kSolid}));
    // calls[8]: nothing else but the border.
    EXPECT_EQ(calls[8].kind, Primitive::kRectangle);
    EXPECT_EQ(calls[8].args, (std::vector<int>{0, 0, 220, 100}));
    EXPECT_EQ(calls[8].pen, (PenState{kBlack, 1, PenStyle::kSolid}));
    EXPECT_EQ(calls[8].brush, kNoBrush);
}

TEST(ShapePicture, HandlesForEveryKeptPoint) {
    struct Case {
        int selected;
        int blue;  // index of the highlighted handle, -1 for none
        size_t count;
    } cases[] = {{-1, -1, 0}, {0, 0, 3}, {2, 2, 3}, {7, -1, 3}, {-3, -1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected));
        ShapeData shape;
        shape.points = {{0, 0}, {50, 100}, {100, -50}};
        RecordingCanvas canvas(kWidth, kHeight);
        shape.Draw(canvas, c.selected, kRect);
        const std::vector<DrawCall> handles = Handles(canvas);
        ASSERT_EQ(handles.size(), c.count);
        const std::vector<std::vector<int>> at = {{8, 48, 5, 5}, {108, 88, 5, 5}, {208, 28, 5, 5}};
        for (size_t i = 0; i < handles.size(); ++i) {
            EXPECT_EQ(handles[i].args, at[i]);
            EXPECT_EQ(handles[i].pen, kNoPen);
            EXPECT_EQ(handles[i].brush.colour, static_cast<int>(i) == c.blue ? kBlue : kBlack);
            EXPECT_EQ(handles[i].brush.style, BrushStyle::kSolid);
        }
    }
}

TEST(ShapePicture, PointsOnTheSamePixelColumnAreThinned) {
    // Length 11 pixels: 50 % and 55 % both land on pixel column 5.
    constexpr PictureRect rect{10, 50, 11, 41};
    ShapeData shape;
    shape.points = {{0, 0}, {50, 30}, {55, -30}, {100, 0}};
    RecordingCanvas canvas(40, 100);
    shape.Draw(canvas, 0, rect);

    EXPECT_EQ(Args(canvas.LinesWith(kRed)),
              (std::vector<std::vector<int>>{{10, 50, 15, 62}, {15, 62, 20, 50}}));
    EXPECT_EQ(Args(Handles(canvas)),
              (std::vector<std::vector<int>>{{8, 48, 5, 5}, {13, 60, 5, 5}, {18, 48, 5, 5}}));

    // The stroke preview gets the thinned list, in percent.
    const std::vector<IntPoint> kept = {{0, 0}, {50, 30}, {100, 0}};
    const std::vector<DrawCall> polygons = canvas.Of(Primitive::kPolygon);
    ASSERT_EQ(polygons.size(), 1u);
    ShapeData copy = shape;
    std::vector<IntPoint> want;
    BuildStrokeOutline(copy, kept, rect.width, rect.height, 100 / 10.0, want);
    EXPECT_EQ(polygons[0].polygon, want);
    std::vector<IntPoint> unthinned;
    copy = shape;
    BuildStrokeOutline(copy, shape.points, rect.width, rect.height, 100 / 10.0, unthinned);
    EXPECT_NE(polygons[0].polygon, unthinned) << "the case must tell thinned from unthinned";
}

TEST(ShapePicture, TheSelectedPointIsMarkedAlsoWhenThinnedOut) {
    // As above: the point at 55 % shares pixel column 15 with the one at
    // 50 % and is left out of the picture. Handles keep pointing at the
    // point the index names; a left-out selected point gets its blue handle
    // at its own place, drawn last.
    constexpr PictureRect rect{10, 50, 11, 41};
    const std::vector<int> kept0{8, 48, 5, 5}, kept1{13, 60, 5, 5}, kept3{18, 48, 5, 5};
    const std::vector<int> leftOut{13, 36, 5, 5};
    struct Case {
        int selected;
        std::vector<std::vector<int>> black, blue;
    } cases[] = {
        {0, {kept1, kept3}, {kept0}},
        {1, {kept0, kept3}, {kept1}},
        {2, {kept0, kept1, kept3}, {leftOut}},
        {3, {kept0, kept1}, {kept3}},
        {4, {kept0, kept1, kept3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected));
        ShapeData shape;
        shape.points = {{0, 0}, {50, 30}, {55, -30}, {100, 0}};
        RecordingCanvas canvas(40, 100);
        shape.Draw(canvas, c.selected, rect);
        std::vector<std::vector<int>> black, blue;
        for (const DrawCall& h : Handles(canvas)) (h.brush.colour == kBlue ? blue : black).push_back(h.args);
        EXPECT_EQ(black, c.black);
        EXPECT_EQ(blue, c.blue);
        if (c.blue == std::vector<std::vector<int>>{leftOut}) {
            EXPECT_EQ(Handles(canvas).back().args, leftOut) << "the left-out selected handle is on top";
        }
    }
}

TEST(ShapePicture, CurveShowsControlPolygonThenSampledCurve) {
    ShapeData shape;
    shape.curve = true;
    shape.points = {{0, 0}, {50, 100}, {100, 0}};
    RecordingCanvas canvas(kWidth, kHeight);
    shape.Draw(canvas, -1, kRect);

    const std::vector<DrawCall> control = canvas.LinesWith(kControl, PenStyle::kDot);
    EXPECT_EQ(Args(control), (std::vector<std::vector<int>>{{10, 50, 110, 90}, {110, 90, 210, 50}}));

    // Three control points: step 0.075, (3 + 1) / 0.075 -> 53 samples,
    // 52 lines through them, drawn after the control polygon.
    const std::vector<DrawCall> red = canvas.LinesWith(kRed);
    ASSERT_EQ(red.size(), 52u);
    std::vector<IntPoint> samples;
    SampleCurve(std::vector<IntPoint>{{10, 50}, {110, 90}, {210, 50}}, samples);
    ASSERT_EQ(samples.size(), 53u);
    for (size_t i = 0; i < red.size(); ++i) {
        EXPECT_EQ(red[i].args, (std::vector<int>{samples[i].x, samples[i].y, samples[i + 1].x,
                                                 samples[i + 1].y}));
    }
    // The curve starts on the first control point (within the truncation
    // of the sampled coordinates) and bulges below the baseline without
    // reaching the middle control point.
    EXPECT_NEAR(red.front().args[0], 10, 1);
    EXPECT_NEAR(red.front().args[1], 50, 1);
    int lowest = 0;
    for (const DrawCall& c : red) lowest = std::max(lowest, c.args[3]);
    EXPECT_GT(lowest, 70);
    EXPECT_LT(lowest, 90);

    const auto index = [&](const DrawCall& wanted) {
        for (size_t i = 0; i < canvas.calls().size(); ++i)
            if (canvas.calls()[i].args == wanted.args && canvas.calls()[i].pen == wanted.pen) return i;
        return size_t{0};
    };
    EXPECT_LT(index(control.back()), index(red.front()));
}

TEST(ShapePicture, NothingToStrokeDrawsNoPreview) {
    struct Case {
        const char* what;
        std::vector<IntPoint> points;
    } cases[] = {
        {"no points", {}},
        {"one point", {{0, 0}}},
        {"all points on one column", {{0, 0}, {0, 50}, {0, -50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShapeData shape;
        shape.points = c.points;
        RecordingCanvas canvas(kWidth, kHeight);
        shape.Draw(canvas, 0, kRect);
        EXPECT_TRUE(canvas.Of(Primitive::kPolygon).empty());
        EXPECT_TRUE(canvas.LinesWith(kRed).empty());
        EXPECT_EQ(Handles(canvas).size(), c.points.empty() ? 0u : 1u);
        EXPECT_EQ(canvas.calls().back().args, (std::vector<int>{0, 0, kWidth, kHeight}));
    }
}

}  // namespace
}  // namespace velmark
