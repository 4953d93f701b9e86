// The shape editor: the modal dialog "Shape of lines" in which the user
// draws a new line profile on a canvas, chooses a straight polyline or a
// smooth curve, saves it under a name, and confirms it with "OK" (saved as
// "latest").
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>

#include "shape/shape_data.h"
#include "ui/shape_panel.h"

namespace velmark {

class ShapeDlg : public wxDialog {
public:
    enum : int { kCanvasId = 0, kStraightId = 1, kCurveId = 2, kSaveId = 3 };

    // Builds the whole dialog, centred, with a fresh straight shape (0, 0),
    // (100, 0) and the technical nib. It never starts from the effect's
    // current shape. Ends with 4 after "OK" (the shape saved as "latest")
    // and 16 after "Cancel" (nothing saved).
    explicit ShapeDlg(wxWindow* parent);

    // The shape being edited; the dialog's creator copies it after "OK".
    ShapeData& WorkingShape() { return shape; }

    LineShapePanel* canvas = nullptr;
    wxStaticBox* typeBox = nullptr;
    wxRadioButton* straightRadio = nullptr;
    wxRadioButton* curveRadio = nullptr;
    wxButton* saveButton = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;

private:
    void OnLineType(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    ShapeData shape;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
