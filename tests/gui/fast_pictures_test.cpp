// The quick ways of drawing the editor pictures give the very same pixels as
// the slow ones: solid one-pixel lines stroked directly against the drawing
// context's own lines, and pictures drawn through the culling canvas against
// the same pictures drawn call by call.
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "layout/culling_canvas.h"
#include "layout/layout_data.h"
#include "shape/shape_data.h"
#include "tests/gui/gui_support.h"
#include "ui/wx_picture_canvas.h"

namespace velmark {
namespace {

constexpr int kSize = 300;

wxImage Draw(const std::function<void(PictureCanvas&)>& paint, bool culled) {
    wxBitmap bitmap(kSize, kSize, 24);
    {
        WxPictureCanvas target(bitmap);
        if (culled) {
            CullingCanvas canvas(target);
            paint(canvas);
        } else {
            paint(target);
        }
    }
    return bitmap.ConvertToImage();
}

size_t DifferentPixels(const wxImage& a, const wxImage& b) {
    size_t n = 0;
    for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i) n += std::memcmp(a.GetData() + 3 * i, b.GetData() + 3 * i, 3) != 0;
    return n;
}

// A small generator of the classic kind, so that the cases are the same on
// every run.
class Random {
public:
    int Next(int n) {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF) % n;
    }

private:
    uint32_t state_ = 7;
};

TEST(DirectLines, MatchTheDrawingContextsLines) {
    // Lines of every kind: dots, short steps, long lines in all directions,
    // lines leaving the bitmap; each in its own colour, over each other.
    Random random;
    struct Line {
        int x1, y1, x2, y2;
        Rgb colour;
    };
    std::vector<Line> lines;
    for (int i = 0; i < 3000; ++i) {
        const int x1 = random.Next(400) - 50, y1 = random.Next(400) - 50;
        int x2 = x1, y2 = y1;
        switch (i % 4) {
            case 0: x2 += random.Next(7) - 3; y2 += random.Next(7) - 3; break;
            case 1: y2 = random.Next(400) - 50; break;
            default: x2 = random.Next(400) - 50; y2 = random.Next(400) - 50; break;
        }
        lines.push_back({x1, y1, x2, y2, Rgb{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29)}});
    }
    wxBitmap direct(kSize, kSize, 24);
    {
        WxPictureCanvas canvas(direct);
        canvas.Clear(kWhite);
        for (const Line& l : lines) {
            canvas.SetPen(l.colour, 1, PenStyle::kSolid);
            canvas.DrawLine(l.x1, l.y1, l.x2, l.y2);
        }
    }
    wxBitmap reference(kSize, kSize, 24);
    {
        wxMemoryDC dc(reference);
        dc.GetGraphicsContext()->SetAntialiasMode(wxANTIALIAS_NONE);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        for (const Line& l : lines) {
            dc.SetPen(wxPen(wxColour(l.colour.r, l.colour.g, l.colour.b), 1, wxPENSTYLE_SOLID));
            dc.DrawLine(l.x1, l.y1, l.x2, l.y2);
        }
        dc.SetPen(wxNullPen);
        dc.SelectObject(wxNullBitmap);
    }
    EXPECT_EQ(DifferentPixels(direct.ConvertToImage(), reference.ConvertToImage()), 0u);
}

struct PictureCase {
    const char* what;
    std::function<void(PictureCanvas&)> paint;
};

TEST(CulledPictures, AreTheSamePictures) {
    const PictureRect editor{75, 75, 150, 150};
    Random random;
    LayoutData traced;
    traced.points.clear();
    for (int i = 0; i < 60000; ++i) {
        const double t = i * 0.002;
        const double r = 40 + 30 * std::sin(t * 7);
        traced.points.push_back({static_cast<int32_t>(50 + r * std::cos(t)), static_cast<int32_t>(50 + r * std::sin(t))});
    }
    LayoutData scattered;
    scattered.points.clear();
    for (int i = 0; i < 20000; ++i) scattered.points.push_back({random.Next(200) - 50, random.Next(200) - 50});
    LayoutData circle;
    circle.SetCircleDefaults();
    circle.points[2] = {30, -200};
    ShapeData curve;
    curve.points = {{0, 0}, {20, -60}, {50, 40}, {80, -10}, {100, 0}};
    curve.curve = true;
    ShapeData straight;
    straight.points = {{0, 0}, {50, 90}, {100, 0}};

    // Lines of all lengths and squares over each other, in and out of the
    // picture; now and then a dotted or wider pen, or an outline.
    const auto mixture = [&](PictureCanvas& c) {
        Random r;
        c.Clear(kWhite);
        for (int i = 0; i < 40000; ++i) {
            const Rgb colour{uint8_t(r.Next(256)), uint8_t(r.Next(256)), uint8_t(r.Next(256))};
            const int kind = r.Next(20);
            const int x = r.Next(340) - 20, y = r.Next(340) - 20;
            if (kind < 12) {
                const int len = kind < 6 ? 4 : 300;
                c.SetPen(colour, kind == 0 ? 2 : 1, kind == 1 ? PenStyle::kDot : PenStyle::kSolid);
                c.DrawLine(x, y, x + r.Next(2 * len + 1) - len, y + r.Next(2 * len + 1) - len);
            } else {
                c.SetPen(colour, 1, kind < 17 ? PenStyle::kTransparent : PenStyle::kSolid);
                c.SetBrush(colour, kind == 19 ? BrushStyle::kTransparent : BrushStyle::kSolid);
                c.DrawRectangle(x, y, r.Next(12), r.Next(12));
            }
        }
    };

    const PictureCase cases[] = {
        {"lines and squares", mixture},
        {"traced path, point 7 selected", [&](PictureCanvas& c) { traced.Draw(c, 7, editor); }},
        {"traced path, no handles", [&](PictureCanvas& c) { traced.Draw(c, -1, editor); }},
        {"scattered points, last selected",
         [&](PictureCanvas& c) { scattered.Draw(c, static_cast<int32_t>(scattered.points.size() - 1), editor); }},
        {"circle with handles", [&](PictureCanvas& c) { circle.Draw(c, 0, editor); }},
        {"circle without handles", [&](PictureCanvas& c) { circle.Draw(c, -1, editor); }},
        {"curved shape", [&](PictureCanvas& c) { curve.Draw(c, 2, PictureRect{5, 150, 290, 145}); }},
        {"straight shape", [&](PictureCanvas& c) { straight.Draw(c, -1, PictureRect{5, 150, 290, 145}); }},
    };
    for (const PictureCase& c : cases) {
        const wxImage plain = Draw(c.paint, false);
        const wxImage culled = Draw(c.paint, true);
        EXPECT_EQ(DifferentPixels(plain, culled), 0u) << c.what;
    }
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) { return velmark::test::RunGuiTests(argc, argv); }
