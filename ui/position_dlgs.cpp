#include "ui/position_dlgs.h"

#include "base/translate.h"
#include "layout/position_generators.h"
#include "ui/gtk_style.h"

namespace velmark {

namespace {

wxString Tr(const char* key) { return wxString::FromUTF8(Translate(key)); }

// The rows of both dialogs: a label at x = 10 (80 x 20), the first box of a
// row at x = 90, a "," at x = 150, the second (or only) box at x = 160.
constexpr int kRowStep = 20;
constexpr int kFirstRowY = 10;

wxStaticText* RowLabel(wxWindow* parent, const char* key, int row) {
    return new wxStaticText(parent, wxID_ANY, Tr(key), wxPoint(10, kFirstRowY + row * kRowStep), wxSize(80, 20), 0,
                            "staticText");
}

wxStaticText* Comma(wxWindow* parent, int row) {
    return new wxStaticText(parent, wxID_ANY, Tr(","), wxPoint(150, kFirstRowY + row * kRowStep), wxSize(10, 20), 0,
                            "staticText");
}

wxSpinText* Box(wxWindow* parent, int x, int row, int low, int high, int value) {
    auto* box = new wxSpinText();
    box->Create(parent, wxID_ANY, wxPoint(x, kFirstRowY + row * kRowStep), wxSize(60, 20));
    box->SetRange(low, high);
    box->SetValue(value);
    return box;
}

void Buttons(wxDialog* dialog, int y, wxButton** ok, wxButton** cancel) {
    *ok = new wxButton(dialog, wxID_OK, Tr("OK"), wxPoint(15, y), wxSize(90, 20), 0, wxDefaultValidator, "button");
    *cancel = new wxButton(dialog, wxID_CANCEL, Tr("Cancel"), wxPoint(115, y), wxSize(90, 20), 0,
                           wxDefaultValidator, "button");
}

}  // namespace

wxBEGIN_EVENT_TABLE(LinePosDlg, wxDialog)
    EVT_BUTTON(wxID_OK, LinePosDlg::OnOk)
    EVT_BUTTON(wxID_CANCEL, LinePosDlg::OnCancel)
wxEND_EVENT_TABLE()

LinePosDlg::LinePosDlg(wxWindow* parent, LayoutData* layout)
    : wxDialog(parent, wxID_ANY, Tr("Position of lines"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      layout_(layout) {
    SetClientSize(230, 110);
    labels.push_back(RowLabel(this, "Begin", 0));
    beginX = Box(this, 90, 0, -200, 200, 50);
    labels.push_back(Comma(this, 0));
    beginY = Box(this, 160, 0, -200, 200, 0);
    labels.push_back(RowLabel(this, "End", 1));
    endX = Box(this, 90, 1, -200, 200, 50);
    labels.push_back(Comma(this, 1));
    endY = Box(this, 160, 1, -200, 200, 100);
    labels.push_back(RowLabel(this, "Division", 2));
    division = Box(this, 160, 2, 1, 50, 1);
    Buttons(this, 80, &okButton, &cancelButton);
    ApplyCompactStyle(this);
    Centre(wxBOTH);
}

void LinePosDlg::OnOk(wxCommandEvent&) {
    if (layout_ != nullptr) {
        layout_->points.clear();
        layout_->circleMode = false;
        layout_->points = LinePositions(beginX->GetValue(), beginY->GetValue(), endX->GetValue(), endY->GetValue(),
                                        division->GetValue());
    }
    EndModal(wxOK);
}

void LinePosDlg::OnCancel(wxCommandEvent&) { EndModal(wxCANCEL); }

wxBEGIN_EVENT_TABLE(PolygonPosDlg, wxDialog)
    EVT_BUTTON(wxID_OK, PolygonPosDlg::OnOk)
    EVT_BUTTON(wxID_CANCEL, PolygonPosDlg::OnCancel)
wxEND_EVENT_TABLE()

PolygonPosDlg::PolygonPosDlg(wxWindow* parent, LayoutData* layout)
    : wxDialog(parent, wxID_ANY, Tr("Position of polygon"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      layout_(layout) {
    SetClientSize(230, 150);
    labels.push_back(RowLabel(this, "Center", 0));
    centreX = Box(this, 90, 0, -200, 200, 50);
    labels.push_back(Comma(this, 0));
    centreY = Box(this, 160, 0, -200, 200, 50);
    labels.push_back(RowLabel(this, "Radius", 1));
    radiusX = Box(this, 90, 1, 5, 100, 75);
    labels.push_back(Comma(this, 1));
    radiusY = Box(this, 160, 1, 5, 100, 75);
    labels.push_back(RowLabel(this, "Vertex", 2));
    vertices = Box(this, 160, 2, 3, 90, 36);
    labels.push_back(RowLabel(this, "Angle", 3));
    angle = Box(this, 160, 3, 0, 359, 0);
    labels.push_back(RowLabel(this, "Division", 4));
    division = Box(this, 160, 4, 1, 4, 1);
    Buttons(this, 120, &okButton, &cancelButton);
    ApplyCompactStyle(this);
    Centre(wxBOTH);
}

void PolygonPosDlg::OnOk(wxCommandEvent&) {
    if (layout_ != nullptr) {
        layout_->points.clear();
        layout_->circleMode = false;
        layout_->points = PolygonPositions(centreX->GetValue(), centreY->GetValue(), radiusX->GetValue(),
                                           radiusY->GetValue(), vertices->GetValue(), angle->GetValue(),
                                           division->GetValue());
    }
    EndModal(wxOK);
}

void PolygonPosDlg::OnCancel(wxCommandEvent&) { EndModal(wxCANCEL); }

}  // namespace velmark
