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

// What both dialogs share: rows of a label and number boxes, "OK" and
// "Cancel", and the target layout, which "OK" makes a Line layout of the
// generated points.
class PositionDlgBase : public wxDialog {
public:
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    // The row labels and the "," between two boxes, in creation order.
    std::vector<wxStaticText*> labels;

protected:
    // `layout` (not owned) receives the points on "OK".
    PositionDlgBase(wxWindow* parent, const char* titleKey, int clientHeight, LayoutData* layout);
    // Row `row` (0 = top): its label, and a "," between two boxes.
    void AddLabel(const char* key, int row);
    void AddComma(int row);
    // A box of row `row`; `second` places it right of the "," (or alone).
    wxSpinText* AddBox(int row, bool second, int low, int high, int value);
    // The buttons at height `y`, then the compact look and the centring.
    void Finish(int y);
    // The points for the boxes' current values.
    virtual std::vector<IntPoint> Generate() const = 0;

private:
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    LayoutData* layout_;

    wxDECLARE_EVENT_TABLE();
};

class LinePosDlg final : public PositionDlgBase {
public:
    LinePosDlg(wxWindow* parent, LayoutData* layout);

    wxSpinText* beginX = nullptr;
    wxSpinText* beginY = nullptr;
    wxSpinText* endX = nullptr;
    wxSpinText* endY = nullptr;
    wxSpinText* division = nullptr;

private:
    std::vector<IntPoint> Generate() const override;
};

class PolygonPosDlg final : public PositionDlgBase {
public:
    PolygonPosDlg(wxWindow* parent, LayoutData* layout);

    wxSpinText* centreX = nullptr;
    wxSpinText* centreY = nullptr;
    wxSpinText* radiusX = nullptr;
    wxSpinText* radiusY = nullptr;
    wxSpinText* vertices = nullptr;
    wxSpinText* angle = nullptr;
    wxSpinText* division = nullptr;

private:
    std::vector<IntPoint> Generate() const override;
};

}  // namespace velmark
