/*
 * Answers the filter's choose-colour request with a GTK colour chooser. Both colour-services
 * spaces are mapped to image modes. The current components are converted to RGB for the dialog,
 * and the chosen RGB is converted back into the result space. When a space is not converted or
 * GtkDisplayAvailable finds no display, the answer is userCanceledErr and no window is shown.
 */
#include "hostprog/gtk_colour.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "hostprog/colour.h"
#include "hostprog/desktop.h"

namespace velmark::hostprog {

namespace {

// The image mode whose bytes a colour-services space uses, or -1 for a
// space this host does not convert.
int ModeOfSpace(int16_t space) {
    switch (space) {
        case plugIncolorServicesRGBSpace: return plugInModeRGBColor;
        case plugIncolorServicesGraySpace: return plugInModeGrayScale;
        case plugIncolorServicesCMYKSpace: return plugInModeCMYKColor;
        default: return -1;
    }
}

}  // namespace

bool GtkDisplayAvailable() {
    static int state = -1;  // -1 not tried, 0 no, 1 yes
    // The outcome is cached, failure included, so GTK is tried at most once per process. With no
    // configured display, gtk_init_check is never called.
    if (state < 0) state = !ConfiguredDisplay().empty() && gtk_init_check(nullptr, nullptr) ? 1 : 0;
    return state == 1;
}

int16_t ChooseColourWithGtk(ColorServicesInfo& info) {
    const int sourceMode = ModeOfSpace(info.sourceSpace);
    const int resultMode = ModeOfSpace(info.resultSpace);
    if (sourceMode < 0 || resultMode < 0 || !GtkDisplayAvailable()) return userCanceledErr;

    FilterColor current;
    // Only the low byte of each component is used.
    for (int k = 0; k < 4; ++k) current[k] = static_cast<uint8_t>(info.colorComponents[k] & 0xFF);
    uint8_t rgb[3];
    ModeToRgb(static_cast<int16_t>(sourceMode), current, rgb);

    std::string title = "Foreground colour";
    // pickerPrompt is read as a length byte followed by that many bytes; an absent or empty prompt
    // keeps the default title.
    if (info.pickerPrompt != nullptr && info.pickerPrompt[0] > 0)
        title.assign(reinterpret_cast<const char*>(info.pickerPrompt + 1), info.pickerPrompt[0]);
    GtkWidget* dialog = gtk_color_chooser_dialog_new(title.c_str(), nullptr);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    GdkRGBA colour{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK) gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    // On cancel, info is left unchanged.
    if (response != GTK_RESPONSE_OK) return userCanceledErr;

    // Channels are rounded to the nearest value: 0.5 gives 127.5, which lround turns into 128.
    const uint8_t chosen[3] = {static_cast<uint8_t>(std::lround(colour.red * 255)),
                               static_cast<uint8_t>(std::lround(colour.green * 255)),
                               static_cast<uint8_t>(std::lround(colour.blue * 255))};
    FilterColor result;
    RgbToMode(static_cast<int16_t>(resultMode), chosen, result);
    for (int k = 0; k < 4; ++k) info.colorComponents[k] = result[k];
    return noErr;
}

}  // namespace velmark::hostprog
