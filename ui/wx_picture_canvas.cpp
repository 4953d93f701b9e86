#include "ui/wx_picture_canvas.h"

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
    if (wxGraphicsContext* gc = dc_.GetGraphicsContext()) gc->SetAntialiasMode(wxANTIALIAS_NONE);
}

WxPictureCanvas::~WxPictureCanvas() {
    dc_.SetPen(wxNullPen);
    dc_.SetBrush(wxNullBrush);
    dc_.SelectObject(wxNullBitmap);
}

void WxPictureCanvas::Clear(Rgb colour) {
    dc_.SetBackground(wxBrush(ToColour(colour), wxBRUSHSTYLE_SOLID));
    dc_.Clear();
}

void WxPictureCanvas::SetPen(Rgb colour, int width, PenStyle style) {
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

void WxPictureCanvas::DrawLine(int x1, int y1, int x2, int y2) { dc_.DrawLine(x1, y1, x2, y2); }

void WxPictureCanvas::DrawRectangle(int x, int y, int w, int h) { dc_.DrawRectangle(x, y, w, h); }

void WxPictureCanvas::DrawEllipse(int x, int y, int w, int h) { dc_.DrawEllipse(x, y, w, h); }

void WxPictureCanvas::DrawPolygon(const IntPoint* points, int count, int dx, int dy) {
    if (points == nullptr || count < 2) return;
    std::vector<wxPoint> pts;
    pts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pts.emplace_back(points[i].x, points[i].y);
    dc_.DrawPolygon(count, pts.data(), dx, dy, wxWINDING_RULE);
}

}  // namespace velmark
