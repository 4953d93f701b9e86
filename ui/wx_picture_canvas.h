// The editor pictures drawn onto a toolkit bitmap.
#pragma once

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "layout/picture_canvas.h"

namespace velmark {

// A PictureCanvas over a wxBitmap: the bitmap is selected into a memory
// drawing context for the lifetime of the canvas and released (pen, brush
// and bitmap deselected) when the canvas is destroyed. Drawing is aliased,
// one pixel per coordinate, so the pictures come out with exactly the
// geometry and colours they are written with.
// Solid one-pixel lines are stroked on the context's cairo context directly,
// exactly as the drawing context strokes them (round caps, centred on the
// pixels), without its per-call overhead.
class WxPictureCanvas final : public PictureCanvas {
public:
    explicit WxPictureCanvas(wxBitmap& bitmap);
    ~WxPictureCanvas() override;
    WxPictureCanvas(const WxPictureCanvas&) = delete;
    WxPictureCanvas& operator=(const WxPictureCanvas&) = delete;

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void Clear(Rgb colour) override;
    void SetPen(Rgb colour, int width, PenStyle style) override;
    void SetBrush(Rgb colour, BrushStyle style) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawRectangle(int x, int y, int w, int h) override;
    void DrawEllipse(int x, int y, int w, int h) override;
    void DrawPolygon(const IntPoint* points, int count, int dx, int dy) override;

private:
    wxMemoryDC dc_;
    int width_ = 0;
    int height_ = 0;
    // The drawing context's own cairo context, for the solid one-pixel
    // lines that make up most of a picture (null when there is none).
    void* cairo_ = nullptr;
    Rgb penColour_;
    int penWidth_ = 1;
    PenStyle penStyle_ = PenStyle::kSolid;
};

}  // namespace velmark
