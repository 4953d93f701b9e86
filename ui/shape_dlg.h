// The shape editor "Shape of lines". Until the shape editor lands this holds
// its frame only: the canvas with a fresh working shape, "OK" (which stores
// the working shape as "latest") and "Cancel".
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include "shape/shape_data.h"
#include "ui/shape_panel.h"

namespace velmark {

class ShapeDlg : public wxDialog {
public:
    explicit ShapeDlg(wxWindow* parent);

    // The working shape; the dialog's creator copies it after "OK".
    ShapeData& WorkingShape() { return shape_; }

    LineShapePanel* canvas = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;

private:
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    ShapeData shape_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
