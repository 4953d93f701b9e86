/*
 * Builds the layout editor dialog and its side panels, and passes their events to the shared
 * LineLayoutPanel canvas, which holds the editing logic. The dialog creates the canvas first, then
 * the Line and Circle setting panels, each given a pointer to it. Only once every control exists
 * does it apply the compact style and attach the canvas to the dialog's LayoutData. Attach must
 * come last: it sets the X/Y box ranges and fills the point list, so the panels must already hold
 * those controls. The Line panel forwards box edits to the canvas, while the Circle panel writes
 * its six boxes into the layout's first three points itself.
 */
#include "ui/layout_dlg.h"

#include <wx/dc.h>
#include <wx/filedlg.h>
#include <wx/settings.h>

#include <utility>

#include "base/translate.h"
#include "store/data_store.h"
#include "ui/entry_lists.h"
#include "ui/gtk_style.h"
#include "ui/position_dlgs.h"

namespace velmark {

namespace {

// Converts the UTF-8 text that Translate returns for key into a wxString; every label and title of
// the dialog goes through it.
wxString Tr(const char* key) { return wxString::FromUTF8(Translate(key)); }

// Space left of a row's text.
constexpr int kRowTextInset = 3;

}  // namespace

// ---------------------------------------------------------------------------
// wxListBoxEx

wxBEGIN_EVENT_TABLE(wxListBoxEx, wxVListBox)
    EVT_KEY_DOWN(wxListBoxEx::OnKeyDown)
wxEND_EVENT_TABLE()

bool wxListBoxEx::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         LineLayoutPanel* owner) {
    // The list never owns the canvas; it only calls DeletePoint on it from OnKeyDown.
    canvas = owner;
    if (!wxVListBox::Create(parent, id, pos, size, wxBORDER_SIMPLE, "listBox")) return false;
    SetFont(CompactFont());
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    // Measured after the compact font is set, so rows match that font: a 13 pixel character height
    // gives 16 pixel rows for every entry.
    rowHeight_ = GetCharHeight() + 3;
    return true;
}

// Used by both GetString and OnDrawItem, so drawn rows and queried strings agree; entry {-12, 40}
// gives "[-12, 40]".
wxString wxListBoxEx::EntryText(IntPoint entry) { return wxString::Format("[%d, %d]", entry.x, entry.y); }

void wxListBoxEx::Append(IntPoint entry) {
    entries_.push_back(entry);
    // The virtual list keeps only a row count and asks OnDrawItem for each visible row, so
    // appending costs no control per row.
    SetItemCount(entries_.size());
}

void wxListBoxEx::SetEntries(std::vector<IntPoint> entries) {
    entries_ = std::move(entries);
    // Cleared before the count changes, so the selection never points past the end of a shorter
    // list.
    SetSelection(wxNOT_FOUND);
    SetItemCount(entries_.size());
    // Rows whose index stays the same may hold a different point now, so everything is repainted.
    Refresh();
}

void wxListBoxEx::SetEntry(size_t n, IntPoint entry) {
    // An index past the end is ignored.
    if (n >= entries_.size()) return;
    entries_[n] = entry;
    RefreshRow(n);
}

void wxListBoxEx::Delete(size_t n) {
    if (n >= entries_.size()) return;
    // Read before erasing so the selection can follow its row: with rows 0..4 and row 3 selected,
    // deleting row 1 moves the selection to 2, deleting row 3 clears it, and deleting row 4 leaves
    // it at 3.
    const int selected = GetSelection();
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(n));
    if (selected != wxNOT_FOUND && static_cast<size_t>(selected) == n) {
        SetSelection(wxNOT_FOUND);
    } else if (selected != wxNOT_FOUND && static_cast<size_t>(selected) > n) {
        SetSelection(selected - 1);
    }
    // The count shrinks only after the selection has been moved, so it never points past the end.
    SetItemCount(entries_.size());
    Refresh();
}

void wxListBoxEx::Clear() { SetEntries({}); }

wxString wxListBoxEx::GetString(size_t n) const {
    return n < entries_.size() ? EntryText(entries_[n]) : wxString();
}

void wxListBoxEx::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    // Guards against a row index beyond entries_; such a row draws nothing.
    if (n >= entries_.size()) return;
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    const wxString text = EntryText(entries_[n]);
    // Centres the text vertically: a 16 pixel row with 13 pixel text starts 1 pixel below rect.y,
    // since 3 / 2 is 1 in integer division.
    const wxCoord y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
    dc.DrawText(text, rect.x + kRowTextInset, y);
}

// Every row has the same height, taken in Create.
wxCoord wxListBoxEx::OnMeasureItem(size_t) const { return rowHeight_; }

void wxListBoxEx::OnKeyDown(wxKeyEvent& event) {
    // No key reaches the list's own handling.
    const int key = event.GetKeyCode();
    const int selected = GetSelection();
    // The event is never skipped. With a selected row and a canvas, Delete or Back hands the index
    // to the canvas, which removes the point from the layout and from this list and picks the next
    // selection. The canvas refuses this when only two points remain.
    if ((key == WXK_DELETE || key == WXK_BACK) && selected != wxNOT_FOUND && canvas != nullptr)
        canvas->DeletePoint(selected);
}

// ---------------------------------------------------------------------------
// LineLayoutSettingPanel

wxBEGIN_EVENT_TABLE(LineLayoutSettingPanel, wxPanel)
    EVT_LISTBOX(LineLayoutSettingPanel::kListId, LineLayoutSettingPanel::OnListSelected)
    EVT_SPINTEXT_UPDATED(LineLayoutSettingPanel::kXBoxId, LineLayoutSettingPanel::OnBoxUpdated)
    EVT_SPINTEXT_UPDATED(LineLayoutSettingPanel::kYBoxId, LineLayoutSettingPanel::OnBoxUpdated)
    EVT_BUTTON(LineLayoutSettingPanel::kGenerateId, LineLayoutSettingPanel::OnGenerate)
wxEND_EVENT_TABLE()

bool LineLayoutSettingPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                    LineLayoutPanel* owner) {
    canvas = owner;
    if (!wxPanel::Create(parent, id, pos, size, wxBORDER_NONE | wxTAB_TRAVERSAL, "panel")) return false;
    const int w = size.x;
    const int h = size.y;
    // The order must match the Generator enum, because RunGenerator switches on the choice's
    // selected index.
    const wxString generators[] = {Tr("Line"), Tr("Polygon"), Tr("File")};
    choice = new wxChoice(this, kChoiceId, wxPoint(0, 0), wxSize(110, 20), 3, generators, 0, wxDefaultValidator,
                          "choice");
    choice->SetSelection(kLineGenerator);
    // The choice's real height is read back, since the toolkit may not keep the requested 20
    // pixels; the button and the list are placed from it.
    const int choiceHeight = choice->GetSize().y;
    generateButton = new wxButton(this, kGenerateId, Tr("..."), wxPoint(110, 0), wxSize(30, choiceHeight), 0,
                                  wxDefaultValidator, "button");
    list = new wxListBoxEx();
    // The list fills the space between the top row and the bottom X/Y row. In the dialog's 140 x
    // 250 panel, with a 20 pixel choice, it is 140 wide and 250 - 20 - 20 = 210 high.
    list->Create(this, kListId, wxPoint(0, choiceHeight), wxSize(w, h - choiceHeight - 20), canvas);
    xLabel = new wxStaticText(this, wxID_ANY, Tr("X"), wxPoint(0, h - 20), wxSize(20, 20),
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    xBox = new wxSpinText();
    xBox->Create(this, kXBoxId, wxPoint(20, h - 20), wxSize(50, 20));
    yLabel = new wxStaticText(this, wxID_ANY, Tr("Y"), wxPoint(70, h - 20), wxSize(20, 20),
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    yBox = new wxSpinText();
    yBox->Create(this, kYBoxId, wxPoint(90, h - 20), wxSize(50, 20));
    return true;
}

void LineLayoutSettingPanel::OnListSelected(wxCommandEvent&) {
    // RefreshView copies the list's selection into the canvas's selected index, shows that point
    // in the X/Y boxes and redraws.
    if (canvas != nullptr) canvas->RefreshView();
}

void LineLayoutSettingPanel::OnBoxUpdated(wxCommandEvent&) {
    // A change in either box writes both values into the selected point, its list row and the
    // picture.
    if (canvas != nullptr) canvas->SetSelectedFromBoxes(xBox->GetValue(), yBox->GetValue());
}

void LineLayoutSettingPanel::OnGenerate(wxCommandEvent&) { RunGenerator(); }

void LineLayoutSettingPanel::RunGenerator() {
    // Without an attached layout no generator runs.
    if (canvas == nullptr || canvas->Layout() == nullptr) return;
    LayoutData& layout = *canvas->Layout();
    switch (choice->GetSelection()) {
        case kLineGenerator: {
            LinePosDlg dialog(this, &layout);
            // The position dialogs receive the working layout. The list is rebuilt and the picture
            // redrawn only when the dialog returns wxOK.
            if (dialog.ShowModal() == wxOK) canvas->Refill();
            break;
        }
        case kPolygonGenerator: {
            PolygonPosDlg dialog(this, &layout);
            if (dialog.ShowModal() == wxOK) canvas->Refill();
            break;
        }
        case kFileGenerator: {
            wxFileDialog dialog(this, Tr("Open a file"), wxEmptyString, wxEmptyString, kCsvWildcard,
                                wxFD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize, "filedlg");
            // The toolkit does not pass the name on to its native dialog.
            dialog.SetName("filedlg");
            // Any result other than cancel imports the chosen path, passed on as UTF-8.
            if (dialog.ShowModal() != wxID_CANCEL) ImportCsv(dialog.GetPath().utf8_string());
            break;
        }
        default:
            break;
    }
}

void LineLayoutSettingPanel::ImportCsv(const std::string& path) {
    if (canvas == nullptr || canvas->Layout() == nullptr) return;
    // Refill then selects the first point again and rebuilds the list from the changed layout.
    ReadCsvPositions(path, *canvas->Layout());
    canvas->Refill();
}

// ---------------------------------------------------------------------------
// CircleLayoutSettingPanel

wxBEGIN_EVENT_TABLE(CircleLayoutSettingPanel, wxPanel)
    EVT_SPINTEXT_UPDATED(wxID_ANY, CircleLayoutSettingPanel::OnBoxUpdated)
wxEND_EVENT_TABLE()

bool CircleLayoutSettingPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                      LineLayoutPanel* owner) {
    canvas = owner;
    if (!wxPanel::Create(parent, id, pos, size, wxBORDER_NONE | wxTAB_TRAVERSAL, "panel")) return false;
    const int w = size.x;
    // The boxes hug the right edge: with w = 140 the left box starts at 10 and the right one at
    // 80, each 60 wide, and the comma label sits at 70 between them.
    const int left = w - 130;
    const int right = w - 60;
    const wxSize box(60, 20);
    auto label = [&](const char* key, int y) {
        return new wxStaticText(this, wxID_ANY, Tr(key), wxPoint(0, y), wxSize(w, 20), 0, "staticText");
    };
    auto number = [&](int boxId, int x, int y) {
        auto* b = new wxSpinText();
        b->Create(this, boxId, wxPoint(x, y), box);
        // Boxes are stored under their own ids, so kCentreXId..kMoveAngleId double as indices into
        // boxes.
        boxes[boxId] = b;
    };
    centreLabel = label("Center", 0);
    number(kCentreXId, left, 20);
    commas[0] = new wxStaticText(this, wxID_ANY, Tr(","), wxPoint(w - 70, 20), wxSize(10, 20), 0, "staticText");
    number(kCentreYId, right, 20);
    radiusLabel = label("Radius", 50);
    // The radius row puts the vertical radius on the left and the horizontal radius on the right,
    // following the enum order.
    number(kRadiusYId, left, 70);
    commas[1] = new wxStaticText(this, wxID_ANY, Tr(","), wxPoint(w - 70, 70), wxSize(10, 20), 0, "staticText");
    number(kRadiusXId, right, 70);
    beginLabel = label("Begin angle", 100);
    number(kBeginAngleId, right, 120);
    moveLabel = label("Move angle", 150);
    number(kMoveAngleId, right, 170);

    // The same ranges velmark-host checks typed circles against.
    const auto range = [&](int id, const EditorRange& r) { boxes[id]->SetRange(r.minimum, r.maximum); };
    range(kCentreXId, kCircleCentreRange);
    range(kCentreYId, kCircleCentreRange);
    range(kRadiusYId, kCircleRadiusRange);
    range(kRadiusXId, kCircleRadiusRange);
    range(kBeginAngleId, kCircleBeginRange);
    range(kMoveAngleId, kCircleMoveRange);
    return true;
}

void CircleLayoutSettingPanel::OnBoxUpdated(wxCommandEvent&) {
    // Box events raised while the dialog is being built come before Attach sets the canvas ready,
    // and they are ignored.
    if (canvas == nullptr || !canvas->IsReady()) return;
    LayoutData* layout = canvas->Layout();
    // Only a circle layout with at least three points is written. Point 0 is the centre, point 1
    // the radii (x horizontal, y vertical), and point 2 holds the begin angle in x and the move
    // angle in y.
    if (layout == nullptr || !layout->circleMode || layout->points.size() < 3) return;
    layout->points[0] = IntPoint{boxes[kCentreXId]->GetValue(), boxes[kCentreYId]->GetValue()};
    layout->points[1] = IntPoint{boxes[kRadiusXId]->GetValue(), boxes[kRadiusYId]->GetValue()};
    layout->points[2] = IntPoint{boxes[kBeginAngleId]->GetValue(), boxes[kMoveAngleId]->GetValue()};
    // Circle mode has no list, so a redraw is all that follows.
    canvas->Redraw();
}

// ---------------------------------------------------------------------------
// LayoutDlg

wxBEGIN_EVENT_TABLE(LayoutDlg, wxDialog)
    EVT_BUTTON(wxID_OK, LayoutDlg::OnOk)
    EVT_BUTTON(wxID_CANCEL, LayoutDlg::OnCancel)
    EVT_RADIOBUTTON(LayoutDlg::kLineRadioId, LayoutDlg::OnLineMode)
    EVT_RADIOBUTTON(LayoutDlg::kCircleRadioId, LayoutDlg::OnCircleMode)
    EVT_BUTTON(LayoutDlg::kSaveId, LayoutDlg::OnSave)
wxEND_EVENT_TABLE()

LayoutDlg::LayoutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Tr("Layout of lines"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    // Every control below is placed at fixed pixel positions within this 470 x 350 client area.
    SetClientSize(470, 350);

    canvas = new LineLayoutPanel();
    canvas->Create(this, kCanvasId, wxPoint(10, 10), wxSize(300, 300));
    modeBox = new wxStaticBox(this, wxID_ANY, Tr("Layout mode"), wxPoint(320, 10), wxSize(140, 50), 0, "groupBox");
    lineRadio = new wxRadioButton(this, kLineRadioId, Tr("Line"), wxPoint(330, 30), wxSize(60, 20), wxRB_GROUP,
                                  wxDefaultValidator, "radioButton");
    circleRadio = new wxRadioButton(this, kCircleRadioId, Tr("Circle"), wxPoint(390, 30), wxSize(60, 20), 0,
                                    wxDefaultValidator, "radioButton");
    lineRadio->SetValue(true);

    linePanel = new LineLayoutSettingPanel();
    linePanel->Create(this, kLinePanelId, wxPoint(320, 60), wxSize(140, 250), canvas);
    circlePanel = new CircleLayoutSettingPanel();
    circlePanel->Create(this, kCirclePanelId, wxPoint(320, 60), wxSize(140, 250), canvas);
    circlePanel->Hide();

    saveButton = new wxButton(this, kSaveId, Tr("Save"), wxPoint(10, 320), wxSize(130, 20), 0, wxDefaultValidator,
                              "button");
    okButton = new wxButton(this, wxID_OK, Tr("OK"), wxPoint(280, 320), wxSize(90, 20), 0, wxDefaultValidator,
                            "button");
    cancelButton = new wxButton(this, wxID_CANCEL, Tr("Cancel"), wxPoint(370, 320), wxSize(90, 20), 0,
                                wxDefaultValidator, "button");

    // Applied once every control exists, so all of them get the compact sheet.
    ApplyCompactStyle(this);
    // Points stay within kLayoutPointRange (-500 .. 499).
    const int32_t span = kLayoutPointRange.maximum - kLayoutPointRange.minimum + 1;
    // The limits start at the range minimum: for -500..499 the span is 499 - (-500) + 1 = 1000,
    // giving a 1000 x 1000 square from -500. The canvas takes the point list and box ranges from
    // both panels, so they must exist first.
    canvas->Attach(true, PictureRect{kLayoutPointRange.minimum, kLayoutPointRange.minimum, span, span}, linePanel,
                   circlePanel, &layout);
    Centre(wxBOTH);
}

void LayoutDlg::OnOk(wxCommandEvent&) {
    // The layout is saved as the latest one before the dialog closes with wxOK, whatever Save
    // returns.
    layout.Save(kLatestName, true);
    EndModal(wxOK);
}

void LayoutDlg::OnCancel(wxCommandEvent&) { EndModal(wxCANCEL); }

void LayoutDlg::OnLineMode(wxCommandEvent&) {
    linePanel->Show();
    circlePanel->Hide();
    // Switching to Line mode resets the layout, and Refill rebuilds the list from it with the
    // first point selected.
    layout.Reset();
    canvas->Refill();
}

void LayoutDlg::OnCircleMode(wxCommandEvent&) {
    linePanel->Hide();
    circlePanel->Show();
    // SyncCircleBoxes copies the layout's first three points into the six boxes and redraws.
    layout.SetCircleDefaults();
    canvas->SyncCircleBoxes();
}

void LayoutDlg::OnSave(wxCommandEvent&) {
    // A refusal or a declined overwrite has shown its own box, a failed
    // write is reported; the editor stays as it was.
    SaveUnderTypedName(this, kLayoutKind, [&](const std::string& typed) { return layout.Save(typed, false); });
}

}  // namespace velmark
