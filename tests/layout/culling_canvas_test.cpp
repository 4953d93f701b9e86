// The culling canvas: which primitives it leaves out (those a later
// primitive of the same coverage paints over, those that paint nothing, and
// everything before a Clear), and that what it draws is the original
// sequence with the original pens and brushes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/culling_canvas.h"
#include "layout/layout_data.h"
#include "shape/shape_data.h"
#include "tests/layout/recording_canvas.h"

namespace velmark {
namespace {

using test::DrawCall;
using test::Primitive;
using test::RecordingCanvas;

constexpr Rgb kGreen{0, 200, 0};

std::vector<std::string> Texts(const std::vector<DrawCall>& calls) {
    std::vector<std::string> out;
    for (const DrawCall& c : calls) out.push_back(test::Describe(c));
    return out;
}

TEST(CullingCanvas, LeavesOutWhatALaterPrimitiveCoversAlike) {
    RecordingCanvas target(100, 100);
    {
        CullingCanvas canvas(target);
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        canvas.DrawLine(1, 2, 30, 40);        // covered by the blue one below
        canvas.DrawLine(30, 40, 1, 2);        // the other way round: kept
        canvas.SetPen(kRed, 2, PenStyle::kSolid);
        canvas.DrawLine(1, 2, 30, 40);        // a wider pen: kept
        canvas.SetPen(kRed, 1, PenStyle::kDot);
        canvas.DrawLine(1, 2, 30, 40);        // dotted: kept
        canvas.SetPen(kBlue, 1, PenStyle::kSolid);
        canvas.DrawLine(1, 2, 30, 40);
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        canvas.DrawLine(5, 5, 9, 9);          // paints nothing
        canvas.SetBrush(kGreen, BrushStyle::kSolid);
        canvas.DrawRectangle(10, 10, 5, 5);   // covered by the black square
        canvas.SetBrush(kBlack, BrushStyle::kTransparent);
        canvas.DrawRectangle(20, 20, 5, 5);   // paints nothing
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        canvas.DrawRectangle(10, 10, 5, 5);   // an outline only: kept
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        canvas.SetBrush(kBlack, BrushStyle::kSolid);
        canvas.DrawRectangle(10, 10, 5, 5);
        EXPECT_TRUE(target.calls().empty()) << "nothing is drawn before the flush";
    }
    EXPECT_EQ(Texts(target.calls()), (std::vector<std::string>{
                                          "Line(30,40,1,2) pen (255,0,0) solid 1 brush (255,255,255)",
                                          "Line(1,2,30,40) pen (255,0,0) solid 2 brush (255,255,255)",
                                          "Line(1,2,30,40) pen (255,0,0) dot 1 brush (255,255,255)",
                                          "Line(1,2,30,40) pen (0,0,255) solid 1 brush (255,255,255)",
                                          "Rectangle(10,10,5,5) pen (255,0,0) solid 1 brush transparent",
                                          "Rectangle(10,10,5,5) pen (0,0,0) transparent 1 brush (0,0,0)",
                                      }));
}

TEST(CullingCanvas, LeavesOutLinesAndSquaresHiddenUnderLaterOnes) {
    RecordingCanvas target(40, 40);
    {
        CullingCanvas canvas(target);
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        canvas.DrawLine(5, 10, 30, 10);     // hidden under the band of rows 8..12
        canvas.DrawLine(5, 20, 30, 20);     // row 20 stays open at column 30
        canvas.DrawLine(-30, -5, -2, -9);   // wholly outside the picture
        canvas.DrawLine(-30, 30, 35, 30);   // the inside part lies under row 30
        canvas.SetPen(kBlack, 1, PenStyle::kTransparent);
        canvas.SetBrush(kBlack, BrushStyle::kSolid);
        canvas.DrawRectangle(8, 9, 5, 3);   // a square inside the band
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        canvas.SetBrush(kWhite, BrushStyle::kTransparent);
        canvas.DrawRectangle(10, 9, 4, 2);  // an outline: always drawn
        canvas.SetPen(kBlue, 1, PenStyle::kSolid);
        for (int y = 8; y <= 12; ++y) canvas.DrawLine(0, y, 39, y);
        canvas.DrawLine(0, 20, 29, 20);
        canvas.DrawLine(-5, 30, 45, 30);
        canvas.SetPen(kBlue, 1, PenStyle::kDot);
        canvas.DrawLine(0, 25, 39, 25);     // dotted lines hide nothing...
        canvas.SetPen(kRed, 1, PenStyle::kSolid);
        canvas.DrawLine(0, 0, 0, 0);        // ...a dot at the corner is drawn...
        canvas.SetPen(kGreen, 1, PenStyle::kSolid);
        canvas.DrawLine(0, 0, 0, 0);        // ...twice, once.
    }
    std::vector<std::string> want = {
        "Line(5,20,30,20) pen (255,0,0) solid 1 brush (255,255,255)",
        "Rectangle(10,9,4,2) pen (255,0,0) solid 1 brush transparent",
    };
    for (int y = 8; y <= 12; ++y)
        want.push_back("Line(0," + std::to_string(y) + ",39," + std::to_string(y) +
                       ") pen (0,0,255) solid 1 brush transparent");
    want.push_back("Line(0,20,29,20) pen (0,0,255) solid 1 brush transparent");
    want.push_back("Line(-5,30,45,30) pen (0,0,255) solid 1 brush transparent");
    want.push_back("Line(0,25,39,25) pen (0,0,255) dot 1 brush transparent");
    want.push_back("Line(0,0,0,0) pen (0,200,0) solid 1 brush transparent");
    EXPECT_EQ(Texts(target.calls()), want);
}

TEST(CullingCanvas, ClearDropsEverythingBeforeItAndPolygonsStay) {
    RecordingCanvas target(50, 50);
    CullingCanvas canvas(target);
    canvas.SetPen(kRed, 1, PenStyle::kSolid);
    canvas.DrawLine(0, 0, 10, 10);
    canvas.Clear(kWhite);
    const IntPoint triangle[3] = {{0, 0}, {10, 0}, {5, 8}};
    canvas.SetBrush(kBlue, BrushStyle::kSolid);
    canvas.DrawPolygon(triangle, 3, 2, 3);
    canvas.DrawPolygon(triangle, 3, 2, 3);
    canvas.DrawEllipse(4, 4, 7, 7);
    canvas.SetBrush(kGreen, BrushStyle::kSolid);
    canvas.DrawEllipse(4, 4, 7, 7);
    EXPECT_EQ(canvas.Flush(), 4u);
    ASSERT_EQ(target.calls().size(), 4u);
    EXPECT_EQ(target.calls()[0].kind, Primitive::kClear);
    EXPECT_EQ(target.calls()[1].kind, Primitive::kPolygon);
    EXPECT_EQ(target.calls()[2].kind, Primitive::kPolygon);
    EXPECT_EQ(target.calls()[2].polygon, (std::vector<IntPoint>(triangle, triangle + 3)));
    EXPECT_EQ(target.calls()[2].args, (std::vector<int>{2, 3}));
    EXPECT_EQ(target.calls()[3].kind, Primitive::kEllipse);
    EXPECT_EQ(target.calls()[3].brush.colour, kGreen);
    // A second flush has nothing left to draw.
    EXPECT_EQ(canvas.Flush(), 0u);
}

// What the culling canvas draws of a picture is the picture's own call
// sequence, in order and with the same pens and brushes, without calls that
// a later call of the same coverage repeats, that paint nothing, or that
// may lie hidden under later lines and squares.
template <class Data>
void ExpectCulledSubsequence(Data& data, int32_t selected, const PictureRect& rect, size_t* kept, size_t* all) {
    RecordingCanvas direct(300, 300);
    data.Draw(direct, selected, rect);
    RecordingCanvas culled(300, 300);
    {
        CullingCanvas canvas(culled);
        data.Draw(canvas, selected, rect);
    }
    const std::vector<DrawCall>& d = direct.calls();
    const std::vector<DrawCall>& c = culled.calls();
    const auto same = [](const DrawCall& x, const DrawCall& y) { return test::Describe(x) == test::Describe(y); };
    const auto sameCoverage = [](const DrawCall& x, const DrawCall& y) {
        if (x.kind != y.kind || x.kind == Primitive::kPolygon || x.kind == Primitive::kClear || x.args != y.args)
            return false;
        if (x.pen.style != y.pen.style || x.pen.width != y.pen.width) return false;
        return x.kind == Primitive::kLine ||
               (x.brush.style == BrushStyle::kTransparent) == (y.brush.style == BrushStyle::kTransparent);
    };
    // Walked from the end: what is kept is the last call of its coverage.
    size_t j = c.size();
    for (size_t i = d.size(); i-- > 0;) {
        if (j > 0 && same(d[i], c[j - 1])) {
            --j;
            continue;
        }
        bool repeated = false;
        for (size_t k = i + 1; k < d.size() && !repeated; ++k) repeated = sameCoverage(d[i], d[k]);
        const bool nothing = d[i].kind == Primitive::kLine ? d[i].pen.style == PenStyle::kTransparent
                                                           : d[i].pen.style == PenStyle::kTransparent &&
                                                                 d[i].brush.style == BrushStyle::kTransparent;
        // Solid one-pixel lines and filled squares may also be left out as
        // hidden under later ones (the pixel tests show those stay hidden).
        const bool mayHide = (d[i].kind == Primitive::kLine && d[i].pen.style == PenStyle::kSolid &&
                              d[i].pen.width == 1) ||
                             (d[i].kind == Primitive::kRectangle && d[i].pen.style == PenStyle::kTransparent);
        ASSERT_TRUE(repeated || nothing || mayHide) << "left out although it shows: " << d[i];
    }
    ASSERT_EQ(j, 0u) << "drew something the picture does not draw there: " << c[j - 1];
    *kept = c.size();
    *all = d.size();
}

TEST(CullingCanvas, PicturesKeepTheirVisibleCallsInOrder) {
    size_t kept = 0, all = 0;
    LayoutData layout;
    layout.points.clear();
    // A figure that keeps returning to the same places (a cycle of 70).
    for (int i = 0; i < 2000; ++i) layout.points.push_back({(i % 10) * 11 - 5, (i % 7) * 15});
    ExpectCulledSubsequence(layout, 3, PictureRect{75, 75, 150, 150}, &kept, &all);
    EXPECT_LT(kept, 200u) << "of " << all << ": 70 distinct segments and handles repeat";
    EXPECT_GT(all, 3000u);
    ExpectCulledSubsequence(layout, -1, PictureRect{75, 75, 150, 150}, &kept, &all);

    layout.SetCircleDefaults();
    ExpectCulledSubsequence(layout, 0, PictureRect{75, 75, 150, 150}, &kept, &all);
    EXPECT_GT(kept, 10u);

    ShapeData shape;
    shape.points = {{0, 0}, {30, -40}, {60, 20}, {100, 0}};
    shape.curve = true;
    ExpectCulledSubsequence(shape, 1, PictureRect{5, 75, 290, 70}, &kept, &all);
    EXPECT_GT(kept, 0u);
}

}  // namespace
}  // namespace velmark
