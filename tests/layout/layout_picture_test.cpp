// The layout editor picture, checked primitive by primitive on a recording
// canvas: guide cross, frame, polyline with start marker and arrow head,
// handles, and the ellipse figure with its dotted box, arc, marker, arrow
// and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "layout/layout_data.h"
#include "tests/layout/recording_canvas.h"

namespace velmark {
namespace {

using test::BrushState;
using test::DrawCall;
using test::PenState;
using test::Primitive;
using test::RecordingCanvas;

constexpr Rgb kGuide{255, 128, 64};
constexpr Rgb kFrame{0, 255, 255};
constexpr Rgb kBox{255, 99, 71};

const PenState kRedPen{kRed, 1, PenStyle::kSolid};
const PenState kNoPen{kBlack, 1, PenStyle::kTransparent};
const BrushState kNoBrush{kWhite, BrushStyle::kTransparent};
const BrushState kBlackBrush{kBlack, BrushStyle::kSolid};
const BrushState kBlueBrush{kBlue, BrushStyle::kSolid};

// What a test expects of one primitive.
struct Want {
    Primitive kind;
    std::vector<int> args;
    PenState pen;
    BrushState brush;
};

void ExpectCalls(const std::vector<DrawCall>& got, const std::vector<Want>& want) {
    ASSERT_EQ(got.size(), want.size()) << "number of primitives";
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("primitive " + std::to_string(i) + ": " + test::Describe(got[i]));
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].args, want[i].args);
        if (want[i].kind == Primitive::kClear) {
            EXPECT_EQ(got[i].clearColour, kWhite);
            continue;
        }
        if (want[i].kind == Primitive::kLine) {
            // A line does not use the brush.
            EXPECT_EQ(got[i].pen, want[i].pen);
        } else {
            EXPECT_EQ(got[i].pen, want[i].pen);
            EXPECT_EQ(got[i].brush, want[i].brush);
        }
    }
}

LayoutData LineLayout(std::vector<IntPoint> points) {
    LayoutData layout;
    layout.points = std::move(points);
    return layout;
}

LayoutData CircleLayout(int cx, int cy, int rx, int ry, int begin, int move) {
    LayoutData layout;
    layout.SetCircleDefaults();
    layout.points = {{cx, cy}, {rx, ry}, {begin, move}};
    return layout;
}

// Bitmap 120 x 100, editing area (10, 10, 101, 81): right = 110,
// bottom = 90, centre (60, 50).
constexpr PictureRect kLineRect{10, 10, 101, 81};

// The primitives every layout picture starts and ends with.
std::vector<Want> Background() {
    return {
        {Primitive::kClear, {}, {}, {}},
        {Primitive::kLine, {0, 50, 120, 50}, {kGuide, 1, PenStyle::kSolid}, kNoBrush},
        {Primitive::kLine, {60, 0, 60, 100}, {kGuide, 1, PenStyle::kSolid}, kNoBrush},
        {Primitive::kRectangle, {10, 10, 100, 80}, {kFrame, 1, PenStyle::kSolid}, kNoBrush},
    };
}
const Want kBorder{Primitive::kRectangle, {0, 0, 120, 100}, {kBlack, 1, PenStyle::kSolid}, kNoBrush};

TEST(LayoutPicture, TwoPointLineWithoutHandles) {
    LayoutData layout = LineLayout({{0, 0}, {100, 50}});
    RecordingCanvas canvas(120, 100);
    layout.Draw(canvas, -1, kLineRect);
    // P0 at (10, 10), P1 at (110, 50). The arrow head sits at P1 with its
    // barbs 30 degrees either side of the way back to P0.
    std::vector<Want> want = Background();
    want.push_back({Primitive::kEllipse, {7, 7, 7, 7}, kRedPen, kNoBrush});
    want.push_back({Primitive::kLine, {110, 50, 101, 51}, kRedPen, {}});
    want.push_back({Primitive::kLine, {110, 50, 104, 43}, kRedPen, {}});
    want.push_back({Primitive::kLine, {10, 10, 110, 50}, kRedPen, {}});
    want.push_back(kBorder);
    ExpectCalls(canvas.calls(), want);
}

TEST(LayoutPicture, HandlesFollowEachSegmentAndTheFirstComesLast) {
    struct Case {
        int selected;
        BrushState first, second;
    } cases[] = {
        {1, kBlackBrush, kBlueBrush},
        {0, kBlueBrush, kBlackBrush},
        {5, kBlackBrush, kBlackBrush},  // beyond the points: none highlighted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected));
        LayoutData layout = LineLayout({{0, 0}, {100, 50}});
        RecordingCanvas canvas(120, 100);
        layout.Draw(canvas, c.selected, kLineRect);
        std::vector<Want> want = Background();
        want.push_back({Primitive::kEllipse, {7, 7, 7, 7}, kRedPen, kNoBrush});
        want.push_back({Primitive::kLine, {110, 50, 101, 51}, kRedPen, {}});
        want.push_back({Primitive::kLine, {110, 50, 104, 43}, kRedPen, {}});
        want.push_back({Primitive::kLine, {10, 10, 110, 50}, kRedPen, {}});
        want.push_back({Primitive::kRectangle, {108, 48, 5, 5}, kNoPen, c.second});
        want.push_back({Primitive::kRectangle, {8, 8, 5, 5}, kNoPen, c.first});
        want.push_back(kBorder);
        ExpectCalls(canvas.calls(), want);
    }
}

TEST(LayoutPicture, NegativeSelectionsDrawNoHandles) {
    for (int selected : {-1, -2, -100}) {
        LayoutData layout = LineLayout({{0, 100}, {50, 0}, {100, 100}});
        RecordingCanvas canvas(120, 100);
        layout.Draw(canvas, selected, kLineRect);
        for (const DrawCall& c : canvas.Of(Primitive::kRectangle)) {
            EXPECT_NE(c.args[2], 5) << "handle drawn for selection " << selected << ": "
                                    << test::Describe(c);
        }
    }
}

TEST(LayoutPicture, ArrowHeadOnlyAtTheLastPoint) {
    // (0, 100) -> (50, 0) -> (100, 100): pixels (10, 90), (60, 10), (110, 90).
    LayoutData layout = LineLayout({{0, 100}, {50, 0}, {100, 100}});
    RecordingCanvas canvas(120, 100);
    layout.Draw(canvas, 2, kLineRect);
    const std::vector<DrawCall> red = canvas.LinesWith(kRed);
    std::vector<std::vector<int>> got;
    for (const DrawCall& c : red) got.push_back(c.args);
    const std::vector<std::vector<int>> want = {
        {10, 90, 60, 10},                     // first segment, no arrow
        {110, 90, 102, 86}, {110, 90, 110, 81},  // barbs at the last point
        {60, 10, 110, 90},                    // last segment
    };
    EXPECT_EQ(got, want);
    // Handles: after each segment, then P0; handle 2 highlighted.
    const std::vector<DrawCall> rects = canvas.Of(Primitive::kRectangle);
    ASSERT_EQ(rects.size(), 5u);  // frame, three handles, border
    EXPECT_EQ(rects[1].args, (std::vector<int>{58, 8, 5, 5}));
    EXPECT_EQ(rects[1].brush, kBlackBrush);
    EXPECT_EQ(rects[2].args, (std::vector<int>{108, 88, 5, 5}));
    EXPECT_EQ(rects[2].brush, kBlueBrush);
    EXPECT_EQ(rects[3].args, (std::vector<int>{8, 88, 5, 5}));
    EXPECT_EQ(rects[3].brush, kBlackBrush);
}

TEST(LayoutPicture, PercentMappingTruncatesTowardZero) {
    // Span 100 x 80: 99 % of 80 -> 79; -1 % of 80 is -0.8 -> 0 (toward
    // zero, not down to -1).
    struct Case {
        IntPoint percent;
        int wantX, wantY;
    } cases[] = {
        {{33, 99}, 10 + 33, 10 + 79},
        {{-33, -1}, 10 - 33, 10 + 0},
        {{150, -150}, 10 + 150, 10 - 120},
        {{1, 1}, 11, 10},  // 80 * 1 / 100 truncates to 0
    };
    for (const Case& c : cases) {
        LayoutData layout = LineLayout({c.percent});
        RecordingCanvas canvas(120, 100);
        layout.Draw(canvas, -1, kLineRect);
        const std::vector<DrawCall> marker = canvas.Of(Primitive::kEllipse);
        ASSERT_EQ(marker.size(), 1u);
        EXPECT_EQ(marker[0].args, (std::vector<int>{c.wantX - 3, c.wantY - 3, 7, 7}))
            << c.percent.x << "," << c.percent.y;
    }
}

TEST(LayoutPicture, FarAwayPointsDoNotOverflowTheMapping) {
    // 100 * 2 000 000 000 does not fit in 32 bits; the pixel still does.
    LayoutData layout = LineLayout({{0, 0}, {2000000000, -2000000000}});
    RecordingCanvas canvas(120, 100);
    layout.Draw(canvas, -1, kLineRect);
    const std::vector<DrawCall> red = canvas.LinesWith(kRed);
    ASSERT_EQ(red.size(), 3u);
    EXPECT_EQ(red[2].args, (std::vector<int>{10, 10, 2000000010, -1599999990}));
}

TEST(LayoutPicture, ShortLayoutsDrawWhatTheyHave) {
    struct Case {
        const char* what;
        bool circle;
        std::vector<IntPoint> points;
        size_t ellipses, redLines;
    } cases[] = {
        {"empty line layout", false, {}, 0, 0},
        {"one point", false, {{50, 50}}, 1, 0},
        {"circle with two entries", true, {{50, 50}, {20, 20}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutData layout;
        layout.circleMode = c.circle;
        layout.points = c.points;
        RecordingCanvas canvas(120, 100);
        layout.Draw(canvas, 0, kLineRect);
        EXPECT_EQ(canvas.Of(Primitive::kEllipse).size(), c.ellipses);
        EXPECT_EQ(canvas.LinesWith(kRed).size(), c.redLines);
        // Frame and border are always there.
        EXPECT_EQ(canvas.calls().back().args, (std::vector<int>{0, 0, 120, 100}));
    }
}

// Circle pictures: bitmap 210 x 210, editing area (0, 0, 201, 201), so one
// percent is two pixels. Centre (50, 50) -> (100, 100); radii 40 % x 30 %
// -> 80 x 60 pixels.
constexpr PictureRect kCircleRect{0, 0, 201, 201};

TEST(CirclePicture, BoxAndHandlesOnlyWithASelection) {
    for (int selected : {-1, 0, 2, 4, 9, -2}) {
        SCOPED_TRACE("selected " + std::to_string(selected));
        LayoutData layout = CircleLayout(50, 50, 40, 30, 0, 90);
        RecordingCanvas canvas(210, 210);
        layout.Draw(canvas, selected, kCircleRect);
        std::vector<std::vector<int>> dotted, handles;
        for (const DrawCall& c : canvas.Of(Primitive::kRectangle)) {
            if (c.pen.style == PenStyle::kDot) {
                EXPECT_EQ(c.pen.colour, kBox);
                EXPECT_EQ(c.brush, kNoBrush);
                dotted.push_back(c.args);
            }
            if (c.args[2] == 5 && c.args[3] == 5) {
                EXPECT_EQ(c.pen, kNoPen);
                EXPECT_EQ(c.brush, kBlackBrush) << "no handle is highlighted in Circle mode";
                handles.push_back(c.args);
            }
        }
        if (selected == -1) {
            EXPECT_TRUE(dotted.empty());
            EXPECT_TRUE(handles.empty());
        } else {
            EXPECT_EQ(dotted, (std::vector<std::vector<int>>{{20, 40, 160, 120}}));
            const std::vector<std::vector<int>> want = {
                {98, 98, 5, 5}, {18, 38, 5, 5}, {178, 38, 5, 5}, {178, 158, 5, 5}, {18, 158, 5, 5}};
            EXPECT_EQ(handles, want);
        }
    }
}

TEST(CirclePicture, MarkerAndArrowFollowTheSweep) {
    struct Case {
        int begin, move;
        std::vector<int> marker;           // ellipse box
        std::vector<std::vector<int>> barbs;
        std::vector<int> firstArcStart;    // where the arc begins (angle lo)
        std::vector<int> lastArcEnd;       // where it ends (angle hi)
    } cases[] = {
        // From 12 o'clock a quarter turn clockwise to 3 o'clock: the barbs
        // point back up (e - 120 and e - 60 degrees).
        {0, 90, {97, 37, 7, 7}, {{180, 100, 175, 91}, {180, 100, 185, 91}}, {100, 40}, {180, 100}},
        // A quarter turn anticlockwise to 9 o'clock: the arc runs from 9 to
        // 12 o'clock, the barbs at e - 300 and e - 240 degrees point up.
        {0, -90, {97, 37, 7, 7}, {{20, 100, 15, 91}, {20, 100, 25, 91}}, {20, 99}, {100, 40}},
        // From 6 o'clock clockwise to 9 o'clock: barbs point down.
        {180, 90, {97, 157, 7, 7}, {{20, 100, 25, 109}, {20, 100, 15, 109}}, {100, 160}, {20, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("begin " + std::to_string(c.begin) + " move " + std::to_string(c.move));
        LayoutData layout = CircleLayout(50, 50, 40, 30, c.begin, c.move);
        RecordingCanvas canvas(210, 210);
        layout.Draw(canvas, -1, kCircleRect);

        const std::vector<DrawCall> markers = canvas.Of(Primitive::kEllipse);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].args, c.marker);
        EXPECT_EQ(markers[0].pen, kRedPen);
        EXPECT_EQ(markers[0].brush, kNoBrush);

        const std::vector<DrawCall> red = canvas.LinesWith(kRed);
        // A quarter turn (1.5708 rad) sampled every 0.05 rad: 32 samples,
        // 31 joins, one closing line to the end angle, then two barbs.
        ASSERT_EQ(red.size(), 34u);
        EXPECT_EQ(red[32].args, c.barbs[0]);
        EXPECT_EQ(red[33].args, c.barbs[1]);
        EXPECT_EQ(std::vector<int>(red[0].args.begin(), red[0].args.begin() + 2), c.firstArcStart);
        EXPECT_EQ(std::vector<int>(red[31].args.begin() + 2, red[31].args.end()), c.lastArcEnd);
        for (size_t i = 0; i < 32; ++i) {
            // The arc is one connected path on the ellipse
            // ((X - 100) / 80)^2 + ((Y - 100) / 60)^2 = 1.
            if (i > 0) {
                EXPECT_EQ(red[i].args[0], red[i - 1].args[2]);
                EXPECT_EQ(red[i].args[1], red[i - 1].args[3]);
            }
            const double u = (red[i].args[2] - 100) / 80.0, v = (red[i].args[3] - 100) / 60.0;
            EXPECT_NEAR(u * u + v * v, 1.0, 0.04) << test::Describe(red[i]);
        }
    }
}

TEST(CirclePicture, FullTurnAndZeroSweep) {
    struct Case {
        int move;
        size_t arcLines;
    } cases[] = {
        // 2 pi / 0.05 -> samples at k = 0..125, 125 joins + the closing line.
        {360, 126},
        // No sweep: one sample and the closing line onto itself.
        {0, 1},
    };
    for (const Case& c : cases) {
        LayoutData layout = CircleLayout(50, 50, 40, 30, 0, c.move);
        RecordingCanvas canvas(210, 210);
        layout.Draw(canvas, -1, kCircleRect);
        EXPECT_EQ(canvas.LinesWith(kRed).size(), c.arcLines + 2) << "move " << c.move;
    }
}

}  // namespace
}  // namespace velmark
