/*
 * Builds the shape editor from fixed pixel positions and binds its canvas to the dialog's own
 * ShapeData member, which the canvas edits through a pointer. The event table sends both radio
 * buttons to OnLineType, which sets the curve flag and redraws. Save asks for a name through
 * SaveUnderTypedName and keeps the dialog open. OK saves under kLatestName and ends the modal
 * loop; Cancel ends it without saving.
 */
#include "ui/shape_dlg.h"


#include "base/translate.h"
#include "store/data_store.h"
#include "ui/entry_lists.h"
#include "ui/gtk_style.h"

namespace velmark {

namespace {

// Translate yields UTF-8, which is converted here to a wxString.
wxString Tr(const char* key) { return wxString::FromUTF8(Translate(key)); }

}  // namespace

wxBEGIN_EVENT_TABLE(ShapeDlg, wxDialog)
    EVT_RADIOBUTTON(ShapeDlg::kStraightId, ShapeDlg::OnLineType)
    EVT_RADIOBUTTON(ShapeDlg::kCurveId, ShapeDlg::OnLineType)
    EVT_BUTTON(ShapeDlg::kSaveId, ShapeDlg::OnSave)
    EVT_BUTTON(wxID_OK, ShapeDlg::OnOk)
    EVT_BUTTON(wxID_CANCEL, ShapeDlg::OnCancel)
wxEND_EVENT_TABLE()

ShapeDlg::ShapeDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Tr("Shape of lines"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    SetClientSize(370, 260);

    canvas = new LineShapePanel();
    canvas->Create(this, kCanvasId, wxPoint(10, 10), wxSize(350, 150));
    typeBox = new wxStaticBox(this, wxID_ANY, Tr("Type of line"), wxPoint(10, 170), wxSize(350, 50), 0, "groupBox");
    straightRadio = new wxRadioButton(this, kStraightId, Tr("Straight"), wxPoint(25, 190), wxSize(160, 20),
                                      wxRB_GROUP, wxDefaultValidator, "radioButton");
    curveRadio = new wxRadioButton(this, kCurveId, Tr("Curve"), wxPoint(185, 190), wxSize(160, 20), 0,
                                   wxDefaultValidator, "radioButton");
    // Only the radio button is set here; shape.curve changes only in OnLineType.
    straightRadio->SetValue(true);
    saveButton = new wxButton(this, kSaveId, Tr("Save"), wxPoint(10, 230), wxSize(110, 20), 0, wxDefaultValidator,
                              "button");
    okButton = new wxButton(this, wxID_OK, Tr("OK"), wxPoint(160, 230), wxSize(100, 20), 0, wxDefaultValidator,
                            "button");
    cancelButton = new wxButton(this, wxID_CANCEL, Tr("Cancel"), wxPoint(260, 230), wxSize(100, 20), 0,
                                wxDefaultValidator, "button");

    ApplyCompactStyle(this);
    // A fresh shape (the member) with the technical nib for the stroke
    // preview.
    shape.technicalNib = true;
    // Attached ready, so editing is on and the first point is selected; the canvas keeps a pointer
    // to the member, not a copy.
    canvas->AttachShape(true, &shape);
    Centre(wxBOTH);
}

void ShapeDlg::OnLineType(wxCommandEvent&) {
    // Both radio buttons arrive here, so reading one of them tells which type is chosen.
    shape.curve = curveRadio->GetValue();
    canvas->Redraw();
}

void ShapeDlg::OnSave(wxCommandEvent&) {
    // The editor stays open whatever came of it; a refusal or a declined
    // overwrite has shown its own box, a failed write is reported.
    SaveUnderTypedName(this, kShapeKind, [&](const std::string& typed) { return shape.Save(typed, false); });
}

void ShapeDlg::OnOk(wxCommandEvent&) {
    // The return value of Save is not checked, and the dialog ends with wxOK in every case.
    shape.Save(kLatestName, true);
    EndModal(wxOK);
}

void ShapeDlg::OnCancel(wxCommandEvent&) { EndModal(wxCANCEL); }

}  // namespace velmark
