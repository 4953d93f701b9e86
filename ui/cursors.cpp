/*
 * Builds the three action cursors from character pictures. ModuleCursorImage fills a 32 x 32 image
 * with the mask colour, paints the arrow and then the sign chosen by the name at (13, 13), and
 * records the hotspot in the image options. ModuleCursor turns that image into a cursor and falls
 * back to the standard arrow.
 */
#include "ui/cursors.h"

#include <cstring>
#include <string_view>

namespace velmark {

namespace {

constexpr int kSize = 32;
// kArrow's first row is empty and each later row starts with a space, so the tip 'X' sits at (1,
// 1).
constexpr int kHotspot = 1;

// 'X' black, '.' white, anything else transparent. Rows shorter than 32
// characters are transparent to the right; rows not listed are transparent.
// The arrow's tip is the hotspot (1, 1).
constexpr const char* kArrow[] = {
    "",
    " X",
    " XX",
    " X.X",
    " X..X",
    " X...X",
    " X....X",
    " X.....X",
    " X......X",
    " X.......X",
    " X........X",
    " X.....XXXXX",
    " X..X..X",
    " X.X X..X",
    " XX  X..X",
    " X    X..X",
    "      X..X",
    "       XX",
};

// The action signs, 11 x 11, placed at (13, 13) below and right of the
// arrow.
constexpr int kSignAt = 13;

// An 11-wide sign placed at 13 ends at column 23, well inside the 32-pixel image.
constexpr const char* kPlus[] = {
    "XXXXXXXXXXX",
    "X.........X",
    "X....X....X",
    "X....X....X",
    "X....X....X",
    "X.XXXXXXX.X",
    "X....X....X",
    "X....X....X",
    "X....X....X",
    "X.........X",
    "XXXXXXXXXXX",
};

constexpr const char* kCross[] = {
    "XXXXXXXXXXX",
    "X.........X",
    "X.X.....X.X",
    "X..X...X..X",
    "X...X.X...X",
    "X....X....X",
    "X...X.X...X",
    "X..X...X..X",
    "X.X.....X.X",
    "X.........X",
    "XXXXXXXXXXX",
};

constexpr const char* kFourWay[] = {
    "XXXXXXXXXXX",
    "X....X....X",
    "X...XXX...X",
    "X....X....X",
    "X.X..X..X.X",
    "XXXXXXXXXXX",
    "X.X..X..X.X",
    "X....X....X",
    "X...XXX...X",
    "X....X....X",
    "XXXXXXXXXXX",
};

// The colour that marks transparent pixels in the image.
constexpr unsigned char kMaskR = 255, kMaskG = 0, kMaskB = 255;

// Only 'X' and '.' overwrite pixels, so the mask colour shows through everywhere else. For
// example, kPlus row 5, column 2 lands at (15, 18).
template <size_t N>
void Paint(wxImage& image, const char* const (&rows)[N], int atX, int atY) {
    for (size_t row = 0; row < N; ++row) {
        const std::string_view text(rows[row]);
        for (size_t col = 0; col < text.size(); ++col) {
            const int x = atX + static_cast<int>(col);
            const int y = atY + static_cast<int>(row);
            // Offsets here are 0 or 13, so only the far edges need clipping.
            if (x >= kSize || y >= kSize) continue;
            if (text[col] == 'X') image.SetRGB(x, y, 0, 0, 0);
            if (text[col] == '.') image.SetRGB(x, y, 255, 255, 255);
        }
    }
}

}  // namespace

wxImage ModuleCursorImage(const char* name) {
    if (name == nullptr) return wxImage();
    const char* const* sign = nullptr;
    if (std::strcmp(name, kCursorAdd) == 0) sign = kPlus;
    if (std::strcmp(name, kCursorMove) == 0) sign = kFourWay;
    if (std::strcmp(name, kCursorDelete) == 0) sign = kCross;
    if (sign == nullptr) return wxImage();

    wxImage image(kSize, kSize);
    // Every pixel starts as the mask colour, so anything left unpainted stays transparent.
    image.SetRGB(wxRect(0, 0, kSize, kSize), kMaskR, kMaskG, kMaskB);
    image.SetMaskColour(kMaskR, kMaskG, kMaskB);
    Paint(image, kArrow, 0, 0);
    if (sign == kPlus) Paint(image, kPlus, kSignAt, kSignAt);
    if (sign == kFourWay) Paint(image, kFourWay, kSignAt, kSignAt);
    if (sign == kCross) Paint(image, kCross, kSignAt, kSignAt);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, kHotspot);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, kHotspot);
    return image;
}

wxCursor ModuleCursor(const char* name) {
    const wxImage image = ModuleCursorImage(name);
    // A null or unknown name yields an invalid image, and so the standard arrow.
    if (!image.IsOk()) return wxCursor(wxCURSOR_ARROW);
    return wxCursor(image);
}

}  // namespace velmark
