// The editing canvases of layouts and shapes.
//
// LayoutPanelBase holds what both canvases share: the backing bitmap that
// the data paints itself into, the mapping between panel pixels and
// percent, the selection and drag state, and the links to the data and to
// the hosting editor's settings panels. LineLayoutPanel is the layout
// canvas: the layout editor's editing area and, attached without editing,
// the main dialog's layout thumbnail.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <cstdint>

#include "layout/layout_data.h"
#include "layout/picture_canvas.h"

namespace velmark {

class LineLayoutSettingPanel;
class CircleLayoutSettingPanel;

// A derived canvas sets `data` to what it shows (Redraw paints it), fills
// drawRect, limits and backing when it is attached, and handles the mouse and
// keys itself; SetCanvasCursor and FollowPointerFocus serve its handlers.
// Losing the mouse capture ends a drag.
class LayoutPanelBase : public wxPanel {
public:
    LayoutPanelBase() = default;
    ~LayoutPanelBase() override;

    // The point or handle under panel pixel `pixel`, or -1. The base has
    // none.
    virtual int32_t HitTest(IntPoint pixel) const;
    using wxPanel::HitTest;

    // Creates the native panel (no border, tab traversal, name "panel");
    // not editable, not dragging, selectedIndex 0.
    virtual bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    using wxPanel::Create;

    // Panel pixel to percent: (p - drawRect origin) * (100.0 / drawRect
    // size), truncated toward zero. Needs a non-empty drawRect.
    IntPoint PixelToPercent(int32_t px, int32_t py) const;
    // Percent to panel pixel: origin + (size - 1) * percent / 100 in integer
    // arithmetic (the way the pictures place points).
    IntPoint PercentToPixel(IntPoint percent) const;
    // Holds a point inside `limits` (x in limits.x .. limits.x + width - 1,
    // y likewise).
    void ClampToLimits(IntPoint& point) const;
    bool InsideLimits(IntPoint point) const;

    // Paints `data` into the backing bitmap and refreshes the panel without
    // erasing it. Nothing happens while drawRect is empty or no data is
    // attached.
    void Redraw();

    // Read access for owners and tests.
    bool IsEditable() const { return editable; }
    bool IsDragging() const { return dragging; }
    int32_t SelectedIndex() const { return selectedIndex; }
    const PictureRect& DrawRect() const { return drawRect; }
    const PictureRect& Limits() const { return limits; }
    bool IsReady() const { return ready; }
    const wxBitmap& Backing() const { return backing; }
    // The name of the cursor last set by the canvas ("" = the standard
    // arrow).
    const char* CursorName() const { return cursorName_; }

protected:
    // Sets one of the module's cursors by name (null: the standard arrow).
    void SetCanvasCursor(const char* name);
    // Takes the keyboard focus when the panel's parent is the active window
    // and the focus is elsewhere.
    void FollowPointerFocus();
    // The index of the first of `count` candidates (percent) whose pixel
    // lies within 2 pixels of `pixel` in both directions, or -1.
    int32_t FirstNear(const IntPoint* candidates, size_t count, IntPoint pixel) const;

    wxBitmap backing;
    bool editable = false;
    bool dragging = false;
    int32_t selectedIndex = 0;
    PictureRect drawRect;
    PictureRect limits;
    bool ready = false;
    LineLayoutSettingPanel* linePanel = nullptr;    // not owned
    CircleLayoutSettingPanel* circlePanel = nullptr;  // not owned
    LineData* data = nullptr;                        // not owned

private:
    void OnPaint(wxPaintEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    const char* cursorName_ = "";

    wxDECLARE_EVENT_TABLE();
};

// The layout canvas. Attached editable, it edits a layout with the mouse and
// keys: in Line mode a click on an empty place adds a point, a drag moves
// one, Ctrl-click deletes one (never below 2), Delete/Back deletes the
// list's selected point; in Circle mode the centre and the four corners of
// the ellipse's box are dragged (Shift keeps a circle). Attached display-only
// it shows the layout without handles and ignores all input.
class LineLayoutPanel final : public LayoutPanelBase {
public:
    LineLayoutPanel() = default;

    // Binds the canvas to `layout` (not owned) and the hosting editor's
    // settings panels (either may be null), fills the list, makes the
    // backing bitmap at the client size and draws.
    void Attach(bool editable, const PictureRect& limits, LineLayoutSettingPanel* linePanel,
                CircleLayoutSettingPanel* circlePanel, LayoutData* layout);

    // Takes the list's selection as the selected point, shows it in the X
    // and Y boxes, and redraws.
    void RefreshView();
    // Appends "[x, y]" to the list, x and y held to the limits (the point
    // itself keeps its value).
    void AddListEntry(int32_t x, int32_t y);
    // Removes point `index` and its list entry, unless only 2 points are
    // left; selects the point that took its place (or the new last one).
    void DeletePoint(int32_t index);
    // Refills the list from the layout, selects point 0 and redraws.
    void Refill();
    // The selected point becomes (x, y); its list entry follows.
    void SetSelectedFromBoxes(int32_t x, int32_t y);
    // Shows the circle entries in the circle panel's six boxes and redraws.
    void SyncCircleBoxes();

    int32_t HitTest(IntPoint pixel) const override;
    using LayoutPanelBase::HitTest;

    LayoutData* Layout() const { return static_cast<LayoutData*>(data); }

private:
    bool CircleMode() const;
    int32_t PointCount() const;
    // Refills the point list from the layout and selects entry 0.
    void FillList();
    void ShowPointInBoxes(int32_t index);
    void SelectListEntry(int32_t index);
    // The cursor for the pointer at `pixel` when nothing is dragged.
    void UpdateHoverCursor(IntPoint pixel, bool ctrl);
    void DragCircleHandle(IntPoint at, bool shift);

    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
