/*
 * Shows the preview by forwarding size, zoom and scroll changes to image_, which holds the display
 * buffer. RedrawPreview rebuilds that buffer and refreshes the window, and OnPaint hands the
 * paint's cairo context to image_ to display it. A Ctrl+click stops the owner's render, edits the
 * layout points in the renderer's parameters, and then tells the owner the layout changed.
 */
#include "ui/preview_panel.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>

#include <cstdlib>

namespace velmark {

wxBEGIN_EVENT_TABLE(ZELPreviewPanel, wxScrollPanel)
    EVT_SIZE(ZELPreviewPanel::OnSize)
    EVT_PAINT(ZELPreviewPanel::OnPaint)
    EVT_LEFT_DOWN(ZELPreviewPanel::OnLeftDown)
    EVT_COMMAND(wxID_ANY, wxEVT_SCROLLPANEL_SCROLLED, ZELPreviewPanel::OnScrolled)
wxEND_EVENT_TABLE()

bool ZELPreviewPanel::Create(wxWindow* parent, PreviewOwner* owner, const wxPoint& position, const wxSize& size) {
    // The whole client area is painted here: the image through the host,
    // the margins around it with the background colour.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxScrollPanel::Create(parent, position, size)) return false;
    owner_ = owner;
    return true;
}

void ZELPreviewPanel::SetRenderer(EffectRenderer* renderer, FilterRecord* record) {
    renderer_ = renderer;
    // The display buffer is allocated at once for the panel's current size.
    image_.Bind(renderer, record);
    const wxSize size = GetSize();
    image_.Resize(size.x, size.y);
}

PreviewView ZELPreviewPanel::View() const {
    const wxSize visible = GetVisibleSize();
    return PreviewView{ScrollX(), ScrollY(), visible.x, visible.y};
}

void ZELPreviewPanel::SetZoom(int percent) {
    // This must be computed before SetZoom; afterwards Zoom() returns the new value. Erasing
    // happens only on a real change, and an unsupported percent makes SetZoom return false so
    // nothing changes.
    const bool changed = percent != image_.Zoom();
    if (!image_.SetZoom(percent)) return;
    SetVirtualSize(image_.VirtualWidth(), image_.VirtualHeight());
    RedrawPreview(changed);
}

void ZELPreviewPanel::RedrawPreview(bool erase) {
    // Nothing is drawn until SetRenderer has attached a renderer and a buffer exists.
    if (renderer_ == nullptr || image_.Buffer() == nullptr) return;
    // Without an owner, only the layer is shown.
    image_.Redraw(View(), owner_ != nullptr && owner_->ShowAllLayers());
    Refresh(erase);
}

PanelRect ZELPreviewPanel::GetImageRect() const { return image_.ImageRect(View()); }

void ZELPreviewPanel::OnSize(wxSizeEvent& event) {
    // The display buffer is the window's size.
    image_.Resize(event.GetSize().x, event.GetSize().y);
    wxScrollPanel::OnSize(event);
    RedrawPreview(true);
}

void ZELPreviewPanel::OnPaint(wxPaintEvent&) {
    // The wxPaintDC is created before the early return, because a paint handler must create one
    // even when it draws nothing.
    wxPaintDC dc(this);
    if (!IsShown()) return;
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    // The host paints the pixels with its own colour handling, on the
    // cairo context of this paint.
    wxGraphicsContext* context = dc.GetGraphicsContext();
    // Without a graphics context, only the background is cleared.
    void* cairo = context != nullptr ? context->GetNativeContext() : nullptr;
    if (cairo != nullptr) image_.Display(View(), cairo);
}

void ZELPreviewPanel::OnLeftDown(wxMouseEvent& event) {
    if (!event.ControlDown()) {
        wxScrollPanel::OnLeftDown(event);  // panning
        return;
    }
    IntPoint point;
    // Clicks that PercentAt cannot map to an image point are ignored.
    if (renderer_ == nullptr || owner_ == nullptr || !image_.PercentAt(View(), event.GetX(), event.GetY(), &point))
        return;
    EffectParams& params = renderer_->params;
    // Shift+Ctrl on a circle layout edits the radii, which needs both the centre and the radii
    // entry. For example, centre (50, 50) and a click at (80, 40) give radii (30, 10).
    const bool radii = event.ShiftDown() && params.layout.circleMode;
    if (params.layout.points.size() < (radii ? 2u : 1u)) return;

    // The render thread is stopped before the points change, so it never reads them while they are
    // being edited.
    owner_->StopPreviewRender();
    std::vector<IntPoint>& points = params.layout.points;
    if (!event.ShiftDown()) {
        points.front() = point;
    } else if (radii) {
        // The second entry of a circle layout holds its radii.
        points[1] = IntPoint{ClampTo32(std::llabs(int64_t{point.x} - points[0].x)),
                             ClampTo32(std::llabs(int64_t{point.y} - points[0].y))};
    } else {
        // On a non-circle layout, Ctrl+Shift moves the last point and a plain Ctrl+click moves the
        // first.
        points.back() = point;
    }
    params.locationRelationship = 0;  // "Fit"
    // The owner updates its controls from the changed parameters, which also starts a new render.
    owner_->LayoutChanged();
}

// Scrolling redraws the newly visible part without erasing.
void ZELPreviewPanel::OnScrolled(wxCommandEvent&) { RedrawPreview(false); }

}  // namespace velmark
