// The picture of the preview: the visible part of the host's image at one of
// seven zooms with the current lines composited over it, in a display buffer
// the size of the preview window, handed back to the host for display.
// Without the GUI toolkit: the preview window (ui/) tells it where the view
// is and paints what it made.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "engine/effect_renderer.h"
#include "host/filter_api.h"
#include "host/image_exchange.h"

namespace velmark {

// The zooms the preview offers, in percent.
inline constexpr int32_t kPreviewZooms[] = {10, 20, 50, 100, 200, 400, 800};

// Where the view is: scroll positions in panel pixels (0 for a direction
// without a scroll bar) and the size of the visible area in panel pixels.
struct PreviewView {
    int32_t scrollX = 0, scrollY = 0;
    int32_t visibleWidth = 0, visibleHeight = 0;
};

// A rectangle in panel pixels.
struct PanelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class PreviewImage {
public:
    // The renderer (mask, selection) and the host's record; neither owned,
    // both must outlive their use here. Null detaches. The display buffer is
    // sized anew for the record's planes.
    void Bind(EffectRenderer* renderer, FilterRecord* record);

    // Sizes the display buffer for width x height pixels (the preview
    // window's size); its content is cleared. Negative sizes count as 0.
    void Resize(int32_t width, int32_t height);

    // Stores the zoom; false (nothing changed) when it is not one of
    // kPreviewZooms.
    bool SetZoom(int32_t percent);
    int32_t Zoom() const { return zoomPercent_; }

    // Bytes of one display pixel: the record's colour planes, transparency
    // plane and extra planes; 0 without a record.
    int32_t Planes() const;
    int32_t BufferWidth() const { return bufferWidth_; }
    int32_t BufferHeight() const { return bufferHeight_; }
    const uint8_t* Buffer() const { return buffer_.empty() ? nullptr : buffer_.data(); }

    // The size of the whole filter rectangle at the zoom, in panel pixels
    // (held to the 32-bit range).
    int32_t VirtualWidth() const;
    int32_t VirtualHeight() const;

    // Rebuilds the display buffer for `view`: asks the host for the visible
    // part of the filter rectangle at 100 % (all planes, edge replication),
    // scales it by nearest neighbour to the zoom and composites the lines
    // (clipped by the selection) in the foreground colour, exactly as the
    // continue selector composites them into the layer. With `allLayers`
    // the picture is the merged document read through the host's
    // channel-ports suite instead of the layer. Without a buffer, renderer
    // or record nothing happens; when the host delivers nothing usable, or
    // a merged read fails, the buffer keeps its previous picture.
    // Display pixel (k, j) shows image pixel (inRect left + k * 100 / zoom,
    // inRect top + j * 100 / zoom), lines and picture alike.
    void Redraw(const PreviewView& view, bool allLayers);

    // The area the host was last asked for (the filter rectangle's visible
    // part), in the host's coordinates.
    const VRect& Shown() const { return shown_; }

    // Where the shown image lies in the panel: centred in a direction in
    // which it is smaller than the visible area, else from 0 across it.
    PanelRect ImageRect(const PreviewView& view) const;

    // The point under panel position (x, y) in whole percent of the filter
    // rectangle (outside the image it lies below 0 or beyond 100); false
    // for an empty filter rectangle.
    bool PercentAt(const PreviewView& view, int32_t x, int32_t y, IntPoint* percent) const;

    // Hands the image rectangle of the display buffer to the host's
    // displayPixels with the platform's drawing context (a cairo_t*).
    // Returns the host's answer, or filterBadParameters when there is
    // nothing to display or no displayPixels.
    int16_t Display(const PreviewView& view, void* platformContext) const;

private:
    // The display buffer layout (or the same layout over `data`) as the
    // composite's target, in the foreground colour.
    PixelTarget DisplayTarget(uint8_t* data) const;
    void LayerPass(int32_t rows, int32_t columns);
    bool MergedPass(int32_t rows, int32_t columns);
    // Coverage of the mask at (mx, my), clipped by the selection; 0 outside
    // the mask.
    int32_t CoverageAt(int64_t mx, int64_t my) const;
    void BuildColumns(int32_t columns);

    EffectRenderer* renderer_ = nullptr;
    FilterRecord* record_ = nullptr;
    int32_t zoomPercent_ = 100;
    int32_t bufferWidth_ = 0, bufferHeight_ = 0;
    std::vector<uint8_t> buffer_;        // bufferWidth_ x bufferHeight_ pixels of Planes() bytes
    std::vector<uint8_t> scratch_;       // the merged pass's picture until every read succeeded
    std::vector<int32_t> sourceColumn_;  // display column -> column of the shown area
    VRect shown_{0, 0, 0, 0};
};

}  // namespace velmark
