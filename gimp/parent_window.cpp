#include "gimp/parent_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace velmark::gimpbridge {

void* WrapForeignWindow(uint32_t xid, std::string* why) {
    if (xid == 0) {
        *why = "GIMP gave no window";
        return nullptr;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        *why = "the filter runs without an X11 display";
        return nullptr;
    }
    gdk_x11_display_error_trap_push(display);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, xid);
    gint width = 1, height = 1;
    if (foreign != nullptr) gdk_window_get_geometry(foreign, nullptr, nullptr, &width, &height);
    if (gdk_x11_display_error_trap_pop(display) != 0 && foreign != nullptr) {
        g_object_unref(foreign);
        foreign = nullptr;
    }
    if (foreign == nullptr) {
        *why = "X11 window " + std::to_string(xid) + " does not exist";
        return nullptr;
    }

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The widget takes over the reference to the foreign window. Realized
    // and mapped (but not visible), it is a parent that windows can be made
    // transient for and centred on; since it is never shown, GTK never
    // moves or resizes it.
    gtk_widget_set_window(widget, foreign);
    gtk_widget_set_realized(widget, TRUE);
    gtk_widget_set_mapped(widget, TRUE);
    GtkAllocation allocation{0, 0, width, height};
    gtk_widget_set_allocation(widget, &allocation);
    // Kept to the end of the process: unrealizing it would act on GIMP's
    // window.
    g_object_ref_sink(widget);
    return widget;
}

}  // namespace velmark::gimpbridge
