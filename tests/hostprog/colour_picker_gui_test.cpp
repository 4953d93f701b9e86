// velmark-host's colour picker on a real (virtual) display: the chosen
// colour comes back in the request's colour space; closing the chooser
// answers "cancelled".
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "hostprog/gtk_colour.h"

namespace velmark::hostprog {
namespace {

// found stays false until the callback has seen a visible chooser and answered it.
struct Answer {
    GdkRGBA colour;
    int response;
    bool found = false;
};

// Finds the open colour chooser, picks a colour and answers it.
gboolean AnswerChooser(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_COLOR_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w->data), &answer->colour);
            gtk_dialog_response(GTK_DIALOG(w->data), answer->response);
            answer->found = true;
            break;
        }
    }
    g_list_free(windows);
    // Continuing keeps the 50 ms timer firing until the chooser is open and visible.
    return answer->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

int16_t Choose(int16_t space, const GdkRGBA& colour, int response, ColorServicesInfo* info) {
    *info = ColorServicesInfo{};
    info->infoSize = sizeof *info;
    info->sourceSpace = info->resultSpace = space;
    // The timer is added before ChooseColourWithGtk, and during that call its callback sets the
    // colour and gives the response.
    Answer answer{colour, response};
    g_timeout_add(50, &AnswerChooser, &answer);
    const int16_t rc = ChooseColourWithGtk(*info);
    EXPECT_TRUE(answer.found);
    return rc;
}

TEST(ColourPickerOnADisplay, ChosenColourComesBackInTheRequestedSpace) {
    ASSERT_TRUE(GtkDisplayAvailable());
    const GdkRGBA red{1.0, 0.0, 0.0, 1.0};
    ColorServicesInfo info;
    ASSERT_EQ(Choose(plugIncolorServicesRGBSpace, red, GTK_RESPONSE_OK, &info), noErr);
    EXPECT_EQ(info.colorComponents[0], 255);
    EXPECT_EQ(info.colorComponents[1], 0);
    EXPECT_EQ(info.colorComponents[2], 0);
    ASSERT_EQ(Choose(plugIncolorServicesGraySpace, red, GTK_RESPONSE_OK, &info), noErr);
    // Pure red becomes grey 76, as in the grayscale conversion test; in CMYK it is 0, 255, 255, 0.
    EXPECT_EQ(info.colorComponents[0], 76);
    ASSERT_EQ(Choose(plugIncolorServicesCMYKSpace, red, GTK_RESPONSE_OK, &info), noErr);
    EXPECT_EQ(info.colorComponents[0], 0);
    EXPECT_EQ(info.colorComponents[1], 255);
    EXPECT_EQ(info.colorComponents[2], 255);
    EXPECT_EQ(info.colorComponents[3], 0);
}

TEST(ColourPickerOnADisplay, ClosingTheChooserIsACancel) {
    ASSERT_TRUE(GtkDisplayAvailable());
    ColorServicesInfo info;
    EXPECT_EQ(Choose(plugIncolorServicesRGBSpace, GdkRGBA{0, 1, 0, 1}, GTK_RESPONSE_CANCEL, &info), userCanceledErr);
    // After a cancel, component 1 keeps the 0 from the reset in Choose instead of green's 255.
    EXPECT_EQ(info.colorComponents[1], 0);
}

}  // namespace
}  // namespace velmark::hostprog
