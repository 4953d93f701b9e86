// The layout editor: the modal dialog "Layout of lines" in which the user
// builds a Line layout (point list, X/Y boxes, generators, CSV import) or a
// Circle layout (six number boxes) on an editing canvas, saves it under a
// name, and confirms it with "OK" (saved as "latest").
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/vlbox.h>

#include <string>
#include <vector>

#include "layout/layout_data.h"
#include "ui/controls.h"
#include "ui/layout_panel.h"

namespace velmark {

// The point list of the layout editor: one row "[x, y]" per point. The rows
// are drawn on demand, so a list of a million points fills at once. Keys are
// not passed on: Delete (with a selection) and Back delete the selected
// point through the canvas, and the list is otherwise operated with the
// mouse. A click selects a row and sends the toolkit's list-box selection
// event.
class wxListBoxEx final : public wxVListBox {
public:
    wxListBoxEx() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, LineLayoutPanel* canvas);

    LineLayoutPanel* canvas = nullptr;  // not owned

    // The row text of an entry: "[x, y]".
    static wxString EntryText(IntPoint entry);

    void Append(IntPoint entry);
    // Replaces all rows at once; no row is selected afterwards.
    void SetEntries(std::vector<IntPoint> entries);
    // Rewrites row n.
    void SetEntry(size_t n, IntPoint entry);
    // Removes row n; a selection below it moves up with its row, a selected
    // row n leaves no selection.
    void Delete(size_t n);
    void Clear();
    size_t GetCount() const { return entries_.size(); }
    wxString GetString(size_t n) const;
    IntPoint GetEntry(size_t n) const { return entries_.at(n); }
    wxCoord RowHeight() const { return rowHeight_; }

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

private:
    void OnKeyDown(wxKeyEvent& event);

    std::vector<IntPoint> entries_;
    wxCoord rowHeight_ = 16;

    wxDECLARE_EVENT_TABLE();
};

// The Line mode settings beside the canvas: the generator choice ("Line",
// "Polygon", "File") and its "..." button, the point list, and the X and Y
// boxes of the selected point.
class LineLayoutSettingPanel final : public wxPanel {
public:
    enum : int { kChoiceId = 0, kGenerateId = 1, kListId = 2, kXBoxId = 3, kYBoxId = 4 };
    enum Generator : int { kLineGenerator = 0, kPolygonGenerator = 1, kFileGenerator = 2 };
    // The file dialog's filter, as the editor has always offered it.
    static constexpr const char* kCsvWildcard = "Comma Separated Values (*.csv)|.cav|All files|*.*||";

    LineLayoutSettingPanel() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, LineLayoutPanel* canvas);

    // Runs the generator chosen in the choice on the canvas's layout; after
    // a confirmed run the canvas refills its list and redraws.
    void RunGenerator();
    // Reads a CSV position file into the canvas's layout and refills.
    void ImportCsv(const std::string& path);

    wxChoice* choice = nullptr;
    wxButton* generateButton = nullptr;
    wxListBoxEx* list = nullptr;
    wxStaticText* xLabel = nullptr;
    wxSpinText* xBox = nullptr;
    wxStaticText* yLabel = nullptr;
    wxSpinText* yBox = nullptr;
    LineLayoutPanel* canvas = nullptr;  // not owned

private:
    void OnListSelected(wxCommandEvent& event);
    void OnBoxUpdated(wxCommandEvent& event);
    void OnGenerate(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// The Circle mode settings: centre x/y, radii (vertical, then horizontal),
// begin angle and move angle.
class CircleLayoutSettingPanel final : public wxPanel {
public:
    enum : int {
        kCentreXId = 0,
        kCentreYId = 1,
        kRadiusYId = 2,
        kRadiusXId = 3,
        kBeginAngleId = 4,
        kMoveAngleId = 5,
    };

    CircleLayoutSettingPanel() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, LineLayoutPanel* canvas);

    wxSpinText* Box(int id) const { return boxes[id]; }

    wxStaticText* centreLabel = nullptr;
    wxStaticText* radiusLabel = nullptr;
    wxStaticText* beginLabel = nullptr;
    wxStaticText* moveLabel = nullptr;
    wxStaticText* commas[2] = {nullptr, nullptr};
    wxSpinText* boxes[6] = {};
    LineLayoutPanel* canvas = nullptr;  // not owned

private:
    void OnBoxUpdated(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

class LayoutDlg final : public wxDialog {
public:
    enum : int { kCanvasId = 0, kLineRadioId = 1, kCircleRadioId = 2, kLinePanelId = 3, kCirclePanelId = 4,
                 kSaveId = 5 };

    // Builds the whole dialog, centred, with the default Line layout.
    explicit LayoutDlg(wxWindow* parent);

    LineLayoutPanel* canvas = nullptr;
    wxStaticBox* modeBox = nullptr;
    wxRadioButton* lineRadio = nullptr;
    wxRadioButton* circleRadio = nullptr;
    LineLayoutSettingPanel* linePanel = nullptr;
    CircleLayoutSettingPanel* circlePanel = nullptr;
    wxButton* saveButton = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    // The working layout; the dialog's creator copies it after "OK".
    LayoutData layout;

private:
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnLineMode(wxCommandEvent& event);
    void OnCircleMode(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
