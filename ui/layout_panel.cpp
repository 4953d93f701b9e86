/*
 * Implements the editing canvas of the layout editor: a panel that draws the layout into a backing
 * bitmap and lets the user add, select, move and delete points with the mouse and keys.
 * LayoutPanelBase holds the shared state (the layout pointer, the drawing rectangle, the allowed
 * limits, the selected index and the drag flag) and converts between pixels and layout percent. In
 * Line mode LineLayoutPanel writes each change to the layout's points, the Line panel's list and
 * X/Y boxes, then redraws. In Circle mode it drags the centre and corner handles of the first two
 * points and mirrors them into the circle boxes. Attach must run before any editing, since it sets
 * the layout, limits, drawing rectangle and bitmap, and only then marks the canvas ready.
 */
#include "ui/layout_panel.h"

#include <wx/dcclient.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>

#include "layout/culling_canvas.h"
#include "ui/cursors.h"
#include "ui/layout_dlg.h"
#include "ui/wx_picture_canvas.h"

namespace velmark {

namespace {

// A mouse position within this many pixels of a point (in both directions)
// is on the point.
constexpr int32_t kHitRadius = 2;
// The smallest distance of a circle corner from the centre, in percent.
constexpr int32_t kMinCornerDistance = 5;
// Ranges of the circle boxes, used when the canvas has no circle panel.
constexpr int32_t kCentreMin = -200, kCentreMax = 200;
constexpr int32_t kRadiusMin = 5, kRadiusMax = 200;

// Clamps a 64-bit value into lo..hi. A hi below lo collapses to lo, which keeps std::clamp's
// requirement that lo <= hi. For example, ClampRange(3000000000, -500, 499) gives 499.
int32_t ClampRange(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, std::max(lo, hi)));
}

}  // namespace

// ---------------------------------------------------------------------------
// LayoutPanelBase

wxBEGIN_EVENT_TABLE(LayoutPanelBase, wxPanel)
    EVT_PAINT(LayoutPanelBase::OnPaint)
    EVT_MOUSE_CAPTURE_LOST(LayoutPanelBase::OnCaptureLost)
wxEND_EVENT_TABLE()

LayoutPanelBase::~LayoutPanelBase() {
    // A canvas destroyed mid-drag would otherwise leave the mouse captured.
    if (HasCapture()) ReleaseMouse();
}

// The base has no points, so nothing is ever hit.
int32_t LayoutPanelBase::HitTest(IntPoint) const { return -1; }

bool LayoutPanelBase::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    // The whole client area is painted from the backing bitmap.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPanel::Create(parent, id, pos, size, wxBORDER_NONE | wxTAB_TRAVERSAL, "panel")) return false;
    // No editing, no drag and point 0 selected until Attach sets the real state.
    editable = false;
    dragging = false;
    selectedIndex = 0;
    return true;
}

IntPoint LayoutPanelBase::PixelToPercent(int32_t px, int32_t py) const {
    // drawRect spans 0..100 percent in each axis. With drawRect {75, 75, 150, 150}, pixel 150
    // gives (150 - 75) * 100 / 150 = 50, and pixels left of 75 give negative values.
    const double x = (static_cast<double>(px) - drawRect.x) * (100.0 / drawRect.width);
    const double y = (static_cast<double>(py) - drawRect.y) * (100.0 / drawRect.height);
    return IntPoint{TruncateToInt(x), TruncateToInt(y)};
}

IntPoint LayoutPanelBase::PercentToPixel(IntPoint percent) const {
    // Uses width - 1 so that 100 lands on the last pixel. With x 75 and width 150, percent 100
    // gives 75 + 149 = 224, and percent 50 gives 75 + 7450 / 100 = 149. The 64-bit products keep
    // far-out points from overflowing before ClampTo32.
    const int64_t x = drawRect.x + (int64_t{drawRect.width} - 1) * percent.x / 100;
    const int64_t y = drawRect.y + (int64_t{drawRect.height} - 1) * percent.y / 100;
    return IntPoint{ClampTo32(x), ClampTo32(y)};
}

void LayoutPanelBase::ClampToLimits(IntPoint& point) const {
    // The upper bound is the last allowed value, x + width - 1, computed in 64 bits; limits {-500,
    // -500, 1000, 1000} hold points to -500..499.
    point.x = ClampRange(point.x, limits.x, ClampTo32(int64_t{limits.x} + limits.width - 1));
    point.y = ClampRange(point.y, limits.y, ClampTo32(int64_t{limits.y} + limits.height - 1));
}

bool LayoutPanelBase::InsideLimits(IntPoint point) const {
    // Uses the same inclusive bounds as ClampToLimits, so a point clamped there is always inside
    // here.
    return point.x >= limits.x && int64_t{point.x} <= int64_t{limits.x} + limits.width - 1 &&
           point.y >= limits.y && int64_t{point.y} <= int64_t{limits.y} + limits.height - 1;
}

void LayoutPanelBase::Redraw() {
    // Nothing is drawn before Attach has made the bitmap and set a positive drawing rectangle.
    if (drawRect.width < 1 || drawRect.height < 1 || data == nullptr || !backing.IsOk()) return;
    {
        // Large layouts revisit the same pixels over and over; the culling
        // canvas draws only what stays visible (the same picture).
        WxPictureCanvas target(backing);
        CullingCanvas canvas(target);
        // The selected index lets the layout mark the selected point or handle.
        data->Draw(canvas, selectedIndex, drawRect);
    }
    // The bitmap covers the whole panel, so no background erase is requested.
    Refresh(false);
}

void LayoutPanelBase::SetCanvasCursor(const char* name) {
    const char* wanted = name != nullptr ? name : "";
    // Setting the same name again is skipped; a null name is stored as the empty name and passed
    // to ModuleCursor as such.
    if (std::string_view(wanted) == cursorName_) return;
    cursorName_ = wanted;
    SetCursor(ModuleCursor(wanted));
}

void LayoutPanelBase::FollowPointerFocus() {
    auto* top = wxDynamicCast(GetParent(), wxTopLevelWindow);
    // Focus follows the pointer only while the parent dialog is active, so Delete and Ctrl reach
    // the canvas whenever the mouse is over it.
    if (top != nullptr && top->IsActive() && FindFocus() != this) SetFocus();
}

int32_t LayoutPanelBase::FirstNear(const IntPoint* candidates, size_t count, IntPoint pixel) const {
    // At most INT32_MAX candidates are looked at, since the index comes back as int32_t. The first
    // point within kHitRadius pixels on both axes wins, so among overlapping points the lowest
    // index is chosen.
    const size_t n = std::min<size_t>(count, INT32_MAX);
    for (size_t i = 0; i < n; ++i) {
        const IntPoint p = PercentToPixel(candidates[i]);
        if (std::abs(int64_t{pixel.x} - p.x) <= kHitRadius && std::abs(int64_t{pixel.y} - p.y) <= kHitRadius)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void LayoutPanelBase::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // Painting only copies the bitmap that Redraw last filled.
    if (backing.IsOk()) dc.DrawBitmap(backing, 0, 0, false);
}

// A drag also ends when capture is lost without a button release.
void LayoutPanelBase::OnCaptureLost(wxMouseCaptureLostEvent&) { dragging = false; }

// ---------------------------------------------------------------------------
// LineLayoutPanel

wxBEGIN_EVENT_TABLE(LineLayoutPanel, LayoutPanelBase)
    EVT_LEFT_DOWN(LineLayoutPanel::OnLeftDown)
    EVT_LEFT_DCLICK(LineLayoutPanel::OnLeftDown)
    EVT_MOTION(LineLayoutPanel::OnMotion)
    EVT_LEFT_UP(LineLayoutPanel::OnLeftUp)
    EVT_KEY_DOWN(LineLayoutPanel::OnKeyDown)
    EVT_KEY_UP(LineLayoutPanel::OnKeyUp)
wxEND_EVENT_TABLE()

bool LineLayoutPanel::CircleMode() const { return Layout() != nullptr && Layout()->circleMode; }

int32_t LineLayoutPanel::PointCount() const {
    // Capped so the count fits the int32_t indices used throughout.
    return data != nullptr ? static_cast<int32_t>(std::min<size_t>(data->points.size(), INT32_MAX)) : 0;
}

void LineLayoutPanel::Attach(bool isEditable, const PictureRect& allowed, LineLayoutSettingPanel* lines,
                             CircleLayoutSettingPanel* circle, LayoutData* layout) {
    editable = isEditable;
    data = layout;
    const wxSize client = GetClientSize();
    const int w = client.x;
    const int h = client.y;
    // The drawing area is the centre half of the client: a 300 x 300 canvas maps 0..100 percent
    // onto {75, 75, 150, 150}.
    drawRect = PictureRect{w / 4, h / 4, w / 2, h / 2};
    linePanel = lines;
    circlePanel = circle;
    limits = allowed;
    // A canvas that cannot be edited starts with no selection.
    selectedIndex = editable ? 0 : -1;
    if (linePanel != nullptr) {
        const int32_t xHigh = ClampTo32(int64_t{limits.x} + limits.width - 1);
        const int32_t yHigh = ClampTo32(int64_t{limits.y} + limits.height - 1);
        // The X/Y boxes take the same inclusive bounds as ClampToLimits.
        linePanel->xBox->SetRange(limits.x, xHigh);
        linePanel->yBox->SetRange(limits.y, yHigh);
        FillList();
    }
    // At least 1 x 1, so the bitmap is valid even when the client area is empty.
    backing = wxBitmap(std::max(1, w), std::max(1, h));
    RefreshView();
    // Set last, so circle box events raised during setup are ignored by the circle panel.
    ready = true;
}

void LineLayoutPanel::FillList() {
    if (linePanel == nullptr) return;
    // One entry per point, held to the limits, set in one go.
    std::vector<IntPoint> entries;
    if (data != nullptr) {
        entries.reserve(data->points.size());
        for (IntPoint p : data->points) {
            // Rows show points held to the limits, while the layout keeps its own values.
            ClampToLimits(p);
            entries.push_back(p);
        }
    }
    linePanel->list->SetEntries(std::move(entries));
    // Selects the first row, or clears the selection when the list is empty.
    SelectListEntry(0);
}

void LineLayoutPanel::SelectListEntry(int32_t index) {
    if (linePanel == nullptr) return;
    if (index >= 0 && static_cast<size_t>(index) < linePanel->list->GetCount()) {
        linePanel->list->SetSelection(index);
    } else {
        linePanel->list->SetSelection(wxNOT_FOUND);
    }
}

void LineLayoutPanel::ShowPointInBoxes(int32_t index) {
    if (linePanel == nullptr || data == nullptr || index < 0 || index >= PointCount()) return;
    const IntPoint p = data->points[static_cast<size_t>(index)];
    linePanel->xBox->SetValue(p.x);
    linePanel->yBox->SetValue(p.y);
}

void LineLayoutPanel::RefreshView() {
    if (linePanel != nullptr) {
        // The list's selection takes precedence; with no selected row, selectedIndex is left as it
        // is.
        const int n = linePanel->list->GetSelection();
        if (n != wxNOT_FOUND) {
            selectedIndex = n;
            ShowPointInBoxes(n);
        }
    }
    Redraw();
}

void LineLayoutPanel::AddListEntry(int32_t x, int32_t y) {
    if (linePanel == nullptr) return;
    IntPoint p{x, y};
    ClampToLimits(p);
    linePanel->list->Append(p);
}

void LineLayoutPanel::DeletePoint(int32_t index) {
    // Deleting is refused once only two points remain.
    if (data == nullptr || PointCount() == 2) return;
    if (index < 0 || index >= PointCount()) return;
    const bool wasLast = index == PointCount() - 1;
    data->points.erase(data->points.begin() + index);
    if (linePanel != nullptr && static_cast<size_t>(index) < linePanel->list->GetCount())
        linePanel->list->Delete(static_cast<size_t>(index));
    // The selection stays at the same index, which now holds the following point. Deleting the
    // last of five points (index 4) selects index 3 instead.
    selectedIndex = wasLast ? index - 1 : index;
    SelectListEntry(selectedIndex);
    ShowPointInBoxes(selectedIndex);
    Redraw();
}

void LineLayoutPanel::Refill() {
    // Rebuilding the list selects row 0, so the canvas's index is reset to match.
    selectedIndex = 0;
    FillList();
    Redraw();
}

void LineLayoutPanel::SetSelectedFromBoxes(int32_t x, int32_t y) {
    if (data == nullptr || selectedIndex < 0 || selectedIndex >= PointCount()) return;
    // Values are written as the boxes give them; Attach set the boxes' ranges to the limits.
    data->points[static_cast<size_t>(selectedIndex)] = IntPoint{x, y};
    if (linePanel != nullptr && static_cast<size_t>(selectedIndex) < linePanel->list->GetCount())
        linePanel->list->SetEntry(static_cast<size_t>(selectedIndex), IntPoint{x, y});
    Redraw();
}

void LineLayoutPanel::SyncCircleBoxes() {
    // The six boxes are filled only for a layout with centre, radii and angle points.
    if (circlePanel != nullptr && data != nullptr && data->points.size() >= 3) {
        const IntPoint centre = data->points[0];
        const IntPoint radii = data->points[1];
        const IntPoint angles = data->points[2];
        circlePanel->Box(CircleLayoutSettingPanel::kCentreXId)->SetValue(centre.x);
        circlePanel->Box(CircleLayoutSettingPanel::kCentreYId)->SetValue(centre.y);
        circlePanel->Box(CircleLayoutSettingPanel::kRadiusXId)->SetValue(radii.x);
        circlePanel->Box(CircleLayoutSettingPanel::kRadiusYId)->SetValue(radii.y);
        circlePanel->Box(CircleLayoutSettingPanel::kBeginAngleId)->SetValue(angles.x);
        circlePanel->Box(CircleLayoutSettingPanel::kMoveAngleId)->SetValue(angles.y);
    }
    Redraw();
}

int32_t LineLayoutPanel::HitTest(IntPoint pixel) const {
    if (data == nullptr) return -1;
    if (CircleMode()) {
        if (data->points.size() < 2) return -1;
        const IntPoint c = data->points[0];
        const IntPoint r = data->points[1];
        // The centre plus the four corners of the bounding box in the order top-left, top-right,
        // bottom-right, bottom-left. The hit index becomes selectedIndex and selects the case in
        // DragCircleHandle.
        const IntPoint handles[5] = {
            c,
            {ClampTo32(int64_t{c.x} - r.x), ClampTo32(int64_t{c.y} - r.y)},
            {ClampTo32(int64_t{c.x} + r.x), ClampTo32(int64_t{c.y} - r.y)},
            {ClampTo32(int64_t{c.x} + r.x), ClampTo32(int64_t{c.y} + r.y)},
            {ClampTo32(int64_t{c.x} - r.x), ClampTo32(int64_t{c.y} + r.y)},
        };
        return FirstNear(handles, 5, pixel);
    }
    return FirstNear(data->points.data(), data->points.size(), pixel);
}

void LineLayoutPanel::UpdateHoverCursor(IntPoint pixel, bool ctrl) {
    const int32_t h = HitTest(pixel);
    if (CircleMode()) {
        // Circle handles can only be moved, never added or deleted, so empty space shows the
        // default cursor.
        SetCanvasCursor(h == -1 ? nullptr : kCursorMove);
    } else if (h == -1) {
        SetCanvasCursor(kCursorAdd);
    } else {
        // The delete cursor appears only while more than two points remain, matching DeletePoint's
        // refusal.
        SetCanvasCursor(ctrl && PointCount() > 2 ? kCursorDelete : kCursorMove);
    }
}

void LineLayoutPanel::OnLeftDown(wxMouseEvent& event) {
    if (!editable || data == nullptr || dragging) return;
    const IntPoint mouse{event.GetX(), event.GetY()};
    const int32_t h = HitTest(mouse);
    const bool circle = CircleMode();
    if (h == -1) {
        const IntPoint at = PixelToPercent(mouse.x, mouse.y);
        // A click outside the limits does nothing and starts no drag.
        if (!InsideLimits(at)) return;
        if (!circle) {
            // In Line mode the new point is appended, listed, selected and then dragged by the
            // same press; in Circle mode an empty click only redraws.
            data->points.push_back(at);
            AddListEntry(at.x, at.y);
            selectedIndex = PointCount() - 1;
            SetCanvasCursor(kCursorMove);
        }
        Redraw();
        if (!circle) SelectListEntry(selectedIndex);
    } else if (event.ControlDown() && PointCount() > 2 && !circle) {
        // Ctrl-click deletes the point hit; Circle handles are never deleted.
        DeletePoint(h);
        SelectListEntry(selectedIndex);
    } else {
        selectedIndex = h;
        Redraw();
        if (!circle) SelectListEntry(h);
    }
    // Each remaining path starts a drag. Capturing the mouse keeps motion and release events
    // arriving when the pointer leaves the panel.
    dragging = true;
    SetFocus();
    if (!HasCapture()) CaptureMouse();
}

void LineLayoutPanel::DragCircleHandle(IntPoint at, bool shift) {
    if (data->points.size() < 2) return;
    IntPoint& centre = data->points[0];
    IntPoint& radii = data->points[1];
    // The old centre is kept, so corners are bounded against it even after the centre is
    // reassigned.
    const int32_t cx = centre.x;
    const int32_t cy = centre.y;
    if (selectedIndex == 0) {
        centre = at;
    } else {
        int64_t u = at.x;
        int64_t t = at.y;
        // Each corner stays at least kMinCornerDistance away from the centre on its own side. With
        // centre {0, 0}, dragging the top-left handle to {3, -20} gives u = min(3, -5) = -5 and t
        // = -20, so the radii become {5, 20}.
        const int64_t left = int64_t{cx} - kMinCornerDistance, right = int64_t{cx} + kMinCornerDistance;
        const int64_t top = int64_t{cy} - kMinCornerDistance, bottom = int64_t{cy} + kMinCornerDistance;
        switch (selectedIndex) {
            case 1: u = std::min(u, left); t = std::min(t, top); break;
            case 2: u = std::max(u, right); t = std::min(t, top); break;
            case 3: u = std::max(u, right); t = std::max(t, bottom); break;
            case 4: u = std::min(u, left); t = std::max(t, bottom); break;
            default: break;
        }
        int64_t rx = std::abs(cx - u);
        int64_t ry = std::abs(cy - t);
        // Shift makes the circle round: radii {5, 20} become {20, 20}.
        if (shift) rx = ry = std::max(rx, ry);
        radii = IntPoint{ClampTo32(rx), ClampTo32(ry)};
    }
    // Held to the ranges of the circle boxes.
    int32_t centreLow = kCentreMin, centreHigh = kCentreMax, radiusLow = kRadiusMin, radiusHigh = kRadiusMax;
    if (circlePanel != nullptr) {
        const wxSpinText* cxBox = circlePanel->Box(CircleLayoutSettingPanel::kCentreXId);
        const wxSpinText* rxBox = circlePanel->Box(CircleLayoutSettingPanel::kRadiusXId);
        // The circle panel's box ranges replace the local defaults, so a drag can never leave
        // values the boxes would reject.
        centreLow = cxBox->GetMin();
        centreHigh = cxBox->GetMax();
        radiusLow = rxBox->GetMin();
        radiusHigh = rxBox->GetMax();
    }
    centre.x = ClampRange(centre.x, centreLow, centreHigh);
    centre.y = ClampRange(centre.y, centreLow, centreHigh);
    radii.x = ClampRange(radii.x, radiusLow, radiusHigh);
    radii.y = ClampRange(radii.y, radiusLow, radiusHigh);
    // Only the centre and radius boxes change; dragging never touches the angles.
    if (circlePanel != nullptr) {
        circlePanel->Box(CircleLayoutSettingPanel::kCentreXId)->SetValue(centre.x);
        circlePanel->Box(CircleLayoutSettingPanel::kCentreYId)->SetValue(centre.y);
        circlePanel->Box(CircleLayoutSettingPanel::kRadiusXId)->SetValue(radii.x);
        circlePanel->Box(CircleLayoutSettingPanel::kRadiusYId)->SetValue(radii.y);
    }
}

void LineLayoutPanel::OnMotion(wxMouseEvent& event) {
    if (!editable || data == nullptr) {
        event.Skip();
        return;
    }
    const IntPoint mouse{event.GetX(), event.GetY()};
    if (dragging) {
        IntPoint at = PixelToPercent(mouse.x, mouse.y);
        // The drag position is held to the limits before it is used in either mode.
        ClampToLimits(at);
        if (CircleMode()) {
            DragCircleHandle(at, event.ShiftDown());
        } else if (selectedIndex >= 0 && selectedIndex < PointCount()) {
            // During a drag only the point and the X/Y boxes follow the mouse; the list row is
            // rewritten once, on release.
            data->points[static_cast<size_t>(selectedIndex)] = at;
            if (linePanel != nullptr) {
                linePanel->xBox->SetValue(at.x);
                linePanel->yBox->SetValue(at.y);
            }
        }
        Redraw();
    } else {
        UpdateHoverCursor(mouse, event.ControlDown());
    }
    // Runs for hover and drag alike, so keys reach the canvas while the pointer is over it.
    FollowPointerFocus();
    event.Skip();
}

void LineLayoutPanel::OnLeftUp(wxMouseEvent& event) {
    if (!editable || !dragging) {
        event.Skip();
        return;
    }
    // The list row of the dragged point is written here, once per drag, instead of on every
    // motion.
    if (!CircleMode() && selectedIndex >= 0 && selectedIndex < PointCount()) {
        const IntPoint p = data->points[static_cast<size_t>(selectedIndex)];
        if (linePanel != nullptr) {
            if (static_cast<size_t>(selectedIndex) < linePanel->list->GetCount())
                linePanel->list->SetEntry(static_cast<size_t>(selectedIndex), p);
            linePanel->xBox->SetValue(p.x);
            linePanel->yBox->SetValue(p.y);
        }
    }
    Redraw();
    // Cleared before the capture is released, so a capture-lost event arriving now finds no drag.
    dragging = false;
    if (HasCapture()) ReleaseMouse();
}

void LineLayoutPanel::OnKeyDown(wxKeyEvent& event) {
    if (!editable || linePanel == nullptr || data == nullptr || CircleMode()) {
        event.Skip();
        return;
    }
    const int key = event.GetKeyCode();
    // Delete and Back act on the list's selection and are refused once only two points remain.
    if ((key == WXK_DELETE || key == WXK_BACK) && PointCount() > 2) {
        const int n = linePanel->list->GetSelection();
        if (n != wxNOT_FOUND) DeletePoint(n);
        return;
    }
    if (!dragging && event.ControlDown()) {
        // Key events carry no pointer position, so the current mouse position is asked for to test
        // the hover.
        const wxPoint mouse = ScreenToClient(wxGetMousePosition());
        if (HitTest(IntPoint{mouse.x, mouse.y}) != -1 && PointCount() > 2) SetCanvasCursor(kCursorDelete);
    }
    event.Skip();
}

void LineLayoutPanel::OnKeyUp(wxKeyEvent& event) {
    if (!editable || linePanel == nullptr || data == nullptr || CircleMode()) {
        event.Skip();
        return;
    }
    const wxPoint mouse = ScreenToClient(wxGetMousePosition());
    // Releasing a key, Ctrl included, drops the delete cursor back to move or add, depending on
    // what lies under the pointer.
    SetCanvasCursor(HitTest(IntPoint{mouse.x, mouse.y}) != -1 ? kCursorMove : kCursorAdd);
    event.Skip();
}

}  // namespace velmark
