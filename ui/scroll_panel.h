// A plain panel with its own horizontal and vertical scroll bars over
// content of a given size, and panning with the left mouse button.
#pragma once

#include <wx/control.h>
#include <wx/scrolbar.h>

namespace velmark {

// Posted by a wxScrollPanel to itself after any scrolling (a scroll bar
// moved, or a pan step): a command event with the panel's id, no payload.
wxDECLARE_EVENT(wxEVT_SCROLLPANEL_SCROLLED, wxCommandEvent);

class wxScrollPanel : public wxControl {
public:
    wxScrollPanel() = default;
    // Releases the mouse when the panel goes in the middle of a pan.
    ~wxScrollPanel() override;
    wxScrollPanel(const wxScrollPanel&) = delete;
    wxScrollPanel& operator=(const wxScrollPanel&) = delete;

    // Creates the panel (id 1, simple border) and its two scroll bars laid
    // along the right and bottom edges of the client area.
    bool Create(wxWindow* parent, const wxPoint& position, const wxSize& size);

    // Sets the size of the scrollable content in panel pixels and shows the
    // bars it needs: none when it fits the client area, else the one or two
    // whose direction overflows (a shown bar takes room from the other
    // direction). A bar's position runs from 0 to the content pixels hidden
    // in its direction; a kept position is clamped into the new range.
    void SetVirtualSize(int width, int height);

    // The client area less the room of the shown bars.
    wxSize GetVisibleSize() const;

    // The scroll position in panel pixels: the bar's position when it is
    // shown, else 0.
    int ScrollX() const;
    int ScrollY() const;

    int VirtualWidth() const { return virtualWidth_; }
    int VirtualHeight() const { return virtualHeight_; }
    bool Dragging() const { return dragging_ != 0; }
    const wxScrollBar& HorizontalBar() const { return hScrollBar_; }
    const wxScrollBar& VerticalBar() const { return vScrollBar_; }
    wxScrollBar& HorizontalBar() { return hScrollBar_; }
    wxScrollBar& VerticalBar() { return vScrollBar_; }

protected:
    // Lays the bars out again and reapplies the content size.
    void OnSize(wxSizeEvent& event);
    // Starts a pan when a bar is shown.
    void OnLeftDown(wxMouseEvent& event);

private:
    void LayOutBars();
    void PostScrolled();
    void EndDrag();
    void OnScroll(wxScrollEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    int virtualWidth_ = 0, virtualHeight_ = 0;
    int dragging_ = 0;
    int dragX_ = 0, dragY_ = 0;
    wxScrollBar hScrollBar_;
    wxScrollBar vScrollBar_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
