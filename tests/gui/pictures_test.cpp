// The editor pictures of layouts and shapes on real toolkit bitmaps: pixel
// probes where the pictures put their parts, and exact comparisons with
// reviewed reference pictures (tests/data/pictures: one .txt with the
// parameters and one .png per picture). On a mismatch the picture that was
// drawn is written to <build>/picture-review/ for review.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "layout/layout_data.h"
#include "shape/shape_data.h"
#include "ui/wx_picture_canvas.h"

namespace velmark {
namespace {

namespace fs = std::filesystem;

// Colours the probes compare with exactly, channel by channel, so each must equal the colour the
// pictures draw that part with, or every probe of that part fails.
constexpr Rgb kGuide{255, 128, 64};
constexpr Rgb kFrame{0, 255, 255};
constexpr Rgb kBox{255, 99, 71};
constexpr Rgb kBaseline{165, 42, 42};

// The canvas lives in its own block so that it is destroyed, and its drawing finished, before
// ConvertToImage reads the bitmap back; the 24-bit depth gives plain RGB pixels to compare.
template <class Data>
wxImage Render(Data& data, int width, int height, int selected, const PictureRect& rect) {
    wxBitmap bitmap(width, height, 24);
    {
        WxPictureCanvas canvas(bitmap);
        data.Draw(canvas, selected, rect);
    }
    return bitmap.ConvertToImage();
}

// No bounds check: callers keep (x, y) inside the image, as ColourNear does explicitly.
Rgb At(const wxImage& image, int x, int y) {
    return Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

std::string Text(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// True when a pixel of the colour lies within `radius` pixels (square) of
// (x, y).
bool ColourNear(const wxImage& image, double x, double y, Rgb colour, int radius = 1) {
    // The window runs from -radius to radius + 1 so that a fractional point is covered on both
    // sides: (136, 47.5) with radius 1 gives cx = 136, cy = 47 and checks x 135..138, y 46..49, a
    // 4 x 4 square. Pixels off the image are skipped, not treated as misses.
    const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
    for (int dy = -radius; dy <= radius + 1; ++dy)
        for (int dx = -radius; dx <= radius + 1; ++dx) {
            const int px = cx + dx, py = cy + dy;
            if (px >= 0 && py >= 0 && px < image.GetWidth() && py < image.GetHeight() &&
                At(image, px, py) == colour)
                return true;
        }
    return false;
}

// Counts exact matches over the whole image; the tests use it to prove a colour is absent (count
// 0).
size_t CountColour(const wxImage& image, Rgb colour) {
    size_t n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) n += At(image, x, y) == colour;
    return n;
}

// One named pixel and the colour it must have; `what` only labels the failure message.
struct Probe {
    const char* what;
    int x, y;
    Rgb want;
};

// Each probe is an EXPECT, not an ASSERT, so one run reports every wrong pixel with the colour got
// and the colour wanted.
void ExpectProbes(const wxImage& image, std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) {
        EXPECT_EQ(At(image, p.x, p.y), p.want)
            << p.what << " at (" << p.x << "," << p.y << "): got " << Text(At(image, p.x, p.y))
            << ", want " << Text(p.want);
    }
}

// Bitmap 200 x 150 with the editing area (20, 15, 161, 121): right = 180,
// bottom = 135, centre (100, 75); one percent is 1.6 x 1.2 pixels.
constexpr int kW = 200, kH = 150;
constexpr PictureRect kArea{20, 15, 161, 121};

TEST(LayoutBitmap, LineLayoutParts) {
    // (25, 25) -> (60, 45); (75, 25) -> (140, 45): a horizontal segment
    // to the right, the arrow head at (140, 45) opening to the left.
    LayoutData layout;
    // Points are percentages of the area: x = 20 + 25 × 1.6 = 60 and y = 15 + 25 × 1.2 = 45; the
    // second point gives x = 20 + 75 × 1.6 = 140.
    layout.points = {{25, 25}, {75, 25}};
    // Selecting index 1 makes the last point's handle the highlighted (blue) one, while the first
    // point keeps a black handle.
    const wxImage selected = Render(layout, kW, kH, 1, kArea);
    ExpectProbes(selected, {
        {"frame, left edge", 20, 100, kFrame},
        {"frame, bottom edge (size 120 from y = 15)", 120, 134, kFrame},
        {"guide, horizontal", 5, 75, kGuide},
        {"guide, vertical", 100, 5, kGuide},
        {"guides cross", 100, 75, kGuide},
        {"border", 0, 75, kBlack},
        {"start marker, top of the ring", 60, 42, kRed},
        {"start marker, left of the ring", 57, 45, kRed},
        {"segment", 100, 45, kRed},
        {"handle of the selected point", 140, 45, kBlue},
        {"its corner", 142, 47, kBlue},
        {"handle of the first point", 60, 45, kBlack},
        {"outside the picture's parts", 150, 100, kWhite},
    });
    // Barbs from (140, 45) to (132, 50) and to (132, 40).
    EXPECT_TRUE(ColourNear(selected, 136, 47.5, kRed));
    EXPECT_TRUE(ColourNear(selected, 136, 42.5, kRed));
    // A barb on the far side of the head would cover this spot, so this is what tells the arrow's
    // sense apart.
    EXPECT_FALSE(ColourNear(selected, 144, 47.5, kRed)) << "barbs point back, not ahead";

    // Index -1 means no selection: handles disappear but the start marker stays, drawn as a hollow
    // ring.
    const wxImage plain = Render(layout, kW, kH, -1, kArea);
    ExpectProbes(plain, {
        {"no handle corner at the last point", 142, 47, kWhite},
        {"no handle corner at the first point", 62, 47, kWhite},
        {"start marker remains", 60, 42, kRed},
        {"start marker, hollow inside", 59, 44, kWhite},
    });
    // With nothing selected, no pixel at all may be blue.
    EXPECT_EQ(CountColour(plain, kBlue), 0u);
}

TEST(LayoutBitmap, CircleLayoutParts) {
    // Centre (50, 50) -> (100, 75); radii 40 % -> 64 x 48 pixels; the box
    // runs from (36, 27) to (164, 123).
    struct Case {
        const char* what;
        int begin, move;
        double barbAx, barbAy, barbBx, barbBy;  // midpoints of the barbs
        double wrongX, wrongY;                  // where a barb of the other sense would be
    } cases[] = {
        // A quarter turn clockwise from 12 to 3 o'clock: E = (164, 75), the
        // barbs point up (to about (159, 66) and (169, 66)).
        {"clockwise", 0, 90, 161.5, 70.5, 166.5, 70.5, 161.5, 79.5},
        // A quarter turn anticlockwise from 12 to 9 o'clock: E = (36, 75),
        // barbs up as well (e - 300 and e - 240 degrees).
        {"anticlockwise", 0, -90, 33.5, 70.5, 38.5, 70.5, 33.5, 79.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutData layout;
        // Circle mode comes from the defaults; the three points then set the centre, the radii
        // and, as the cases name them, the start angle and the sweep in degrees.
        layout.SetCircleDefaults();
        layout.points = {{50, 50}, {40, 40}, {c.begin, c.move}};

        const wxImage selected = Render(layout, kW, kH, 0, kArea);
        // The dotted box: its top edge has dots and gaps.
        size_t dots = 0, gaps = 0;
        // Row 27 is the box's top edge; of the 50 pixels from x = 40 to 89, more than 10 dots and
        // more than 10 gaps show the edge is dotted and not solid.
        for (int x = 40; x < 90; ++x) (At(selected, x, 27) == kBox ? dots : gaps)++;
        EXPECT_GT(dots, 10u);
        EXPECT_GT(gaps, 10u);
        ExpectProbes(selected, {
            {"handle 0 (centre)", 100, 75, kBlack},
            {"handle 2 (top right)", 164, 27, kBlack},
            {"handle 4 (bottom left)", 36, 123, kBlack},
            {"start marker at 12 o'clock", 100, 24, kRed},
        });
        EXPECT_EQ(CountColour(selected, kBlue), 0u) << "no handle is highlighted";
        EXPECT_TRUE(ColourNear(selected, c.barbAx, c.barbAy, kRed));
        EXPECT_TRUE(ColourNear(selected, c.barbBx, c.barbBy, kRed));
        EXPECT_FALSE(ColourNear(selected, c.wrongX, c.wrongY, kRed));

        const wxImage plain = Render(layout, kW, kH, -1, kArea);
        EXPECT_EQ(CountColour(plain, kBox), 0u) << "dotted box without a selection";
        ExpectProbes(plain, {{"no centre handle", 100, 75, kGuide}});
        // The arc passes 45 degrees into its sweep.
        const double a = (c.move > 0 ? -45.0 : -135.0) * 3.1415926535 / 180;
        EXPECT_TRUE(ColourNear(plain, 100 + 64 * std::cos(a), 75 + 48 * std::sin(a), kRed));
        // ... and not the opposite side of the ellipse.
        EXPECT_FALSE(ColourNear(plain, 100, 123, kRed));
    }
}

TEST(ShapeBitmap, ShapeParts) {
    // Length 181 from x = 10 (right = 190), baseline y = 75, half height
    // 61: (0, 0) -> (10, 75), (50, 50) -> (100, 105), (100, 0) -> (190, 75).
    // Pen of the preview: 150 / 10 = 15 pixels.
    ShapeData shape;
    shape.points = {{0, 0}, {50, 50}, {100, 0}};
    const PictureRect rect{10, 75, 181, 61};
    // Index 1 highlights the middle point, at (100, 105).
    const wxImage image = Render(shape, kW, kH, 1, rect);
    ExpectProbes(image, {
        {"baseline", 55, 75, kBaseline},
        {"frame, left edge", 10, 30, kFrame},
        {"frame, top edge", 150, 15, kFrame},
        {"guide above", 150, 45, kGuide},
        {"guide below", 30, 105, kGuide},
        {"guide across", 100, 5, kGuide},
        {"stroke preview below the profile", 55, 94, kLightGrey},
        {"stroke preview above the profile", 55, 86, kLightGrey},
        {"outside the stroke", 55, 100, kWhite},
        {"handle of the selected point", 100, 105, kBlue},
        {"handle of the first point", 10, 75, kBlack},
        {"handle of the last point", 190, 75, kBlack},
        {"border", 199, 75, kBlack},
    });
    // The red profile is one line inside a 15-pixel stroke preview, so it is looked for near the
    // middle of the preview rather than at one exact pixel.
    EXPECT_TRUE(ColourNear(image, 55, 90, kRed)) << "profile";
    ExpectProbes(image, {{"corner of the first handle", 12, 77, kBlack}});

    const wxImage plain = Render(shape, kW, kH, -1, rect);
    EXPECT_EQ(CountColour(plain, kBlue), 0u);
    // A black corner at (12, 77) exists only while handles are drawn.
    EXPECT_NE(At(plain, 12, 77), kBlack) << "no handle without a selection";
}

// ---------------------------------------------------------------------------
// Reference pictures.

struct PictureParams {
    std::string kind;  // "layout" or "shape"
    std::string mode;  // layout: "line" / "circle"; shape: "polyline" / "curve"
    // Width and height start at 0 so that a file without a "bitmap" line fails validation;
    // selected defaults to -1, drawing with no selection.
    int width = 0, height = 0, selected = -1;
    PictureRect rect;
    std::vector<IntPoint> points;
};

// Parameters: one "key values..." line each; '#' starts a comment line.
//   kind layout|shape          mode line|circle (layout), polyline|curve (shape)
//   bitmap <width> <height>    rect <x> <y> <width> <height>
//   selected <index>           points <x>,<y> <x>,<y> ...
bool ParseParams(const fs::path& file, PictureParams* params, std::string* error) {
    // An unreadable file yields no lines and ends as "incomplete parameters". A repeated key
    // overwrites its value, except "points", which appends. Words after a key's values are
    // ignored.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "kind") {
            words >> params->kind;
        } else if (key == "mode") {
            words >> params->mode;
        } else if (key == "bitmap") {
            words >> params->width >> params->height;
        } else if (key == "rect") {
            words >> params->rect.x >> params->rect.y >> params->rect.width >> params->rect.height;
        } else if (key == "selected") {
            words >> params->selected;
        } else if (key == "points") {
            std::string pair;
            // Each word must read as integer, comma, integer; "3;4" or "3" stops the parse with
            // the word quoted in the error.
            while (words >> pair) {
                IntPoint p;
                char comma = 0;
                std::istringstream xy(pair);
                if (!(xy >> p.x >> comma >> p.y) || comma != ',') {
                    *error = "bad point " + pair;
                    return false;
                }
                params->points.push_back(p);
            }
        } else {
            *error = "unknown key " + key;
            return false;
        }
        // Points are exempt because their loop always ends with a failed extraction; any other key
        // whose values failed to read, for example "bitmap 200", is an error.
        if (words.fail() && key != "points") {
            *error = "bad values for " + key;
            return false;
        }
    }
    // The mode is not checked here; in RenderParams any mode other than "circle" or "curve" draws
    // a line or a polyline.
    if (params->width <= 0 || params->height <= 0 || (params->kind != "layout" && params->kind != "shape")) {
        *error = "incomplete parameters";
        return false;
    }
    return true;
}

// Only circleMode is set, with no SetCircleDefaults, so a circle is drawn purely from the points
// in the file.
wxImage RenderParams(const PictureParams& params) {
    if (params.kind == "layout") {
        LayoutData layout;
        layout.circleMode = params.mode == "circle";
        layout.points = params.points;
        return Render(layout, params.width, params.height, params.selected, params.rect);
    }
    ShapeData shape;
    shape.curve = params.mode == "curve";
    shape.points = params.points;
    return Render(shape, params.width, params.height, params.selected, params.rect);
}

TEST(ReferencePictures, MatchExactly) {
    const fs::path dir = fs::path(VELMARK_SOURCE_DIR) / "tests" / "data" / "pictures";
    const fs::path review = fs::path(VELMARK_BIN_DIR).parent_path() / "picture-review";
    std::vector<fs::path> paramFiles;
    // Sorting gives a fixed order for the files and the scoped traces. The ASSERT_GE catches an
    // empty or wrong data folder, which would otherwise pass with nothing compared.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".txt") paramFiles.push_back(entry.path());
    std::sort(paramFiles.begin(), paramFiles.end());
    ASSERT_GE(paramFiles.size(), 4u) << "reference pictures missing in " << dir;

    for (const fs::path& file : paramFiles) {
        const std::string name = file.stem().string();
        SCOPED_TRACE(name);
        PictureParams params;
        std::string error;
        // An ASSERT inside the loop ends the whole test at the first unparsable file, so the files
        // after it are not compared.
        ASSERT_TRUE(ParseParams(file, &params, &error)) << error;
        const wxImage got = RenderParams(params);

        const fs::path png = fs::path(file).replace_extension(".png");
        wxImage want;
        // A missing PNG and one that fails to load both count as no reference; a size mismatch
        // also counts as different without comparing any pixels.
        const bool haveReference = fs::exists(png) && want.LoadFile(png.string(), wxBITMAP_TYPE_PNG);
        bool same = haveReference && want.GetWidth() == got.GetWidth() &&
                    want.GetHeight() == got.GetHeight();
        size_t differing = 0;
        if (same) {
            for (int y = 0; y < got.GetHeight(); ++y)
                for (int x = 0; x < got.GetWidth(); ++x) differing += !(At(got, x, y) == At(want, x, y));
            same = differing == 0;
        }
        if (!same) {
            // The drawn picture goes to picture-review beside the binary folder, named after the
            // parameter file, so it can be inspected and then copied in as the new reference.
            fs::create_directories(review);
            const fs::path actual = review / (name + ".png");
            got.SaveFile(actual.string(), wxBITMAP_TYPE_PNG);
            ADD_FAILURE() << (haveReference ? std::to_string(differing) + " pixels differ"
                                            : std::string("no reference picture"))
                          << "; the drawn picture is in " << actual;
        }
    }
}

}  // namespace
}  // namespace velmark

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest has already taken out its own flags; the toolkit gets only the program name, and
    // it needs an app instance before wxEntryStart.
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "no display: the picture tests need an X server\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    // The PNG handler registered here is what LoadFile and SaveFile use in the reference test.
    wxInitAllImageHandlers();
    const int result = RUN_ALL_TESTS();
    // The app's OnExit runs before wxEntryCleanup tears the toolkit down, the reverse of the
    // start-up order.
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
