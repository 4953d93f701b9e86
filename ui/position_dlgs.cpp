/*
 * Builds the two point-generating dialogs on one base. Each constructor lays out label and
 * number-box rows at fixed pixel positions with AddLabel, AddComma and AddBox, then calls Finish
 * to add the buttons and centre the dialog. On "OK" the subclass's Generate turns the boxes'
 * current values into points, and those points replace the target layout's points; "Cancel" only
 * ends the dialog.
 */
#include "ui/position_dlgs.h"

#include "base/translate.h"
#include "layout/position_generators.h"
#include "ui/gtk_style.h"

namespace velmark {

namespace {

// Looks up the key with Translate and converts the UTF-8 result to a wxString.
wxString Tr(const char* key) { return wxString::FromUTF8(Translate(key)); }

// Rows 20 pixels apart from y = 10: a label at x = 10 (80 x 20), the first
// box of a row at x = 90, a "," at x = 150, the second (or only) box at
// x = 160; boxes 60 x 20.
constexpr int kClientWidth = 230;
// For example, row 2 lies at y = 10 + 2 * 20 = 50.
int RowY(int row) { return 10 + row * 20; }

}  // namespace

wxBEGIN_EVENT_TABLE(PositionDlgBase, wxDialog)
    EVT_BUTTON(wxID_OK, PositionDlgBase::OnOk)
    EVT_BUTTON(wxID_CANCEL, PositionDlgBase::OnCancel)
wxEND_EVENT_TABLE()

PositionDlgBase::PositionDlgBase(wxWindow* parent, const char* titleKey, int clientHeight, LayoutData* layout)
    : wxDialog(parent, wxID_ANY, Tr(titleKey), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      layout_(layout) {
    // The width is the same for both dialogs; only the height depends on how many rows a dialog
    // has.
    SetClientSize(kClientWidth, clientHeight);
}

void PositionDlgBase::AddLabel(const char* key, int row) {
    // The label is created as a child of the dialog and also kept in `labels`.
    labels.push_back(
        new wxStaticText(this, wxID_ANY, Tr(key), wxPoint(10, RowY(row)), wxSize(80, 20), 0, "staticText"));
}

void PositionDlgBase::AddComma(int row) {
    labels.push_back(
        new wxStaticText(this, wxID_ANY, Tr(","), wxPoint(150, RowY(row)), wxSize(10, 20), 0, "staticText"));
}

wxSpinText* PositionDlgBase::AddBox(int row, bool second, int low, int high, int value) {
    auto* box = new wxSpinText();
    // A second box at x = 160 sits just right of the 10-pixel-wide "," at x = 150.
    box->Create(this, wxID_ANY, wxPoint(second ? 160 : 90, RowY(row)), wxSize(60, 20));
    box->SetRange(low, high);
    box->SetValue(value);
    return box;
}

void PositionDlgBase::Finish(int y) {
    // The two 90-pixel buttons sit side by side at x = 15 and x = 115, inside the 230-pixel width.
    okButton = new wxButton(this, wxID_OK, Tr("OK"), wxPoint(15, y), wxSize(90, 20), 0, wxDefaultValidator, "button");
    cancelButton = new wxButton(this, wxID_CANCEL, Tr("Cancel"), wxPoint(115, y), wxSize(90, 20), 0,
                                wxDefaultValidator, "button");
    ApplyCompactStyle(this);
    Centre(wxBOTH);
}

void PositionDlgBase::OnOk(wxCommandEvent&) {
    // With no target layout, "OK" ends the dialog without generating points.
    if (layout_ != nullptr) {
        layout_->points.clear();
        // Clearing circleMode makes the layout read the generated points as a Line layout, not as
        // a centre followed by radii.
        layout_->circleMode = false;
        layout_->points = Generate();
    }
    // Both branches end the modal loop with wxOK, even when no layout was given.
    EndModal(wxOK);
}

void PositionDlgBase::OnCancel(wxCommandEvent&) { EndModal(wxCANCEL); }

LinePosDlg::LinePosDlg(wxWindow* parent, LayoutData* layout)
    : PositionDlgBase(parent, "Position of lines", 110, layout) {
    AddLabel("Begin", 0);
    beginX = AddBox(0, false, -200, 200, 50);
    AddComma(0);
    beginY = AddBox(0, true, -200, 200, 0);
    AddLabel("End", 1);
    endX = AddBox(1, false, -200, 200, 50);
    AddComma(1);
    endY = AddBox(1, true, -200, 200, 100);
    AddLabel("Division", 2);
    division = AddBox(2, true, 1, 50, 1);
    // Rows 0 to 2 end at y = 70, so the buttons go at y = 80 within the client height of 110.
    Finish(80);
}

std::vector<IntPoint> LinePosDlg::Generate() const {
    return LinePositions(beginX->GetValue(), beginY->GetValue(), endX->GetValue(), endY->GetValue(),
                         division->GetValue());
}

PolygonPosDlg::PolygonPosDlg(wxWindow* parent, LayoutData* layout)
    : PositionDlgBase(parent, "Position of polygon", 150, layout) {
    AddLabel("Center", 0);
    centreX = AddBox(0, false, -200, 200, 50);
    AddComma(0);
    centreY = AddBox(0, true, -200, 200, 50);
    AddLabel("Radius", 1);
    radiusX = AddBox(1, false, 5, 100, 75);
    AddComma(1);
    radiusY = AddBox(1, true, 5, 100, 75);
    AddLabel("Vertex", 2);
    vertices = AddBox(2, true, 3, 90, 36);
    AddLabel("Angle", 3);
    angle = AddBox(3, true, 0, 359, 0);
    AddLabel("Division", 4);
    division = AddBox(4, true, 1, 4, 1);
    // Rows 0 to 4 end at y = 110, so the buttons go at y = 120 within the client height of 150.
    Finish(120);
}

std::vector<IntPoint> PolygonPosDlg::Generate() const {
    return PolygonPositions(centreX->GetValue(), centreY->GetValue(), radiusX->GetValue(), radiusY->GetValue(),
                            vertices->GetValue(), angle->GetValue(), division->GetValue());
}

}  // namespace velmark
