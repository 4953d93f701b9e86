#include "ui/gtk_style.h"

#include <gtk/gtk.h>
#include <wx/settings.h>
#include <wx/window.h>

namespace velmark {

namespace {

// Point size of the compact font: the size the fixed geometry of the dialogs
// is laid out for. At this size the Latin and the Japanese labels fit a 20
// pixel control.
constexpr int kCompactPointSize = 9;

// Marks a widget that carries the sheet, so a second pass adds nothing twice.
const char* const kStyledKey = "velmark-compact-style";

const std::string kSheet = R"css(
* { font-size: 9pt; }
button { min-height: 0; min-width: 0; padding: 0 1px; }
combobox arrow { min-height: 0; min-width: 12px; }
combobox * { min-height: 0; padding-top: 0; padding-bottom: 0; }
entry { min-height: 0; padding: 0 3px; }
scale { min-height: 0; min-width: 0; padding: 0 6px; }
scale trough { min-height: 4px; }
scale slider { min-height: 14px; min-width: 14px; margin: -6px; }
checkbutton, radiobutton { min-height: 0; padding: 0; }
check, radio { min-height: 14px; min-width: 14px; margin: 0 4px 0 0; padding: 0; }
notebook > header > tabs > tab { min-height: 0; padding: 1px 6px; }
progressbar trough, progressbar progress { min-height: 4px; }
)css";

// One provider for every dialog, made on first use. GTK stays loaded as long
// as the module does, so the provider lives as long as the process.
GtkCssProvider* Provider() {
    static GtkCssProvider* provider = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p, kSheet.c_str(), static_cast<gssize>(kSheet.size()), nullptr);
        return p;
    }();
    return provider;
}

void StyleWidget(GtkWidget* widget, gpointer) {
    if (g_object_get_data(G_OBJECT(widget), kStyledKey) == nullptr) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(Provider()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data(G_OBJECT(widget), kStyledKey, GINT_TO_POINTER(1));
        // A choice draws its text in a cell whose padding no style sheet
        // reaches; without it the text fits a 20 pixel choice.
        if (GTK_IS_COMBO_BOX(widget) && GTK_IS_CELL_LAYOUT(widget)) {
            GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
            for (GList* c = cells; c != nullptr; c = c->next) g_object_set(c->data, "ypad", 0, nullptr);
            g_list_free(cells);
        }
    }
    // Internal children too: the label of a button, the parts of a choice.
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), StyleWidget, nullptr);
}

}  // namespace

void ApplyCompactStyle(wxWindow* window) {
    if (window == nullptr) return;
    if (GtkWidget* widget = window->GetHandle()) StyleWidget(widget, nullptr);
    // Children normally sit inside the window's widget; walking them as well
    // covers any that a control keeps outside it.
    for (wxWindow* child : window->GetChildren()) ApplyCompactStyle(child);
}

bool HasCompactStyle(const wxWindow* window) {
    if (window == nullptr) return false;
    GtkWidget* widget = const_cast<wxWindow*>(window)->GetHandle();
    return widget != nullptr && g_object_get_data(G_OBJECT(widget), kStyledKey) != nullptr;
}

wxFont CompactFont() {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(kCompactPointSize);
    return font;
}

const std::string& CompactStyleSheet() { return kSheet; }

}  // namespace velmark
