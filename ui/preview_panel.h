// The live preview: the host's image at one of seven zooms with the current
// lines over it, scrolled and panned with the panel's bars and mouse, and
// Ctrl+click placement of the layout's end points.
#pragma once

#include "host/preview_image.h"
#include "ui/scroll_panel.h"

namespace velmark {

// What the preview needs from the dialog it lives in.
class PreviewOwner {
public:
    // The state of the dialog's "Show all layers" toggle: the merged
    // document instead of the layer.
    virtual bool ShowAllLayers() const = 0;
    // Stops the running preview render and waits for it to end, so that
    // the parameters can be changed.
    virtual void StopPreviewRender() = 0;
    // The preview changed the parameters' layout: redraw the layout picture
    // (erasing it) and bring every control up to date with the parameters,
    // which also starts a new preview render.
    virtual void LayoutChanged() = 0;

protected:
    ~PreviewOwner() = default;
};

class ZELPreviewPanel : public wxScrollPanel {
public:
    ZELPreviewPanel() = default;

    // Creates the panel in `parent` (the dialog) at the dialog's place for
    // it. `owner` (usually the same dialog) must outlive the panel.
    bool Create(wxWindow* parent, PreviewOwner* owner, const wxPoint& position = wxPoint(10, 30),
                const wxSize& size = wxSize(350, 350));

    // The effect (mask and selection; the parameters for Ctrl+click) and the
    // host's record, neither owned; the display buffer is allocated for the
    // panel's size. Null detaches.
    void SetRenderer(EffectRenderer* renderer, FilterRecord* record);

    // One of 10, 20, 50, 100, 200, 400, 800 (other values are ignored):
    // sizes the content for the whole filter rectangle at that zoom, keeping
    // each bar's position in panel pixels (clamped), and redraws (erasing
    // when the zoom changed).
    void SetZoom(int percent);
    int Zoom() const { return image_.Zoom(); }

    // Rebuilds the display buffer from the host's image and the mask and
    // refreshes the window.
    void RedrawPreview(bool erase);

    // Where the image lies in the panel.
    PanelRect GetImageRect() const;

    // The current view (scroll positions, visible size).
    PreviewView View() const;
    const PreviewImage& Image() const { return image_; }

private:
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnScrolled(wxCommandEvent& event);

    PreviewOwner* owner_ = nullptr;
    EffectRenderer* renderer_ = nullptr;
    PreviewImage image_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace velmark
