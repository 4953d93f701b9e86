// The scroll panel and the preview on a stand-in for the main dialog under
// a private X server, driven with real toolkit events: the bars it shows for
// each content size, zooming without re-centring, panning, scrolling with a
// bar, Ctrl+click placement, and what the host paints.
#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "host/image_exchange.h"
#include "hostprog/hostkit/display_pixels.h"
#include "hostprog/hostkit/test_host.h"
#include "tests/gui/stand_in_dialog.h"
#include "tests/support/test_support.h"
#include "ui/toolkit.h"

namespace velmark {
namespace {

using hostkit::HostImage;
using hostkit::RunOptions;
using hostkit::TestHost;
using test::Pump;
using test::PumpUntil;
using test::StandInDialog;

void NoModule(int16_t, void*, intptr_t*, int16_t* result) { *result = 0; }

// A page with something to look at: soft colour gradients and a grid of
// darker squares, opaque RGB (with a transparency plane when asked).
HostImage TestPage(int32_t w, int32_t h, bool transparency) {
    HostImage image;
    image.width = w;
    image.height = h;
    image.imageMode = plugInModeRGBColor;
    image.colourPlanes = 3;
    image.transparency = transparency;
    image.Allocate(255);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.Pixel(x, y);
            const bool square = (x / 40 + y / 40) % 2 == 0 && x % 40 > 5 && y % 40 > 5;
            p[0] = static_cast<uint8_t>(square ? 90 : 200 + x * 55 / std::max(w, 1));
            p[1] = static_cast<uint8_t>(square ? 110 : 220 - y * 60 / std::max(h, 1));
            p[2] = static_cast<uint8_t>(square ? 160 : 240);
        }
    return image;
}

// The stand-in dialog over a page served by the recording host, with the
// renderer bound to it as the start selector binds it.
class PreviewDialog : public ::testing::Test {
protected:
    void Open(int32_t w, int32_t h, bool transparency = false) {
        image_ = TestPage(w, h, transparency);
        RunOptions options;
        options.foreColor[0] = 20;
        options.foreColor[1] = 30;
        options.foreColor[2] = 40;
        ASSERT_EQ(host_.Begin(image_, options), "");
        ASSERT_EQ(PrepareHostImage(host_.record(), renderer_), noErr);
        dialog_ = std::make_unique<StandInDialog>(&renderer_, &host_.record());
        dialog_->Show();
        Pump(100);
    }
    void TearDown() override {
        if (dialog_ != nullptr) {
            dialog_->Hide();
            dialog_.reset();
            Pump(20);
        }
        host_.End(false);
    }
    ZELPreviewPanel& Preview() { return dialog_->preview; }
    // The last area the preview asked the host for.
    VRect LastRequest() const {
        const auto requests = host_.AdvanceRequests();
        return requests.empty() ? VRect{-1, -1, -1, -1} : requests.back().inRect;
    }
    // Screen position of a panel position.
    wxPoint OnScreen(int x, int y) { return Preview().ClientToScreen(wxPoint(x, y)); }

    HostImage image_;
    TestHost host_{&NoModule};
    EffectRenderer renderer_;
    std::unique_ptr<StandInDialog> dialog_;
};

// The bars for each content size: none when it fits (also exactly), one
// for a single overflowing direction, both when a shown bar takes the room
// the other direction needed; each bar's range ends at the hidden pixels.
TEST_F(PreviewDialog, ScrollBarsFollowTheContentSize) {
    Open(40, 30);
    wxScrollPanel& panel = Preview();
    const wxSize client = panel.GetClientSize();
    const int c = client.x;
    ASSERT_EQ(client.y, c);
    const int vsW = panel.VerticalBar().GetSize().x;
    const int hsH = panel.HorizontalBar().GetSize().y;
    ASSERT_GT(vsW, 0);
    ASSERT_GT(hsH, 0);

    struct Case {
        const char* what;
        int w, h;
        bool horizontal, vertical;
        int hOverflow, vOverflow;  // checked for shown bars
    } cases[] = {
        {"smaller", c - 10, c - 10, false, false, 0, 0},
        {"exactly the client area", c, c, false, false, 0, 0},
        {"wider", c + 100, c - hsH - 10, true, false, 100, 0},
        {"taller", c - vsW - 10, c + 50, false, true, 0, 50},
        {"taller and too wide beside the vertical bar", c - 5, c + 50, true, true, vsW - 5, 50 + hsH},
        {"wider and taller", c + 100, c + 50, true, true, 100 + vsW, 50 + hsH},
    };
    for (const Case& k : cases) {
        panel.SetVirtualSize(k.w, k.h);
        Pump(10);
        EXPECT_EQ(panel.HorizontalBar().IsShown(), k.horizontal) << k.what;
        EXPECT_EQ(panel.VerticalBar().IsShown(), k.vertical) << k.what;
        if (k.horizontal) {
            EXPECT_EQ(panel.HorizontalBar().GetRange() - panel.HorizontalBar().GetThumbSize(), k.hOverflow) << k.what;
        }
        if (k.vertical) {
            EXPECT_EQ(panel.VerticalBar().GetRange() - panel.VerticalBar().GetThumbSize(), k.vOverflow) << k.what;
        }
        const wxSize visible = panel.GetVisibleSize();
        EXPECT_EQ(visible.x, c - (k.vertical ? vsW : 0)) << k.what;
        EXPECT_EQ(visible.y, c - (k.horizontal ? hsH : 0)) << k.what;
        // Bars sit along the right and bottom edges without overlapping.
        if (k.horizontal) {
            EXPECT_EQ(panel.HorizontalBar().GetPosition(), wxPoint(0, c - hsH)) << k.what;
            EXPECT_EQ(panel.HorizontalBar().GetSize().x, c - (k.vertical ? vsW : 0)) << k.what;
        }
        if (k.vertical) {
            EXPECT_EQ(panel.VerticalBar().GetPosition(), wxPoint(c - vsW, 0)) << k.what;
            EXPECT_EQ(panel.VerticalBar().GetSize().y, c - (k.horizontal ? hsH : 0)) << k.what;
        }
    }
    // A kept position that no longer fits is clamped into the new range.
    panel.SetVirtualSize(c + 500, c + 500);
    panel.HorizontalBar().SetThumbPosition(400);
    panel.SetVirtualSize(c + 100, c + 500);
    EXPECT_EQ(panel.HorizontalBar().GetThumbPosition(), 100 + vsW);
}

// Zooming keeps each bar's position in panel pixels, clamped to the new
// range: the view is not re-centred.
TEST_F(PreviewDialog, ZoomKeepsTheBarPositions) {
    Open(1500, 900);
    ZELPreviewPanel& preview = Preview();
    preview.SetZoom(800);
    ASSERT_TRUE(preview.HorizontalBar().IsShown());
    preview.HorizontalBar().SetThumbPosition(5000);
    preview.VerticalBar().SetThumbPosition(3000);
    preview.SetZoom(400);
    EXPECT_EQ(preview.ScrollX(), 5000);
    EXPECT_EQ(preview.ScrollY(), 3000);
    EXPECT_EQ(LastRequest().left, 5000 * 100 / 400);
    EXPECT_EQ(LastRequest().top, 3000 * 100 / 400);

    preview.SetZoom(50);
    const wxSize visible = preview.GetVisibleSize();
    EXPECT_EQ(preview.ScrollX(), 750 - visible.x);  // the whole overflow at 50 %
    EXPECT_EQ(preview.ScrollY(), 450 - visible.y);
    preview.SetZoom(100);
    EXPECT_EQ(preview.ScrollX(), 750 - visible.x);
    EXPECT_EQ(preview.ScrollY(), 450 - visible.y);
    EXPECT_EQ(LastRequest().left, 750 - visible.x);
    EXPECT_EQ(preview.Zoom(), 100);
    preview.SetZoom(30);  // not a zoom of the preview: ignored
    EXPECT_EQ(preview.Zoom(), 100);
}

// Dragging with the left button moves the view with the mouse, with the
// sizing cursor while it lasts, and redraws through the posted scroll event.
TEST_F(PreviewDialog, PanningMovesTheViewWithTheMouse) {
    Open(1000, 800);
    ZELPreviewPanel& preview = Preview();
    preview.SetZoom(100);
    preview.HorizontalBar().SetThumbPosition(100);
    preview.VerticalBar().SetThumbPosition(100);
    wxUIActionSimulator sim;
    sim.MouseMove(OnScreen(200, 200));
    Pump();
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return preview.Dragging(); }));
    EXPECT_TRUE(preview.GetCursor().IsOk());
    sim.MouseMove(OnScreen(150, 120));
    ASSERT_TRUE(PumpUntil([&] { return preview.ScrollX() == 150 && preview.ScrollY() == 180; }))
        << preview.ScrollX() << "," << preview.ScrollY();
    ASSERT_TRUE(PumpUntil([&] { return LastRequest().left == 150 && LastRequest().top == 180; }));
    // Dragging past the start clamps at 0.
    sim.MouseMove(OnScreen(340, 340));
    ASSERT_TRUE(PumpUntil([&] { return preview.ScrollX() == 0 && preview.ScrollY() == 0; }))
        << preview.ScrollX() << "," << preview.ScrollY();
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return !preview.Dragging(); }));
    EXPECT_FALSE(preview.GetCursor().IsOk());
    EXPECT_FALSE(preview.HasCapture());
}

TEST_F(PreviewDialog, NoPanningWithoutBars) {
    Open(200, 150);
    ZELPreviewPanel& preview = Preview();
    preview.SetZoom(100);
    ASSERT_FALSE(preview.HorizontalBar().IsShown());
    ASSERT_FALSE(preview.VerticalBar().IsShown());
    wxUIActionSimulator sim;
    sim.MouseMove(OnScreen(175, 175));
    Pump();
    sim.MouseDown();
    Pump(150);
    EXPECT_FALSE(preview.Dragging());
    EXPECT_FALSE(preview.GetCursor().IsOk());
    sim.MouseUp();
    Pump();
    EXPECT_TRUE(dialog_->calls.empty());
}

// A click in a bar's trough scrolls; the posted scroll event redraws the
// new view.
TEST_F(PreviewDialog, ScrollBarClicksRedrawTheView) {
    Open(1200, 300);
    ZELPreviewPanel& preview = Preview();
    preview.SetZoom(100);
    ASSERT_TRUE(preview.HorizontalBar().IsShown());
    const wxScrollBar& bar = preview.HorizontalBar();
    wxUIActionSimulator sim;
    sim.MouseMove(bar.ClientToScreen(wxPoint(bar.GetSize().x - 10, bar.GetSize().y / 2)));
    Pump();
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return preview.ScrollX() > 0; }));
    ASSERT_TRUE(PumpUntil([&] { return LastRequest().left == preview.ScrollX(); }))
        << LastRequest().left << " vs " << preview.ScrollX();
}

// Ctrl+click puts the layout's first point under the mouse; Shift+Ctrl+click
// its last point (a line) or its radii (a circle); "Location relationship"
// becomes "Fit"; the render is stopped first and the dialog told after.
TEST_F(PreviewDialog, CtrlClickPlacesTheLayoutsPoints) {
    Open(400, 200);
    ZELPreviewPanel& preview = Preview();
    preview.SetZoom(100);
    const PanelRect image = preview.GetImageRect();
    ASSERT_EQ(image.width, preview.GetVisibleSize().x + 1);
    ASSERT_GT(image.y, 0);  // the page is lower than the view: centred
    wxUIActionSimulator sim;
    const auto ctrlClick = [&](int x, int y, bool shift) {
        dialog_->calls.clear();
        sim.MouseMove(OnScreen(x, y));
        Pump();
        sim.KeyDown(WXK_CONTROL);
        if (shift) sim.KeyDown(WXK_SHIFT);
        sim.MouseClick();
        if (shift) sim.KeyUp(WXK_SHIFT);
        sim.KeyUp(WXK_CONTROL);
        return PumpUntil([&] { return dialog_->calls.size() == 2; });
    };
    EffectParams& params = renderer_.params;

    struct Case {
        const char* what;
        bool circle, shift;
        int x, y;  // panel position
        std::vector<IntPoint> want;
    } cases[] = {
        {"first point at the image's corner", false, false, image.x, image.y, {{0, 0}, {0, 100}}},
        {"last point of a line", false, true, image.x + 200, image.y + 100, {{0, 0}, {50, 50}}},
        {"circle centre", true, false, image.x + 100, image.y + 50, {{25, 25}, {73, 73}, {0, 360}}},
        {"circle radii", true, true, image.x + 300, image.y + 20, {{25, 25}, {50, 15}, {0, 360}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.circle && !params.layout.circleMode) params.layout.SetCircleDefaults();
        params.locationRelationship = 2;
        ASSERT_TRUE(ctrlClick(c.x, c.y, c.shift));
        EXPECT_EQ(dialog_->calls, (std::vector<std::string>{"stop", "layout changed"}));
        ASSERT_EQ(params.layout.points.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(params.layout.points[i], c.want[i]) << i << ": " << params.layout.points[i].x << ","
                                                          << params.layout.points[i].y;
        EXPECT_EQ(params.locationRelationship, 0);
    }
    // Without Ctrl nothing is edited (and without bars nothing pans).
    dialog_->calls.clear();
    sim.MouseMove(OnScreen(image.x + 10, image.y + 10));
    Pump();
    sim.MouseClick();
    Pump(150);
    EXPECT_TRUE(dialog_->calls.empty());
}

// What the host paints is the display buffer: in the image rectangle each
// screen pixel is the buffer pixel's colour, the lines in the foreground
// colour; the rest of the view is background.
TEST_F(PreviewDialog, TheHostPaintsTheDisplayBuffer) {
    Open(300, 200);
    ZELPreviewPanel& preview = Preview();
    // A full-coverage block of lines at image (50..59, 20..29).
    for (int y = 20; y < 30; ++y)
        for (int x = 50; x < 60; ++x) renderer_.maskBuffer[y * renderer_.width + x] = 255;
    for (int32_t zoom : {100, 200}) {
        preview.SetZoom(zoom);
        preview.Refresh();
        Pump(150);
        ASSERT_GT(host_.Count(hostkit::HostCall::kDisplayPixels), 0);
        const PanelRect r = preview.GetImageRect();
        const wxImage screen = test::GrabScreen();
        ASSERT_TRUE(screen.IsOk());
        const wxPoint origin = preview.ClientToScreen(wxPoint(0, 0));
        const PreviewImage& picture = preview.Image();
        int bad = 0;
        for (int j = 0; j < r.height; ++j)
            for (int k = 0; k < r.width; ++k) {
                const uint8_t* p = picture.Buffer() + (j * picture.BufferWidth() + k) * picture.Planes();
                uint8_t rgb[3];
                hostkit::PlanesToRgb(plugInModeRGBColor, p, 1, rgb);
                const int sx = origin.x + r.x + k, sy = origin.y + r.y + j;
                if (sx >= screen.GetWidth() || sy >= screen.GetHeight()) continue;
                // Under the bars the panel's own picture is hidden.
                if (preview.VerticalBar().IsShown() && r.x + k >= preview.GetVisibleSize().x) continue;
                if (preview.HorizontalBar().IsShown() && r.y + j >= preview.GetVisibleSize().y) continue;
                bad += screen.GetRed(sx, sy) != rgb[0] || screen.GetGreen(sx, sy) != rgb[1] ||
                       screen.GetBlue(sx, sy) != rgb[2];
            }
        EXPECT_EQ(bad, 0) << "zoom " << zoom;
        // The line block in the foreground colour.
        const int lx = origin.x + r.x + (55 * zoom / 100), ly = origin.y + r.y + (25 * zoom / 100);
        EXPECT_EQ(screen.GetRed(lx, ly), 20);
        EXPECT_EQ(screen.GetGreen(lx, ly), 30);
        EXPECT_EQ(screen.GetBlue(lx, ly), 40);
    }
}

// A screenshot for review: the stand-in dialog over a page with focus
// lines at 100 % and 10 %.
TEST_F(PreviewDialog, ScreenshotsForReview) {
    Open(1200, 1600, true);
    renderer_.params.layout.SetCircleDefaults();
    renderer_.params.direction = 0;
    renderer_.params.antialias = 1;
    renderer_.params.space = 6;
    renderer_.params.length = 500;
    renderer_.params.thickness = 8;
    renderer_.Render(1234);
    dialog_->presets.Append("demo-focus");
    dialog_->presets.Append("<Latest>");
    dialog_->presets.Append("<Create>");
    dialog_->presets.SetSelection(1);
    const std::filesystem::path folder = std::filesystem::path(VELMARK_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    for (int32_t zoom : {100, 10}) {
        Preview().SetZoom(zoom);
        if (zoom == 100) {
            Preview().HorizontalBar().SetThumbPosition(300);
            Preview().VerticalBar().SetThumbPosition(200);
            Preview().RedrawPreview(false);
        }
        Pump(200);
        const wxImage shot = test::GrabScreen().GetSubImage(dialog_->GetScreenRect());
        ASSERT_TRUE(shot.IsOk());
        const std::string path = (folder / ("preview-" + std::to_string(zoom) + ".png")).string();
        EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG));
        std::printf("screenshot: %s\n", path.c_str());
    }
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
