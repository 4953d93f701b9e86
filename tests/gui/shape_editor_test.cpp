// The shape editor at work: its canvas with mouse and key events at pixel
// positions (the 350 x 150 mapping, inserting between neighbours and the
// beep on a taken x, dragging with the end points pinned and the points kept
// in order, the merge of equal x on release, Ctrl-click and Delete/Back on
// inner points only, the cursors), the display-only canvas of the main
// dialog, and the dialog itself (Straight/Curve, saving under a name, OK and
// Cancel). Modal runs end through real clicks from a timer; the name dialog
// is answered by the toolkit's test hook and the message boxes by a
// recorder.
#include <gtest/gtest.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/translate.h"
#include "store/data_store.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/name_dialog_answer.h"
#include "tests/support/test_support.h"
#include "ui/cursors.h"
#include "ui/shape_dlg.h"
#include "ui/wx_picture_canvas.h"

namespace velmark {
namespace {

namespace fs = std::filesystem;
using test::ExpectName;
using test::Press;
using test::RealClick;
using Points = std::vector<IntPoint>;
using test::SendKey;
using test::SendMouse;

// The picture a canvas must show: its shape drawn afresh.
wxImage Picture(const LayoutPanelBase& canvas, ShapeData& shape, int32_t selected) {
    wxBitmap fresh(canvas.Backing().GetWidth(), canvas.Backing().GetHeight());
    {
        WxPictureCanvas surface(fresh);
        shape.Draw(surface, selected, canvas.DrawRect());
    }
    return fresh.ConvertToImage();
}

bool SameImage(const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

void ExpectCanvasShowsShape(LineShapePanel* canvas) {
    EXPECT_TRUE(SameImage(canvas->Backing().ConvertToImage(),
                          Picture(*canvas, *canvas->Shape(), canvas->SelectedIndex())))
        << "the canvas does not show the current shape";
}

// Hears the canvas's beep.
int beeps = 0;
void CountBeep() { ++beeps; }

// The shape editor shown without its modal loop.
class ShapeCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        beeps = 0;
        previousBeep_ = LineShapePanel::SetBeepFunction(&CountBeep);
        dlg_ = new ShapeDlg(nullptr);
        test::ShowAndSettle(dlg_);
        canvas_ = dlg_->canvas;
    }
    void TearDown() override {
        if (canvas_->HasCapture()) canvas_->ReleaseMouse();
        dlg_->Destroy();
        test::Pump(20);
        LineShapePanel::SetBeepFunction(previousBeep_);
    }

    Points& Shape() { return dlg_->WorkingShape().points; }
    wxPoint Pixel(IntPoint percent) const {
        const IntPoint p = canvas_->PercentToPixel(percent);
        return wxPoint(p.x, p.y);
    }
    void Click(wxPoint at, bool ctrl = false) {
        SendMouse(wxEVT_LEFT_DOWN, canvas_, at, ctrl);
        SendMouse(wxEVT_LEFT_UP, canvas_, at, ctrl);
    }
    // Presses on `from`, moves through `path`, releases on the last place.
    void Drag(wxPoint from, const std::vector<wxPoint>& path) {
        SendMouse(wxEVT_LEFT_DOWN, canvas_, from);
        for (const wxPoint& at : path) SendMouse(wxEVT_MOTION, canvas_, at);
        SendMouse(wxEVT_LEFT_UP, canvas_, path.empty() ? from : path.back());
    }
    // Puts the shape's points straight in (editor invariants kept by the
    // caller) and redraws.
    void SetPoints(Points points) {
        Shape() = std::move(points);
        canvas_->Redraw();
    }

    test::ScopedModuleFolder module_;
    ShapeDlg* dlg_ = nullptr;
    LineShapePanel* canvas_ = nullptr;
    LineShapePanel::BeepFunction previousBeep_ = nullptr;
};

TEST_F(ShapeCanvasTest, MapsTheShapeOntoThe350By150Canvas) {
    EXPECT_EQ(canvas_->GetClientSize(), wxSize(350, 150));
    const PictureRect r = canvas_->DrawRect();
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{5, 75, 340, 70}));
    const PictureRect l = canvas_->Limits();
    EXPECT_EQ((std::vector<int>{l.x, l.y, l.width, l.height}), (std::vector<int>{1, -100, 99, 201}));
    EXPECT_EQ(canvas_->PercentToPixel({0, 0}), (IntPoint{5, 75}));
    EXPECT_EQ(canvas_->PercentToPixel({100, 100}), (IntPoint{344, 144}));
    EXPECT_EQ(canvas_->PercentToPixel({100, -100}), (IntPoint{344, 6}));
    EXPECT_TRUE(canvas_->IsReady());
    EXPECT_FALSE(canvas_->IsEditable()) << "ready is this canvas's editing switch";
    EXPECT_EQ(canvas_->SelectedIndex(), 0);
    ExpectCanvasShowsShape(canvas_);

    const struct {
        wxPoint at;
        int32_t want;
    } hits[] = {
        {{5, 75}, 0},   {{7, 77}, 0},    {{3, 73}, 0},  {{8, 75}, -1},   {{5, 78}, -1},
        {{344, 75}, 1}, {{342, 73}, 1},  {{341, 75}, -1}, {{175, 75}, -1},
    };
    for (const auto& h : hits) EXPECT_EQ(canvas_->HitTest(IntPoint{h.at.x, h.at.y}), h.want) << h.at.x << "," << h.at.y;
}

TEST_F(ShapeCanvasTest, AClickInsertsBetweenItsNeighbours) {
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(175, 75));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    EXPECT_TRUE(canvas_->IsDragging());
    EXPECT_TRUE(canvas_->HasCapture());
    ExpectCanvasShowsShape(canvas_);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(175, 75));
    EXPECT_FALSE(canvas_->IsDragging());
    EXPECT_FALSE(canvas_->HasCapture());

    // Left of it: pixel (90, 110) is (25 %, 50 %).
    Click(wxPoint(90, 110));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {25, 50}, {50, 0}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    // Right of both: pixel (300, 40) is (86 %, -50 %).
    Click(wxPoint(300, 40));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {25, 50}, {50, 0}, {86, -50}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 3);
    EXPECT_EQ(beeps, 0);
    ExpectCanvasShowsShape(canvas_);
}

TEST_F(ShapeCanvasTest, AClickAtATakenXBeepsAndAddsNothing) {
    Click(wxPoint(175, 75));  // (50, 0), selected
    Click(wxPoint(300, 40));  // (86, -50), selected
    ASSERT_EQ(Shape().size(), 4u);
    // (175, 110) is (50 %, 50 %): below the point at 50 %, beyond its hit
    // radius.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(175, 110));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {86, -50}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 2) << "the selection stays";
    EXPECT_TRUE(canvas_->IsDragging()) << "the drag still starts";
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(175, 110));
    EXPECT_EQ(Shape().size(), 4u);
}

TEST_F(ShapeCanvasTest, ClicksOutsideTheAreaOrOnTheEndColumnsAddNothing) {
    const struct {
        const char* where;
        wxPoint at;
    } cases[] = {
        {"above 100 % up", {175, 2}},   {"below 100 % down", {175, 148}}, {"x = 0", {7, 110}},
        {"left of the area", {2, 110}}, {"x = 100", {346, 110}},          {"right of the area", {349, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        SendMouse(wxEVT_LEFT_DOWN, canvas_, c.at);
        EXPECT_EQ(Shape(), (Points{{0, 0}, {100, 0}}));
        EXPECT_FALSE(canvas_->IsDragging());
        EXPECT_FALSE(canvas_->HasCapture());
        SendMouse(wxEVT_LEFT_UP, canvas_, c.at);
    }
    EXPECT_EQ(beeps, 0);
    // The edges of the area still take points: y -100 and 100, x 1 and 99.
    for (const wxPoint at : {wxPoint(175, 5), wxPoint(60, 145), wxPoint(9, 100), wxPoint(342, 100)}) Click(at);
    EXPECT_EQ(Shape(), (Points{{0, 0}, {1, 35}, {16, 100}, {50, -100}, {99, 35}, {100, 0}}));
}

TEST_F(ShapeCanvasTest, DraggingKeepsThePointsInOrderAndTheDraggedOneSelected) {
    SetPoints({{0, 0}, {50, 0}, {70, 20}, {100, 0}});
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({50, 0}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    // Past the point at 70 %: (280, 75) is (80 %, 0 %).
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(280, 75));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {70, 20}, {80, 0}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 2);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    ExpectCanvasShowsShape(canvas_);
    // Back to the left: (100, 40) is (27 %, -50 %).
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(100, 40));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {27, -50}, {70, 20}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    // Held to x 1..99 and y -100..100.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(-500, 900));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {1, 100}, {70, 20}, {100, 0}}));
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(900, -900));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {70, 20}, {99, -100}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 2);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(900, -900));
    EXPECT_EQ(Shape().size(), 4u);

    // On the x of another point the dragged one keeps its place in the
    // order (a stable sort): dragged from the left it stays before, from
    // the right after; the drag goes on with it selected.
    SetPoints({{0, 0}, {30, 10}, {50, 0}, {70, 20}, {100, 0}});
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({30, 10}));
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(175, 40));  // (50 %, -50 %)
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, -50}, {50, 0}, {70, 20}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(243, 40));  // (70 %, -50 %)
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {70, -50}, {70, 20}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 2);
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(280, 40));  // (80 %, -50 %)
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(243, 110));  // (70 %, 50 %), from the right
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {70, 20}, {70, 50}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 3);
    // While the two share a column, the picture leaves the later one out
    // but still marks it as the selected one.
    ExpectCanvasShowsShape(canvas_);
    const wxImage shown = canvas_->Backing().ConvertToImage();
    const wxPoint dragged = Pixel({70, 50});
    EXPECT_EQ(wxColour(shown.GetRed(dragged.x, dragged.y), shown.GetGreen(dragged.x, dragged.y),
                       shown.GetBlue(dragged.x, dragged.y)),
              *wxBLUE);
    const wxPoint end = Pixel({100, 0});
    EXPECT_EQ(wxColour(shown.GetRed(end.x, end.y), shown.GetGreen(end.x, end.y), shown.GetBlue(end.x, end.y)),
              *wxBLACK);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(243, 110));
}

TEST_F(ShapeCanvasTest, ReleasingOnTheXOfAnotherPointRemovesTheLaterOne) {
    const struct {
        const char* what;
        IntPoint from;
        wxPoint to;
        Points want;
        int32_t selected;
    } cases[] = {
        // Dragged from the left onto 50 %: the point that was there goes;
        // the dragged one stays selected.
        {"from the left", {30, 10}, {175, 40}, {{0, 0}, {50, -50}, {70, 20}, {100, 0}}, 1},
        // Dragged from the right onto 50 %: the dragged one is the later
        // one and goes; the index then names the point after it.
        {"from the right", {70, 20}, {175, 40}, {{0, 0}, {30, 10}, {50, 0}, {100, 0}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetPoints({{0, 0}, {30, 10}, {50, 0}, {70, 20}, {100, 0}});
        Drag(Pixel(c.from), {c.to});
        EXPECT_EQ(Shape(), c.want);
        EXPECT_EQ(canvas_->SelectedIndex(), c.selected);
        EXPECT_FALSE(canvas_->IsDragging());
        ExpectCanvasShowsShape(canvas_);
    }
    // A drag that ends on a free x removes nothing.
    SetPoints({{0, 0}, {30, 10}, {50, 0}, {100, 0}});
    Drag(Pixel({30, 10}), {wxPoint(175, 40), wxPoint(210, 40)});  // over 50 %, on to 60 %
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {60, -50}, {100, 0}}));
}

TEST_F(ShapeCanvasTest, TheEndPointsMoveOnlyUpAndDown) {
    SetPoints({{0, 0}, {50, 0}, {100, 0}});
    // (200, 20) is (57 %, -78 %): the first point stays at x = 0.
    Drag(Pixel({0, 0}), {wxPoint(200, 20)});
    EXPECT_EQ(Shape(), (Points{{0, -78}, {50, 0}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 0);
    // (30, 140) is (7 %, 92 %): the last point stays at x = 100.
    Drag(Pixel({100, 0}), {wxPoint(30, 140), wxPoint(-100, 140)});
    EXPECT_EQ(Shape(), (Points{{0, -78}, {50, 0}, {100, 92}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 2);
    // Held to y -100..100.
    Drag(Pixel({100, 92}), {wxPoint(340, 1000)});
    EXPECT_EQ(Shape().back(), (IntPoint{100, 100}));
    Drag(Pixel({0, -78}), {wxPoint(5, -1000)});
    EXPECT_EQ(Shape().front(), (IntPoint{0, -100}));
    EXPECT_EQ(Shape()[1], (IntPoint{50, 0}));
}

TEST_F(ShapeCanvasTest, CtrlClickDeletesInnerPointsOnly) {
    SetPoints({{0, 0}, {30, 10}, {50, 0}, {100, 0}});
    // An inner point: removed; the one that took its index is selected and
    // follows the mouse until the release.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({30, 10}), /*ctrl=*/true);
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    EXPECT_TRUE(canvas_->IsDragging());
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(210, 110), true);
    EXPECT_EQ(Shape(), (Points{{0, 0}, {60, 50}, {100, 0}}));
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(210, 110), true);

    // The end points are selected, not deleted.
    for (const IntPoint end : {IntPoint{0, 0}, IntPoint{100, 0}}) {
        SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel(end), true);
        EXPECT_EQ(Shape().size(), 3u);
        EXPECT_EQ(canvas_->SelectedIndex(), end.x == 0 ? 0 : 2);
        EXPECT_TRUE(canvas_->IsDragging());
        SendMouse(wxEVT_LEFT_UP, canvas_, Pixel(end), true);
    }
    // Down to two points, then nothing more goes.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({60, 50}), true);
    SendMouse(wxEVT_LEFT_UP, canvas_, Pixel({60, 50}), true);
    EXPECT_EQ(Shape(), (Points{{0, 0}, {100, 0}}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
}

TEST_F(ShapeCanvasTest, DeleteAndBackRemoveTheSelectedInnerPoint) {
    const struct {
        const char* what;
        int key;
        IntPoint select;
        Points want;
        int32_t selected;
    } cases[] = {
        {"Delete on the first point", WXK_DELETE, {0, 0}, {{0, 0}, {30, 10}, {50, 0}, {100, 0}}, 0},
        {"Back on the last point", WXK_BACK, {100, 0}, {{0, 0}, {30, 10}, {50, 0}, {100, 0}}, 3},
        {"Delete on an inner point", WXK_DELETE, {30, 10}, {{0, 0}, {50, 0}, {100, 0}}, 1},
        {"Back on the last inner point", WXK_BACK, {50, 0}, {{0, 0}, {30, 10}, {100, 0}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetPoints({{0, 0}, {30, 10}, {50, 0}, {100, 0}});
        Click(Pixel(c.select));
        SendKey(wxEVT_KEY_DOWN, canvas_, c.key);
        EXPECT_EQ(Shape(), c.want);
        EXPECT_EQ(canvas_->SelectedIndex(), c.selected) << "the index names the point that followed";
        ExpectCanvasShowsShape(canvas_);
    }
    // Never below the two end points.
    SetPoints({{0, 0}, {100, 0}});
    Click(Pixel({100, 0}));
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_DELETE);
    EXPECT_EQ(Shape(), (Points{{0, 0}, {100, 0}}));

    // Through the X server: a real click selects, a real Delete removes.
    SetPoints({{0, 0}, {30, 10}, {100, 0}});
    wxUIActionSimulator sim;
    sim.MouseMove(canvas_->ClientToScreen(Pixel({30, 10})));
    sim.MouseClick();
    ASSERT_TRUE(test::PumpUntil([&] { return canvas_->SelectedIndex() == 1 && !canvas_->IsDragging(); }));
    ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == canvas_; }));
    sim.Char(WXK_DELETE);
    ASSERT_TRUE(test::PumpUntil([&] { return Shape().size() == 2u; }));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {100, 0}}));
}

TEST_F(ShapeCanvasTest, CursorsShowWhatAClickWouldDo) {
    SetPoints({{0, 0}, {50, 0}, {100, 0}});
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(100, 110));
    EXPECT_STREQ(canvas_->CursorName(), kCursorAdd);
    SendMouse(wxEVT_MOTION, canvas_, Pixel({50, 0}));
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    SendMouse(wxEVT_MOTION, canvas_, Pixel({50, 0}), /*ctrl=*/true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorDelete);
    // Ctrl over an end point: no delete sign (the cursor stays as it was).
    for (const IntPoint end : {IntPoint{0, 0}, IntPoint{100, 0}}) {
        SendMouse(wxEVT_MOTION, canvas_, wxPoint(100, 110));
        SendMouse(wxEVT_MOTION, canvas_, Pixel(end), true);
        EXPECT_STREQ(canvas_->CursorName(), kCursorAdd);
    }
    // With two points Ctrl over an end point shows the move sign.
    SetPoints({{0, 0}, {100, 0}});
    SendMouse(wxEVT_MOTION, canvas_, Pixel({0, 0}), true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);

    // While dragging: the move sign.
    SetPoints({{0, 0}, {50, 0}, {100, 0}});
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(100, 110));
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(120, 110), true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(120, 110));
    ASSERT_EQ(Shape().size(), 4u);

    // Pressing and releasing Ctrl with the pointer resting on a point.
    wxUIActionSimulator sim;
    const auto rest = [&](wxPoint at) {
        sim.MouseMove(canvas_->ClientToScreen(at));
        test::Pump(50);
        SendMouse(wxEVT_MOTION, canvas_, at);
    };
    rest(Pixel({50, 0}));
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_CONTROL, /*ctrl=*/true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorDelete);
    SendKey(wxEVT_KEY_UP, canvas_, WXK_CONTROL);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    rest(Pixel({0, 0}));
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_CONTROL, true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove) << "an end point is never deleted";
    rest(wxPoint(250, 130));
    EXPECT_STREQ(canvas_->CursorName(), kCursorAdd);
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_CONTROL, true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorAdd);
}

TEST_F(ShapeCanvasTest, ARealDragInsertsAndMovesAPoint) {
    wxUIActionSimulator sim;
    sim.MouseMove(canvas_->ClientToScreen(wxPoint(175, 75)));
    sim.MouseDown();
    ASSERT_TRUE(test::PumpUntil([&] { return canvas_->IsDragging(); }));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {50, 0}, {100, 0}}));
    sim.MouseMove(canvas_->ClientToScreen(wxPoint(280, 110)));
    ASSERT_TRUE(test::PumpUntil([&] { return Shape()[1] == IntPoint{80, 50}; }));
    sim.MouseUp();
    ASSERT_TRUE(test::PumpUntil([&] { return !canvas_->IsDragging(); }));
    EXPECT_EQ(Shape(), (Points{{0, 0}, {80, 50}, {100, 0}}));
    EXPECT_EQ(wxWindow::FindFocus(), canvas_) << "the canvas takes the keyboard focus";
    ExpectCanvasShowsShape(canvas_);
}

// The main dialog's picture of the current shape: attached not ready on a
// 350 x 120 panel.
TEST(DisplayOnlyShapeCanvas, ShowsTheShapeWithoutHandlesAndIgnoresInput) {
    test::ScopedModuleFolder module;
    wxDialog host(nullptr, wxID_ANY, "shape thumbnail");
    host.SetClientSize(370, 140);
    auto* canvas = new LineShapePanel();
    canvas->Create(&host, 0, wxPoint(10, 10), wxSize(350, 120));
    new wxPanel(&host, wxID_ANY, wxPoint(0, 135), wxSize(5, 5));
    ShapeData shape;
    shape.points = {{0, 0}, {40, -60}, {100, 30}};
    shape.curve = true;
    canvas->AttachShape(false, &shape);
    test::ShowAndSettle(&host);

    const PictureRect r = canvas->DrawRect();
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{5, 60, 340, 55}));
    EXPECT_FALSE(canvas->IsReady());
    EXPECT_EQ(canvas->SelectedIndex(), -1);
    EXPECT_TRUE(SameImage(canvas->Backing().ConvertToImage(), Picture(*canvas, shape, -1)));
    EXPECT_FALSE(SameImage(canvas->Backing().ConvertToImage(), Picture(*canvas, shape, 0)));

    const Points before = shape.points;
    SendMouse(wxEVT_LEFT_DOWN, canvas, wxPoint(175, 90));
    SendMouse(wxEVT_MOTION, canvas, wxPoint(200, 30));
    SendMouse(wxEVT_LEFT_UP, canvas, wxPoint(200, 30));
    const wxPoint inner(5 + 339 * 40 / 100, 60 + 54 * -60 / 100);
    SendMouse(wxEVT_LEFT_DOWN, canvas, inner, /*ctrl=*/true);
    SendMouse(wxEVT_MOTION, canvas, inner, /*ctrl=*/true);
    SendKey(wxEVT_KEY_DOWN, canvas, WXK_DELETE);
    SendKey(wxEVT_KEY_DOWN, canvas, WXK_CONTROL, /*ctrl=*/true);
    SendKey(wxEVT_KEY_UP, canvas, WXK_CONTROL);
    EXPECT_EQ(shape.points, before);
    EXPECT_FALSE(canvas->IsDragging());
    EXPECT_FALSE(canvas->HasCapture());
    EXPECT_STREQ(canvas->CursorName(), "") << "no sign of editing";

    // Whoever changes the shape redraws the picture.
    shape.points = {{0, 0}, {100, 0}};
    shape.curve = false;
    canvas->Redraw();
    EXPECT_TRUE(SameImage(canvas->Backing().ConvertToImage(), Picture(*canvas, shape, -1)));
}

// ---------------------------------------------------------------------------
// The dialog

class ShapeEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg_ = new ShapeDlg(nullptr);
        test::ShowAndSettle(dlg_);
    }
    void TearDown() override {
        dlg_->Destroy();
        test::Pump(20);
    }
    ShapeData& Shape() { return dlg_->WorkingShape(); }
    std::string EntryPath(const std::string& name) const { return module_.Entry("shape", name + ".zelshape"); }
    void SelectRadio(wxRadioButton* radio) {
        RealClick(radio);
        ASSERT_TRUE(test::PumpUntil([&] { return radio->GetValue(); }));
        test::Pump(30);
    }
    // Edits the shape on the canvas: a point at (50 %, 50 %).
    void AddPoint() {
        test::SendMouse(wxEVT_LEFT_DOWN, dlg_->canvas, wxPoint(175, 110));
        test::SendMouse(wxEVT_LEFT_UP, dlg_->canvas, wxPoint(175, 110));
    }

    test::ScopedModuleFolder module_;
    test::MessageRecorder messages_;
    ShapeDlg* dlg_ = nullptr;
};

TEST_F(ShapeEditorTest, OpensWithAFreshStraightShapeWhateverLatestHolds) {
    ShapeData stored;
    stored.points = {{0, 10}, {40, 40}, {100, -10}};
    stored.curve = true;
    ASSERT_TRUE(stored.Save(kLatestName, true));

    ShapeDlg dlg(nullptr);
    EXPECT_EQ(dlg.GetTitle(), "Shape of lines");
    EXPECT_EQ(dlg.GetName(), "dialog");
    EXPECT_EQ(dlg.GetClientSize(), wxSize(370, 260));
    ShapeData& shape = dlg.WorkingShape();
    EXPECT_EQ(shape.points, (Points{{0, 0}, {100, 0}}));
    EXPECT_FALSE(shape.curve);
    EXPECT_TRUE(shape.technicalNib);
    EXPECT_EQ(shape.name, "latest");
    EXPECT_TRUE(dlg.straightRadio->GetValue());
    EXPECT_FALSE(dlg.curveRadio->GetValue());
    EXPECT_EQ(dlg.canvas->Shape(), &shape);
    EXPECT_EQ(dlg.canvas->GetId(), ShapeDlg::kCanvasId);
    EXPECT_EQ(dlg.okButton->GetId(), 5100);
    EXPECT_EQ(dlg.cancelButton->GetId(), 5101);
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ShapeEditorTest, CurveAndStraightSwitchTheLineType) {
    AddPoint();
    const wxImage straight = dlg_->canvas->Backing().ConvertToImage();
    SelectRadio(dlg_->curveRadio);
    EXPECT_TRUE(Shape().curve);
    EXPECT_FALSE(dlg_->straightRadio->GetValue());
    ExpectCanvasShowsShape(dlg_->canvas);
    EXPECT_FALSE(SameImage(dlg_->canvas->Backing().ConvertToImage(), straight)) << "the picture shows the curve";
    EXPECT_EQ(Shape().points, (Points{{0, 0}, {50, 50}, {100, 0}})) << "the points stay";

    SelectRadio(dlg_->straightRadio);
    EXPECT_FALSE(Shape().curve);
    EXPECT_TRUE(SameImage(dlg_->canvas->Backing().ConvertToImage(), straight));
}

TEST_F(ShapeEditorTest, SaveUnderANameKeepsTheEditorOpen) {
    AddPoint();
    SelectRadio(dlg_->curveRadio);
    const Points edited = Shape().points;

    // An empty name or a cancelled name dialog: nothing.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName(""));
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("other", wxID_CANCEL));
    EXPECT_FALSE(fs::exists(fs::path(module_.path()) / "shape" / "other.zelshape"));
    EXPECT_TRUE(messages_.requests().empty());

    // "latest" is the filter's own.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("latest"));
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_EQ(messages_.requests()[0].text, Translate("UsePluginMsg"));
    EXPECT_FALSE(fs::exists(EntryPath("latest")));
    messages_.Clear();

    // Forbidden characters become '_'.
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("a/b:c?"));
    ASSERT_TRUE(fs::exists(EntryPath("a_b_c_")));
    ShapeData loaded;
    ASSERT_TRUE(loaded.Load("a_b_c_"));
    EXPECT_EQ(loaded.points, edited);
    EXPECT_TRUE(loaded.curve);
    EXPECT_TRUE(messages_.requests().empty());

    // Saving over it asks; Cancel keeps the stored entry, OK replaces it.
    test::SendMouse(wxEVT_LEFT_DOWN, dlg_->canvas, wxPoint(90, 40));
    test::SendMouse(wxEVT_LEFT_UP, dlg_->canvas, wxPoint(90, 40));
    ASSERT_EQ(Shape().points.size(), 4u);
    const std::string before = test::ReadFileBytes(EntryPath("a_b_c_"));
    messages_.Answer(kMsgCancel);
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("a_b_c_"));
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_EQ(messages_.requests()[0].text, Translate("OverwriteMsg"));
    EXPECT_EQ(test::ReadFileBytes(EntryPath("a_b_c_")), before);
    messages_.Answer(kMsgOK);
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName("a_b_c_"));
    ASSERT_TRUE(loaded.Load("a_b_c_"));
    EXPECT_EQ(loaded.points, Shape().points);
    messages_.Clear();

    // A name the file system refuses: the user is told it was not saved.
    const std::string tooLong(300, 'n');
    wxTEST_DIALOG(Press(dlg_->saveButton), ExpectName(wxString::FromUTF8(tooLong)));
    ASSERT_EQ(messages_.requests().size(), 1u);
    EXPECT_EQ(messages_.requests()[0].caption, Translate("File write error"));
    EXPECT_NE(messages_.requests()[0].text.find(Translate("SaveErrorMsg")), std::string::npos);

    EXPECT_TRUE(dlg_->IsShown());
    EXPECT_FALSE(fs::exists(EntryPath("latest"))) << "only OK writes latest";
}

TEST(ShapeEditorRun, OkSavesLatestAndEndsWith4) {
    test::ScopedModuleFolder module;
    ShapeDlg dlg(nullptr);
    test::RunSoon([&] {
        test::SendMouse(wxEVT_LEFT_DOWN, dlg.canvas, wxPoint(175, 75));
        test::SendMouse(wxEVT_LEFT_UP, dlg.canvas, wxPoint(175, 75));
        dlg.curveRadio->SetValue(true);
        wxCommandEvent curve(wxEVT_RADIOBUTTON, ShapeDlg::kCurveId);
        curve.SetEventObject(dlg.curveRadio);
        dlg.curveRadio->GetEventHandler()->ProcessEvent(curve);
        RealClick(dlg.okButton);
    }, 200);
    EXPECT_EQ(dlg.ShowModal(), 4);
    ASSERT_TRUE(fs::exists(module.Entry("shape", "latest.zelshape")));
    ShapeData latest;
    ASSERT_TRUE(latest.Load(kLatestName));
    EXPECT_EQ(latest.points, (Points{{0, 0}, {50, 0}, {100, 0}}));
    EXPECT_TRUE(latest.curve);
    EXPECT_EQ(dlg.WorkingShape().points, latest.points) << "the creator reads the working shape";
    EXPECT_TRUE(dlg.WorkingShape().curve);
}

TEST(ShapeEditorRun, CancelAndEscapeEndWith16AndSaveNothing) {
    test::ScopedModuleFolder module;
    {
        ShapeDlg dlg(nullptr);
        test::RunSoon([&] {
            test::SendMouse(wxEVT_LEFT_DOWN, dlg.canvas, wxPoint(175, 75));
            test::SendMouse(wxEVT_LEFT_UP, dlg.canvas, wxPoint(175, 75));
            RealClick(dlg.cancelButton);
        }, 200);
        EXPECT_EQ(dlg.ShowModal(), 16);
    }
    {
        ShapeDlg dlg(nullptr);
        EXPECT_EQ(test::ShowAndPressEscape(dlg, dlg.okButton), 16);
    }
    EXPECT_FALSE(fs::exists(module.Entry("shape", "latest.zelshape")));
    EXPECT_FALSE(fs::exists(fs::path(module.path()) / "shape")) << "nothing written at all";
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
