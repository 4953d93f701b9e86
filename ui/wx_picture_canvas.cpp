/*
 * Draws the editor pictures onto a wxBitmap through a wxMemoryDC that holds the bitmap from
 * construction to destruction. SetPen keeps the pen's colour, width and style so that DrawLine can
 * pick its path: solid one-pixel lines go straight to the context's cairo context when there is
 * one, and every other drawing goes through the drawing context.
 */
#include "ui/wx_picture_canvas.h"

#include <cairo.h>
#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <vector>

namespace velmark {

namespace {
wxColour ToColour(Rgb c) { return wxColour(c.r, c.g, c.b); }
}  // namespace

WxPictureCanvas::WxPictureCanvas(wxBitmap& bitmap) : width_(bitmap.GetWidth()), height_(bitmap.GetHeight()) {
    dc_.SelectObject(bitmap);
    // The pictures are pixel drawings: no smoothing of lines and edges.
    if (wxGraphicsContext* gc = dc_.GetGraphicsContext()) {
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
        // Kept only for the cairo renderer, since only then is the native context a cairo_t*;
        // otherwise it stays null and every line uses the drawing context.
        if (gc->GetRenderer() == wxGraphicsRenderer::GetCairoRenderer()) cairo_ = gc->GetNativeContext();
    }
}

// Pen and brush are deselected before the bitmap, so the context lets go of all three.
WxPictureCanvas::~WxPictureCanvas() {
    dc_.SetPen(wxNullPen);
    dc_.SetBrush(wxNullBrush);
    dc_.SelectObject(wxNullBitmap);
}

void WxPictureCanvas::Clear(Rgb colour) {
    dc_.SetBackground(wxBrush(ToColour(colour), wxBRUSHSTYLE_SOLID));
    dc_.Clear();
}

// The stored copies let DrawLine take the cairo path only for a solid pen of width 1.
void WxPictureCanvas::SetPen(Rgb colour, int width, PenStyle style) {
    penColour_ = colour;
    penWidth_ = width;
    penStyle_ = style;
    switch (style) {
        case PenStyle::kSolid:
            dc_.SetPen(wxPen(ToColour(colour), width, wxPENSTYLE_SOLID));
            break;
        case PenStyle::kDot:
            dc_.SetPen(wxPen(ToColour(colour), width, wxPENSTYLE_DOT));
            break;
        case PenStyle::kTransparent:
            dc_.SetPen(*wxTRANSPARENT_PEN);
            break;
    }
}

void WxPictureCanvas::SetBrush(Rgb colour, BrushStyle style) {
    if (style == BrushStyle::kTransparent) {
        dc_.SetBrush(*wxTRANSPARENT_BRUSH);
    } else {
        dc_.SetBrush(wxBrush(ToColour(colour), wxBRUSHSTYLE_SOLID));
    }
}

void WxPictureCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    if (cairo_ == nullptr || penStyle_ != PenStyle::kSolid || penWidth_ != 1) {
        dc_.DrawLine(x1, y1, x2, y2);
        return;
    }
    // What the drawing context does for a solid one-pixel pen: a round-capped
    // stroke through the pixel centres.
    auto* cr = static_cast<cairo_t*>(cairo_);
    // Save and restore leave the drawing context's own cairo state unchanged. The 0.5 offsets put
    // the stroke on the pixel centres: (2,3)-(5,3) runs from (2.5,3.5) to (5.5,3.5).
    cairo_save(cr);
    cairo_set_source_rgb(cr, penColour_.r / 255.0, penColour_.g / 255.0, penColour_.b / 255.0);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_new_path(cr);
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void WxPictureCanvas::DrawRectangle(int x, int y, int w, int h) { dc_.DrawRectangle(x, y, w, h); }

void WxPictureCanvas::DrawEllipse(int x, int y, int w, int h) { dc_.DrawEllipse(x, y, w, h); }

void WxPictureCanvas::DrawPolygon(const IntPoint* points, int count, int dx, int dy) {
    // Fewer than two points draws nothing.
    if (points == nullptr || count < 2) return;
    std::vector<wxPoint> pts;
    pts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pts.emplace_back(points[i].x, points[i].y);
    // dx and dy shift every point; the winding rule also fills the overlapping parts of
    // self-crossing outlines.
    dc_.DrawPolygon(count, pts.data(), dx, dy, wxWINDING_RULE);
}

}  // namespace velmark
