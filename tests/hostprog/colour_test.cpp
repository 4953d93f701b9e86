// velmark-host's colours: the --color argument, the conversions into an
// image mode's bytes, and the colour picker without a display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "hostprog/colour.h"
#include "hostprog/gtk_colour.h"

namespace velmark::hostprog {
namespace {

// The hex form needs # and exactly six hex digits of either case. The raw form takes up to four
// comma-separated decimals from 0 to 255. The bad list refuses spaces, empty fields, trailing
// commas, signs and an upper-case prefix.
TEST(ColourArgument, ParsesBothFormsAndRefusesTheRest) {
    const auto hex = ParseColour("#1a2B3c");
    ASSERT_TRUE(hex.has_value());
    EXPECT_FALSE(hex->raw);
    EXPECT_EQ(hex->rgb[0], 0x1A);
    EXPECT_EQ(hex->rgb[1], 0x2B);
    EXPECT_EQ(hex->rgb[2], 0x3C);
    const auto raw = ParseColour("raw:0,128,255,7");
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(raw->raw);
    EXPECT_EQ(raw->bytes, (std::vector<uint8_t>{0, 128, 255, 7}));
    EXPECT_EQ(ParseColour("raw:9")->bytes, std::vector<uint8_t>{9});
    for (const char* bad : {"", "red", "#12345", "#1234567", "#12345G", "raw:", "raw:1,,2", "raw:256",
                            "raw:1,2,3,4,5", "raw:-1", "raw: 1", "raw:1,2,", "RAW:1"}) {
        EXPECT_FALSE(ParseColour(bad).has_value()) << bad;
    }
}

TEST(ColourConversion, RgbIntoEachMode) {
    struct Case {
        int16_t mode;
        uint8_t rgb[3];
        uint8_t expected[4];
    };
    const Case cases[] = {
        {plugInModeRGBColor, {12, 34, 56}, {12, 34, 56, 0}},
        {plugInModeGrayScale, {255, 0, 0}, {76, 0, 0, 0}},
        {plugInModeGrayScale, {0, 255, 0}, {150, 0, 0, 0}},
        {plugInModeGrayScale, {255, 255, 255}, {255, 0, 0, 0}},
        {plugInModeCMYKColor, {0, 0, 0}, {0, 0, 0, 255}},
        {plugInModeCMYKColor, {255, 255, 255}, {0, 0, 0, 0}},
        {plugInModeCMYKColor, {255, 0, 0}, {0, 255, 255, 0}},
        {plugInModeCMYKColor, {128, 64, 0}, {0, 127, 255, 127}},
    };
    for (const Case& c : cases) {
        FilterColor out;
        RgbToMode(c.mode, c.rgb, out);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.expected[k]) << c.mode << " component " << k;
    }
    // Back to RGB for the picker: pure inks and grey.
    const FilterColor cyan = {255, 0, 0, 0};
    uint8_t rgb[3];
    ModeToRgb(plugInModeCMYKColor, cyan, rgb);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
}

TEST(ColourConversion, RawValuesMustCoverTheColourPlanes) {
    FilterColor out;
    const ColourArgument three = *ParseColour("raw:1,2,3");
    // No message means the raw bytes were accepted and copied into out as given.
    EXPECT_FALSE(ResolveColour(three, plugInModeRGBColor, 3, out).has_value());
    EXPECT_EQ(out[2], 3);
    // Three values cannot fill CMYK's four planes, and the message names the count needed.
    const auto refused = ResolveColour(three, plugInModeCMYKColor, 4, out);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("needs 4"), std::string::npos) << *refused;
    EXPECT_FALSE(ResolveColour(*ParseColour("raw:200"), plugInModeGrayScale, 1, out).has_value());
    EXPECT_EQ(out[0], 200);
}

// With both variables unset, the picker sees no display and must answer cancelled without touching
// the colour.
TEST(ColourPicker, WithoutADisplayItAnswersCancelled) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ColorServicesInfo info{};
    info.infoSize = sizeof info;
    info.sourceSpace = info.resultSpace = plugIncolorServicesRGBSpace;
    info.colorComponents[0] = 7;
    EXPECT_EQ(ChooseColourWithGtk(info), userCanceledErr);
    EXPECT_EQ(info.colorComponents[0], 7);
    EXPECT_FALSE(GtkDisplayAvailable());
}

}  // namespace
}  // namespace velmark::hostprog
