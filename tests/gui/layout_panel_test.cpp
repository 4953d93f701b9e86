// The layout canvas with mouse and key events at pixel positions: the
// mapping of the 300 x 300 editor canvas, the hit radius, adding, dragging
// and Ctrl-click deletion, the limits, circle handles with and without
// Shift, the cursors, and the display-only thumbnail that ignores input.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/uiaction.h>

#include <cstring>
#include <memory>

#include "tests/gui/gui_support.h"
#include "tests/support/test_support.h"
#include "ui/cursors.h"
#include "ui/layout_dlg.h"
#include "ui/wx_picture_canvas.h"

namespace velmark {
namespace {

using test::SendKey;
using test::SendMouse;

// The layout editor, shown without its modal loop: its canvas is attached
// to the working layout, the line and circle settings panels.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg_ = new LayoutDlg(nullptr);
        test::ShowAndSettle(dlg_);
        canvas_ = dlg_->canvas;
        list_ = dlg_->linePanel->list;
    }
    void TearDown() override {
        if (canvas_->HasCapture()) canvas_->ReleaseMouse();
        dlg_->Destroy();
        test::Pump(20);
    }

    LayoutData& Layout() { return dlg_->layout; }
    wxPoint Pixel(IntPoint percent) const {
        const IntPoint p = canvas_->PercentToPixel(percent);
        return wxPoint(p.x, p.y);
    }
    void Click(wxPoint at, bool ctrl = false, bool shift = false) {
        SendMouse(wxEVT_LEFT_DOWN, canvas_, at, ctrl, shift);
        SendMouse(wxEVT_LEFT_UP, canvas_, at, ctrl, shift);
    }
    void SwitchToCircle() {
        dlg_->circleRadio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, LayoutDlg::kCircleRadioId);
        event.SetEventObject(dlg_->circleRadio);
        dlg_->circleRadio->GetEventHandler()->ProcessEvent(event);
    }
    int Box(int id) const { return dlg_->circlePanel->Box(id)->GetValue(); }

    test::ScopedModuleFolder module_;
    LayoutDlg* dlg_ = nullptr;
    LineLayoutPanel* canvas_ = nullptr;
    wxListBoxEx* list_ = nullptr;
};

TEST_F(CanvasTest, MapsPercentToTheMiddleHalfOfThe300PixelCanvas) {
    const PictureRect r = canvas_->DrawRect();
    EXPECT_EQ(r.x, 75);
    EXPECT_EQ(r.y, 75);
    EXPECT_EQ(r.width, 150);
    EXPECT_EQ(r.height, 150);
    // Going forward, 100 % lands on pixel 224, inside the 150-pixel draw rect, not on 75 + 150 =
    // 225.
    EXPECT_EQ(canvas_->PercentToPixel({0, 0}), (IntPoint{75, 75}));
    EXPECT_EQ(canvas_->PercentToPixel({100, 100}), (IntPoint{224, 224}));
    // The expected values follow (pixel - 75) * 100 / 150 truncated toward zero: 224 gives 149 *
    // 100 / 150 = 99.33, so 99; 0 gives -50; 299 gives 149; 74 gives -0.67, so 0; 73 gives -1.33,
    // so -1.
    EXPECT_EQ(canvas_->PixelToPercent(75, 75), (IntPoint{0, 0}));
    EXPECT_EQ(canvas_->PixelToPercent(224, 224), (IntPoint{99, 99}));
    EXPECT_EQ(canvas_->PixelToPercent(0, 299), (IntPoint{-50, 149}));
    EXPECT_EQ(canvas_->PixelToPercent(74, 74), (IntPoint{0, 0})) << "truncated toward zero";
    EXPECT_EQ(canvas_->PixelToPercent(73, 73), (IntPoint{-1, -1}));
    // The limits run from x up to x + width exclusive: -500 with a width of 1000 gives -500 to
    // 499, the range the X box's minimum and maximum show.
    const PictureRect limits = canvas_->Limits();
    EXPECT_EQ(limits.x, -500);
    EXPECT_EQ(limits.width, 1000);
    EXPECT_EQ(dlg_->linePanel->xBox->GetMin(), -500);
    EXPECT_EQ(dlg_->linePanel->xBox->GetMax(), 499);
}

// The hit area is a square: (77, 77) and (73, 73) are two pixels off the point on both axes and
// still hit, while (78, 77) and (72, 75) are three off on one axis and miss; (150, 150) is far
// from both points, so -1.
TEST_F(CanvasTest, HitsAPointWithinTwoPixels) {
    // The default layout: (0, 0) at pixel (75, 75), (0, 100) at (75, 224).
    const struct {
        wxPoint at;
        int32_t want;
    } cases[] = {
        {{75, 75}, 0},  {{77, 77}, 0},  {{73, 73}, 0},   {{77, 73}, 0},   {{78, 77}, -1},
        {{77, 78}, -1}, {{72, 75}, -1}, {{75, 222}, 1}, {{73, 226}, 1}, {{150, 150}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canvas_->HitTest(IntPoint{c.at.x, c.at.y}), c.want) << c.at.x << "," << c.at.y;
    }
}

TEST_F(CanvasTest, ClickOnAnEmptyPlaceAddsAPointAndDragsIt) {
    // (150 - 75) * 100 / 150 = 50 on both axes; the press appends {50, 50} as point 2, selects it
    // in the canvas and the list, and starts dragging it with the move cursor.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(150, 150));
    ASSERT_EQ(Layout().points.size(), 3u);
    EXPECT_EQ(Layout().points[2], (IntPoint{50, 50}));
    EXPECT_EQ(list_->GetCount(), 3u);
    EXPECT_EQ(list_->GetString(2), "[50, 50]");
    EXPECT_EQ(list_->GetSelection(), 2);
    EXPECT_EQ(canvas_->SelectedIndex(), 2);
    EXPECT_TRUE(canvas_->IsDragging());
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);

    // (180, 120) maps to (105 * 100 / 150, 45 * 100 / 150) = (70, 30); the X and Y boxes follow
    // every motion.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(180, 120));
    EXPECT_EQ(Layout().points[2], (IntPoint{70, 30}));
    EXPECT_EQ(dlg_->linePanel->xBox->GetValue(), 70);
    EXPECT_EQ(dlg_->linePanel->yBox->GetValue(), 30);
    EXPECT_EQ(list_->GetString(2), "[50, 50]") << "the list entry follows on release";
    // The release ends the drag and only then rewrites the list entry.
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(180, 120));
    EXPECT_FALSE(canvas_->IsDragging());
    EXPECT_EQ(list_->GetString(2), "[70, 30]");
}

TEST_F(CanvasTest, DraggingStopsAtTheLimits) {
    // A press on an existing point selects it and drags it without adding one.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({0, 100}));
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    // (-2000, 3000) maps to about (-1383, 1950); each axis is held to the limits, -500 below and
    // 499 above.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(-2000, 3000));
    EXPECT_EQ(Layout().points[1], (IntPoint{-500, 499}));
    EXPECT_EQ(dlg_->linePanel->xBox->GetValue(), -500);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(-2000, 3000));
    EXPECT_EQ(list_->GetString(1), "[-500, 499]");
    // The Y box's text shows the clamped value as well as its number.
    EXPECT_EQ(dlg_->linePanel->yBox->Text()->GetValue(), "499");
}

TEST_F(CanvasTest, ClickOutsideTheLimitsAddsNothing) {
    // A canvas whose limits end well inside its picture.
    wxDialog host(nullptr, wxID_ANY, "limits");
    // The canvas sits at (10, 10) of the dialog; the positions sent below are in the canvas's own
    // coordinates.
    host.SetClientSize(320, 320);
    auto* canvas = new LineLayoutPanel();
    canvas->Create(&host, 0, wxPoint(10, 10), wxSize(300, 300));
    // A second child keeps the dialog from stretching its only child over the whole client area,
    // so the canvas keeps its 300 x 300 size and the mapping of the editor.
    new wxPanel(&host, wxID_ANY, wxPoint(0, 315), wxSize(5, 5));
    LayoutData layout;
    // Editable, with limits of 0 to 100 % on both axes and no settings panels; the layout starts
    // with two points.
    canvas->Attach(true, PictureRect{0, 0, 100, 100}, nullptr, nullptr, &layout);
    test::ShowAndSettle(&host);
    // (10 - 75) * 100 / 150 = -43 on both axes lies below the limit of 0, so the press neither
    // adds a point nor drags.
    SendMouse(wxEVT_LEFT_DOWN, canvas, wxPoint(10, 10));  // (-43 %, -43 %)
    EXPECT_EQ(layout.points.size(), 2u);
    EXPECT_FALSE(canvas->IsDragging());
    // (150, 150) maps to 50 %, inside the limits, so the point is added and dragged.
    SendMouse(wxEVT_LEFT_DOWN, canvas, wxPoint(150, 150));  // inside
    EXPECT_EQ(layout.points.size(), 3u);
    EXPECT_TRUE(canvas->IsDragging());
    SendMouse(wxEVT_LEFT_UP, canvas, wxPoint(150, 150));

    // In Circle mode a press outside the limits starts no drag either.
    layout.SetCircleDefaults();
    canvas->SyncCircleBoxes();
    // The same outside press as before; inside the limits a Circle-mode press on an empty place
    // would drag the handle selected last.
    SendMouse(wxEVT_LEFT_DOWN, canvas, wxPoint(10, 10));
    EXPECT_FALSE(canvas->IsDragging());
}

TEST_F(CanvasTest, CtrlClickDeletesButNeverBelowTwoPoints) {
    // The click adds {50, 50} as point 2, giving three points.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(150, 150));
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(150, 150));
    ASSERT_EQ(Layout().points.size(), 3u);

    // Deleting point 1: the point after it takes its index and follows the
    // mouse until the release.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({0, 100}), /*ctrl=*/true);
    // Ctrl on point 1 removes {0, 100}; {50, 50} moves down to index 1, stays selected, and is
    // dragged because the button is still down.
    ASSERT_EQ(Layout().points.size(), 2u);
    EXPECT_EQ(list_->GetCount(), 2u);
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    EXPECT_EQ(list_->GetSelection(), 1);
    EXPECT_EQ(list_->GetString(1), "[50, 50]");
    EXPECT_TRUE(canvas_->IsDragging());
    // (105, 105) maps to (20, 20), moving the point that took the deleted one's place.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(105, 105), true);
    EXPECT_EQ(Layout().points[1], (IntPoint{20, 20}));
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(105, 105), true);

    // With two points Ctrl-click only selects.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({0, 0}), true);
    // Two points are the minimum, so Ctrl on point 0 removes nothing and only selects it.
    EXPECT_EQ(Layout().points.size(), 2u);
    EXPECT_EQ(canvas_->SelectedIndex(), 0);
    EXPECT_EQ(list_->GetSelection(), 0);
    SendMouse(wxEVT_LEFT_UP, canvas_, Pixel({0, 0}), true);

    // Deleting the last point selects the new last one.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(200, 100));
    // (200, 100) maps to (83, 16) after truncation and is added as point 2.
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(200, 100));
    ASSERT_EQ(Layout().points.size(), 3u);
    // Ctrl on that last point deletes it; with nothing after it, index 1, {20, 20}, becomes the
    // selection, which the X box then shows.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(200, 100), true);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(200, 100), true);
    EXPECT_EQ(Layout().points.size(), 2u);
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    EXPECT_EQ(dlg_->linePanel->xBox->GetValue(), 20);
}

TEST_F(CanvasTest, KeysDeleteTheListsSelectedPoint) {
    // Adds {50, 50} and, from (200, 150), {83, 50} after the two default points.
    for (const wxPoint at : {wxPoint(150, 150), wxPoint(200, 150)}) Click(at);
    ASSERT_EQ(Layout().points.size(), 4u);
    // The keys act on the list's selection, not the canvas's.
    list_->SetSelection(1);
    // Delete removes {0, 100}; {50, 50} moves up to index 1 and the list keeps index 1 selected.
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_DELETE);
    ASSERT_EQ(Layout().points.size(), 3u);
    EXPECT_EQ(Layout().points[1], (IntPoint{50, 50}));
    EXPECT_EQ(list_->GetSelection(), 1);
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_BACK);
    EXPECT_EQ(Layout().points.size(), 2u);
    // With two points left the key removes nothing.
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_DELETE);
    EXPECT_EQ(Layout().points.size(), 2u) << "two points stay";

    // The list takes the same keys; without a selection Back does nothing.
    Click(wxPoint(150, 150));
    ASSERT_EQ(Layout().points.size(), 3u);
    // With no list selection Back has nothing to remove.
    list_->SetSelection(wxNOT_FOUND);
    SendKey(wxEVT_KEY_DOWN, list_, WXK_BACK);
    EXPECT_EQ(Layout().points.size(), 3u);
    // Keys sent to the list itself delete in the same way, and the same two-point minimum stops
    // the last Delete.
    list_->SetSelection(0);
    SendKey(wxEVT_KEY_DOWN, list_, WXK_BACK);
    EXPECT_EQ(Layout().points.size(), 2u);
    EXPECT_EQ(list_->GetCount(), 2u);
    SendKey(wxEVT_KEY_DOWN, list_, WXK_DELETE);
    EXPECT_EQ(Layout().points.size(), 2u);
}

TEST_F(CanvasTest, CursorsShowWhatAClickWouldDo) {
    // Motion alone sets the cursor to what a press there would do: adding on an empty place,
    // moving over a point.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(150, 150));
    EXPECT_STREQ(canvas_->CursorName(), kCursorAdd);
    SendMouse(wxEVT_MOTION, canvas_, Pixel({0, 0}));
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    // Ctrl over a point shows the delete cursor only when a deletion would be allowed, that is
    // with more than two points.
    SendMouse(wxEVT_MOTION, canvas_, Pixel({0, 0}), /*ctrl=*/true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove) << "two points cannot lose one";
    // A third point makes Ctrl over point 0 a deletion.
    Click(wxPoint(150, 150));
    SendMouse(wxEVT_MOTION, canvas_, Pixel({0, 0}), true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorDelete);

    // Pressing and releasing Ctrl with the pointer over a point.
    wxUIActionSimulator sim;
    const wxPoint over = Pixel({0, 0});
    // The real pointer is placed over the point as well, so the pointer's actual place and the
    // last motion agree when the Ctrl key alone changes the cursor.
    sim.MouseMove(canvas_->ClientToScreen(over));
    test::Pump(50);
    SendMouse(wxEVT_MOTION, canvas_, over);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
    // Pressing Ctrl without moving switches to the delete cursor; releasing it switches back.
    SendKey(wxEVT_KEY_DOWN, canvas_, WXK_CONTROL, /*ctrl=*/true);
    EXPECT_STREQ(canvas_->CursorName(), kCursorDelete);
    SendKey(wxEVT_KEY_UP, canvas_, WXK_CONTROL);
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);

    // In Circle mode only the handles have a cursor of their own; elsewhere the name is empty.
    SwitchToCircle();
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(20, 280));
    EXPECT_STREQ(canvas_->CursorName(), "") << "the standard arrow off the handles";
    // Pixel({50, 50}) is the circle's centre handle.
    SendMouse(wxEVT_MOTION, canvas_, Pixel({50, 50}));
    EXPECT_STREQ(canvas_->CursorName(), kCursorMove);
}

TEST_F(CanvasTest, CircleCornersKeepTheirDistanceAndShiftMakesACircle) {
    SwitchToCircle();
    ASSERT_TRUE(Layout().circleMode);
    // Handle 1, the top-left corner (-23 %, -23 %), towards the centre.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({-23, -23}));
    // The corner handle at (-23 %, -23 %) is handle 1; the centre is point 0 at (50, 50).
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    // Dragged onto the centre, the radii stop at 5 rather than reaching 0; point 1 holds the
    // radii, which the radius boxes show.
    SendMouse(wxEVT_MOTION, canvas_, Pixel({50, 50}));
    EXPECT_EQ(Layout().points[1], (IntPoint{5, 5})) << "5 % from the centre each way";
    EXPECT_EQ(Box(CircleLayoutSettingPanel::kRadiusXId), 5);
    EXPECT_EQ(Box(CircleLayoutSettingPanel::kRadiusYId), 5);
    // To (0 %, 40 %): radii 50 and 10, or 50 and 50 with Shift.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(75, 135));
    EXPECT_EQ(Layout().points[1], (IntPoint{50, 10}));
    // With Shift the two radii become equal; here both take 50.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(75, 135), false, /*shift=*/true);
    EXPECT_EQ(Layout().points[1], (IntPoint{50, 50}));
    EXPECT_EQ(Box(CircleLayoutSettingPanel::kRadiusYId), 50);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(75, 135));
    EXPECT_EQ(Layout().points[0], (IntPoint{50, 50})) << "the centre stays";

    // A press on an empty place drags the handle selected last.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, wxPoint(280, 20));
    // (280, 20) is on no handle, yet the press drags handle 1 again and adds nothing.
    EXPECT_TRUE(canvas_->IsDragging());
    EXPECT_EQ(canvas_->SelectedIndex(), 1);
    // (105, 120) maps to (20, 30), so the radii become |20 - 50| = 30 and |30 - 50| = 20.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(105, 120));  // (20 %, 30 %)
    EXPECT_EQ(Layout().points[1], (IntPoint{30, 20}));
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(105, 120));

    // The centre is held to the centre boxes' range.
    SendMouse(wxEVT_LEFT_DOWN, canvas_, Pixel({50, 50}));
    EXPECT_EQ(canvas_->SelectedIndex(), 0);
    // The centre is held to -200 and 200, narrower than the -500 to 499 limits of line mode.
    SendMouse(wxEVT_MOTION, canvas_, wxPoint(-3000, 3000));
    EXPECT_EQ(Layout().points[0], (IntPoint{-200, 200}));
    EXPECT_EQ(Box(CircleLayoutSettingPanel::kCentreXId), -200);
    EXPECT_EQ(Box(CircleLayoutSettingPanel::kCentreYId), 200);
    SendMouse(wxEVT_LEFT_UP, canvas_, wxPoint(-3000, 3000));
    EXPECT_EQ(Layout().points.size(), 3u) << "Circle mode adds nothing";
}

TEST_F(CanvasTest, ARealClickAddsAPoint) {
    // A click through the X server takes the real event path; (150, 120) maps to (50, 30).
    wxUIActionSimulator sim;
    sim.MouseMove(canvas_->ClientToScreen(wxPoint(150, 120)));
    sim.MouseClick();
    // The wait needs both the third point and the end of the drag, so the release must have
    // arrived too.
    ASSERT_TRUE(test::PumpUntil([&] { return Layout().points.size() == 3u && !canvas_->IsDragging(); }));
    EXPECT_EQ(Layout().points[2], (IntPoint{50, 30}));
    EXPECT_EQ(list_->GetString(2), "[50, 30]");
    EXPECT_EQ(wxWindow::FindFocus(), canvas_) << "the canvas takes the keyboard focus";
}

// The thumbnail of the main dialog: attached without editing on a 170 x 170
// panel, without settings panels.
TEST(DisplayOnlyCanvas, ShowsTheLayoutWithoutHandlesAndIgnoresInput) {
    test::ScopedModuleFolder module;
    wxDialog host(nullptr, wxID_ANY, "thumbnail");
    host.SetClientSize(200, 200);
    auto* canvas = new LineLayoutPanel();
    canvas->Create(&host, 0, wxPoint(10, 10), wxSize(170, 170));
    // A second child, as in the limits test, so the canvas keeps its 170 x 170 size.
    new wxPanel(&host, wxID_ANY, wxPoint(0, 190), wxSize(5, 5));
    LayoutData layout;
    layout.points = {{10, 10}, {90, 20}, {50, 90}};
    // Not editable, with empty limits and no settings panels; it only draws the layout.
    canvas->Attach(false, PictureRect{0, 0, 0, 0}, nullptr, nullptr, &layout);
    test::ShowAndSettle(&host);

    EXPECT_FALSE(canvas->IsEditable());
    EXPECT_TRUE(canvas->IsReady());
    // Nothing is selected, so no handle is drawn.
    EXPECT_EQ(canvas->SelectedIndex(), -1);
    // The middle half again: 170 / 4 = 42.5 truncates to 42, and the width is 170 / 2 = 85.
    EXPECT_EQ(canvas->DrawRect().x, 42);
    EXPECT_EQ(canvas->DrawRect().width, 85);

    // Draws the layout into a fresh bitmap of the canvas's size, with handle `selected` shown or,
    // for -1, none; the surface ends in its own scope, so its drawing is finished before the
    // bitmap is converted.
    const auto picture = [&](int32_t selected) {
        wxBitmap bitmap(170, 170);
        {
            WxPictureCanvas surface(bitmap);
            layout.Draw(surface, selected, canvas->DrawRect());
        }
        return bitmap.ConvertToImage();
    };
    // The canvas's backing is compared as raw RGB bytes; wxImage holds 3 bytes per pixel, so 170 *
    // 170 * 3 covers every pixel.
    const wxImage shown = canvas->Backing().ConvertToImage();
    const wxImage withoutHandles = picture(-1);
    const wxImage withHandles = picture(0);
    ASSERT_EQ(shown.GetSize(), withoutHandles.GetSize());
    EXPECT_EQ(0, memcmp(shown.GetData(), withoutHandles.GetData(), 170 * 170 * 3));
    // Drawing handle 0 changes some pixels, so matching only the handle-less picture shows the
    // thumbnail draws none.
    EXPECT_NE(0, memcmp(shown.GetData(), withHandles.GetData(), 170 * 170 * 3));

    // Press, drag, release, a Ctrl press and Delete must all leave the points unchanged.
    const auto before = layout.points;
    SendMouse(wxEVT_LEFT_DOWN, canvas, wxPoint(85, 85));
    SendMouse(wxEVT_MOTION, canvas, wxPoint(60, 60));
    SendMouse(wxEVT_LEFT_UP, canvas, wxPoint(60, 60));
    SendMouse(wxEVT_LEFT_DOWN, canvas, wxPoint(50, 50), /*ctrl=*/true);
    SendKey(wxEVT_KEY_DOWN, canvas, WXK_DELETE);
    EXPECT_EQ(layout.points, before);
    EXPECT_FALSE(canvas->IsDragging());
    EXPECT_STREQ(canvas->CursorName(), "");

    // Whoever changes the layout redraws the thumbnail.
    layout.points.push_back({0, 0});
    // Redraw rebuilds the backing from the layout's four points, which must match a fresh drawing
    // without handles.
    canvas->Redraw();
    const wxImage redrawn = canvas->Backing().ConvertToImage();
    EXPECT_EQ(0, memcmp(redrawn.GetData(), picture(-1).GetData(), 170 * 170 * 3));
}

TEST(CanvasCursors, ThreeMonochromeArrowsWithTheirHotspot) {
    std::vector<wxImage> images;
    // Each of the three named cursors is loaded from the module as an image and checked.
    for (const char* name : {kCursorAdd, kCursorMove, kCursorDelete}) {
        const wxImage image = ModuleCursorImage(name);
        ASSERT_TRUE(image.IsOk()) << name;
        EXPECT_EQ(image.GetSize(), wxSize(32, 32)) << name;
        // The hotspot is (1, 1), the pixel that must be opaque as the arrow's tip, while the
        // corner (0, 0) is masked out.
        EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), 1) << name;
        EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), 1) << name;
        ASSERT_TRUE(image.HasMask()) << name;
        EXPECT_FALSE(image.IsTransparent(1, 1)) << name << ": the tip";
        EXPECT_TRUE(image.IsTransparent(0, 0)) << name;
        // Every opaque pixel must be pure black or pure white, and both colours must occur.
        int black = 0, white = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (image.IsTransparent(x, y)) continue;
                const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
                ASSERT_TRUE((r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255))
                    << name << " at " << x << "," << y;
                (r == 0 ? black : white)++;
            }
        EXPECT_GT(black, 0);
        EXPECT_GT(white, 0);
        EXPECT_TRUE(ModuleCursor(name).IsOk()) << name;
        images.push_back(image);
    }
    // Compared pairwise over their 32 * 32 * 3 RGB bytes, no two images are equal.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(0, memcmp(images[i].GetData(), images[j].GetData(), 32 * 32 * 3)) << "each has its own sign";
    // An unknown name has no image, yet ModuleCursor still returns a usable cursor.
    EXPECT_FALSE(ModuleCursorImage("WXCURSOR_OTHER").IsOk());
    EXPECT_TRUE(ModuleCursor("WXCURSOR_OTHER").IsOk()) << "the standard arrow";
}

}  // namespace
}  // namespace velmark

// Runs the suite through the GUI test runner instead of gtest's default main.
int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
