/*
 * Gives a control its own pair of scroll bars over content of a stored size, and lets the user pan
 * it by dragging with the left button. SetVirtualSize keeps the content size and, once the bars
 * exist, decides which bars to show, sizes them and sets their ranges. OnSize lays the bars along
 * the new edges and then reapplies the content size. Moving a bar or taking a pan step posts
 * wxEVT_SCROLLPANEL_SCROLLED to the panel's own handler. A pan lives in dragging_, dragX_, dragY_
 * and the mouse capture, and ends on release or when the capture is lost.
 */
#include "ui/scroll_panel.h"

#include <wx/settings.h>

#include <algorithm>

namespace velmark {

wxDEFINE_EVENT(wxEVT_SCROLLPANEL_SCROLLED, wxCommandEvent);

namespace {

// Thumb and page of both bars: with a range of overflow + 200 a bar's
// position runs from 0 to the overflow.
constexpr int kThumb = 200;
// Example: an overflow of 300 gives a range of 500 with a thumb of 200, so positions run from 0 to
// 300.
constexpr int kPage = 10;

int BarWidth(const wxWindow* window) {
    const int w = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, window);
    // A metric of zero or less (unknown to the system) falls back to 16 pixels.
    return w > 0 ? w : 16;
}

int BarHeight(const wxWindow* window) {
    const int h = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, window);
    return h > 0 ? h : 16;
}

// Sets a bar's range for `overflow` hidden content pixels, keeping its
// position where it still fits.
void SetOverflow(wxScrollBar& bar, int overflow) {
    overflow = std::max(overflow, 0);
    // A position past the new overflow is pulled back to it: at 250 with a new overflow of 100, it
    // becomes 100.
    const int position = std::clamp(bar.GetThumbPosition(), 0, overflow);
    bar.SetScrollbar(position, kThumb, overflow + kThumb, kPage);
}

// Moves a bar's position by `delta`, held within its range.
void MoveBar(wxScrollBar& bar, int delta) {
    // Range less thumb is the overflow set by SetOverflow. Example: at 250 with a delta of 80 and
    // an overflow of 300, the position stops at 300.
    const int last = std::max(bar.GetRange() - bar.GetThumbSize(), 0);
    bar.SetThumbPosition(std::clamp(bar.GetThumbPosition() + delta, 0, last));
}

}  // namespace

wxBEGIN_EVENT_TABLE(wxScrollPanel, wxControl)
    EVT_SIZE(wxScrollPanel::OnSize)
    EVT_SCROLL(wxScrollPanel::OnScroll)
    EVT_LEFT_DOWN(wxScrollPanel::OnLeftDown)
    EVT_MOTION(wxScrollPanel::OnMotion)
    EVT_LEFT_UP(wxScrollPanel::OnLeftUp)
    EVT_MOUSE_CAPTURE_LOST(wxScrollPanel::OnCaptureLost)
wxEND_EVENT_TABLE()

wxScrollPanel::~wxScrollPanel() {
    if (HasCapture()) ReleaseMouse();
}

bool wxScrollPanel::Create(wxWindow* parent, const wxPoint& position, const wxSize& size) {
    if (!wxControl::Create(parent, 1, position, size, wxSIMPLE_BORDER)) return false;
    const wxSize client = GetClientSize();
    const int vsW = BarWidth(this), hsH = BarHeight(this);
    vScrollBar_.Create(this, wxID_ANY, wxPoint(client.x - vsW, 0), wxSize(vsW, client.y - hsH), wxSB_VERTICAL);
    hScrollBar_.Create(this, wxID_ANY, wxPoint(0, client.y - hsH), wxSize(client.x - vsW, hsH), wxSB_HORIZONTAL);
    // A content size set before Create was only stored, because the bars had no handle yet; it is
    // applied here.
    SetVirtualSize(virtualWidth_, virtualHeight_);
    return true;
}

void wxScrollPanel::LayOutBars() {
    // Before Create the bars have no native window and cannot be sized.
    if (!vScrollBar_.GetHandle() || !hScrollBar_.GetHandle()) return;
    const wxSize client = GetClientSize();
    const int vsW = BarWidth(this), hsH = BarHeight(this);
    vScrollBar_.SetSize(client.x - vsW, 0, vsW, client.y - hsH);
    hScrollBar_.SetSize(0, client.y - hsH, client.x - vsW, hsH);
}

void wxScrollPanel::SetVirtualSize(int width, int height) {
    virtualWidth_ = width;
    virtualHeight_ = height;
    if (!vScrollBar_.GetHandle() || !hScrollBar_.GetHandle()) return;
    const wxSize client = GetClientSize();
    const int cw = client.x, ch = client.y;
    const int vsW = BarWidth(this), hsH = BarHeight(this);
    if (width <= cw && height <= ch) {
        // It fits (also exactly): no bars.
        vScrollBar_.Hide();
        hScrollBar_.Hide();
    } else if (width > cw - vsW && height > ch - hsH) {
        // Only the sizes change here; the bars' positions come from Create and LayOutBars.
        vScrollBar_.SetSize(vsW, ch - hsH);
        hScrollBar_.SetSize(cw - vsW, hsH);
        SetOverflow(vScrollBar_, height - (ch - hsH));
        SetOverflow(hScrollBar_, width - (cw - vsW));
        vScrollBar_.Show();
        hScrollBar_.Show();
    } else if (height > ch) {
        vScrollBar_.SetSize(vsW, ch);
        SetOverflow(vScrollBar_, height - ch);
        vScrollBar_.Show();
        hScrollBar_.Hide();
    } else {
        hScrollBar_.SetSize(cw, hsH);
        SetOverflow(hScrollBar_, width - cw);
        hScrollBar_.Show();
        vScrollBar_.Hide();
    }
}

wxSize wxScrollPanel::GetVisibleSize() const {
    wxSize size = GetClientSize();
    if (vScrollBar_.IsShown()) size.x -= BarWidth(this);
    if (hScrollBar_.IsShown()) size.y -= BarHeight(this);
    return size;
}

// A hidden bar may still hold a thumb position, but it is reported as 0.
int wxScrollPanel::ScrollX() const { return hScrollBar_.IsShown() ? hScrollBar_.GetThumbPosition() : 0; }

int wxScrollPanel::ScrollY() const { return vScrollBar_.IsShown() ? vScrollBar_.GetThumbPosition() : 0; }

void wxScrollPanel::PostScrolled() {
    wxCommandEvent event(wxEVT_SCROLLPANEL_SCROLLED, GetId());
    event.SetEventObject(this);
    // Posted rather than processed at once, so handlers run after the current scroll or mouse
    // event has returned.
    wxPostEvent(GetEventHandler(), event);
}

void wxScrollPanel::OnSize(wxSizeEvent& event) {
    // The bars go to the new edges first, so SetVirtualSize then sizes and shows them for the new
    // client area.
    LayOutBars();
    SetVirtualSize(virtualWidth_, virtualHeight_);
    (void)event;
}

void wxScrollPanel::OnScroll(wxScrollEvent&) { PostScrolled(); }

void wxScrollPanel::OnLeftDown(wxMouseEvent& event) {
    if (!hScrollBar_.IsShown() && !vScrollBar_.IsShown()) return;  // nothing to pan
    SetCursor(wxCursor(wxCURSOR_SIZING));
    dragging_ = 1;
    dragX_ = event.GetX();
    dragY_ = event.GetY();
    // With the capture, motion and release still reach the panel when the pointer leaves it.
    if (!HasCapture()) CaptureMouse();
}

void wxScrollPanel::OnMotion(wxMouseEvent& event) {
    if (dragging_ == 0) return;
    // The image follows the mouse. Only a shown bar moves: a hidden one
    // keeps no position that could come back later.
    if (vScrollBar_.IsShown()) MoveBar(vScrollBar_, dragY_ - event.GetY());
    if (hScrollBar_.IsShown()) MoveBar(hScrollBar_, dragX_ - event.GetX());
    dragX_ = event.GetX();
    dragY_ = event.GetY();
    PostScrolled();
}

void wxScrollPanel::EndDrag() {
    dragging_ = 0;
    SetCursor(wxNullCursor);
}

void wxScrollPanel::OnLeftUp(wxMouseEvent&) {
    if (HasCapture()) ReleaseMouse();
    EndDrag();
}

// The capture is already gone, so only the drag state and the cursor are reset.
void wxScrollPanel::OnCaptureLost(wxMouseCaptureLostEvent&) { EndDrag(); }

}  // namespace velmark
