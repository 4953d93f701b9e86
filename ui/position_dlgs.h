// The two small dialogs that generate the points of a Line layout:
// LinePosDlg ("Position of lines") spaces points evenly on a segment,
// PolygonPosDlg ("Position of polygon") walks the outline of a regular
// polygon inscribed in an ellipse. Both open with their default values; "OK"
// replaces the layout's points (result 4), "Cancel" leaves it (result 16).
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <vector>

#include "layout/layout_data.h"
#include "ui/controls.h"

namespace velmark {

class LinePosDlg final : public wxDialog {
public:
    // `layout` (not owned) receives the points on "OK".
    LinePosDlg(wxWindow* parent, LayoutData* layout);

    wxSpinText* beginX = nullptr;
    wxSpinText* beginY = nullptr;
    wxSpinText* endX = nullptr;
    wxSpinText* endY = nullptr;
    wxSpinText* division = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    std::vector<wxStaticText*> labels;

private:
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    LayoutData* layout_;

    wxDECLARE_EVENT_TABLE();
};

class PolygonPosDlg final : public wxDialog {
public:
    // `layout` (not owned) receives the points on "OK".
    PolygonPosDlg(wxWindow* parent, LayoutData* layout);

    wxSpinText* centreX = nullptr;
    wxSpinText* centreY = nullptr;
    wxSpinText* radiusX = nullptr;
    wxSpinText* radiusY = nullptr;
    wxSpinText* vertices = nullptr;
    wxSpinText* angle = nullptr;
    wxSpinText* division = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    std::vector<wxStaticText*> labels;

private:
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    LayoutData* layout_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
