#include "layout/culling_canvas.h"

#include <cstdint>
#include <limits>

namespace velmark {

namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

}  // namespace

CullingCanvas::CullingCanvas(PictureCanvas& target) : target_(target) {}

CullingCanvas::~CullingCanvas() { Flush(); }

void CullingCanvas::Clear(Rgb colour) {
    // Nothing drawn so far can show through a cleared picture.
    ops_.clear();
    polygonPoints_.clear();
    cleared_ = true;
    clearColour_ = colour;
}

void CullingCanvas::SetPen(Rgb colour, int width, PenStyle style) { pen_ = Pen{colour, width, style}; }

void CullingCanvas::SetBrush(Rgb colour, BrushStyle style) { brush_ = Brush{colour, style}; }

uint16_t CullingCanvas::PenIndex() {
    // The most recent pens are the likeliest.
    for (size_t i = pens_.size(); i-- > 0;)
        if (pens_[i] == pen_) return static_cast<uint16_t>(i);
    pens_.push_back(pen_);
    return static_cast<uint16_t>(pens_.size() - 1);
}

uint16_t CullingCanvas::BrushIndex() {
    for (size_t i = brushes_.size(); i-- > 0;)
        if (brushes_[i] == brush_) return static_cast<uint16_t>(i);
    brushes_.push_back(brush_);
    return static_cast<uint16_t>(brushes_.size() - 1);
}

bool CullingCanvas::PaintsNothing(Kind kind) const {
    const bool outlined = pen_.style != PenStyle::kTransparent;
    const bool filled = brush_.style != BrushStyle::kTransparent;
    return kind == Kind::kLine ? !outlined : !outlined && !filled;
}

void CullingCanvas::MakeRoom(size_t polygonPoints) {
    // The style tables hold 16-bit indices and polygons 32-bit offsets:
    // draw what is recorded before they would overflow.
    constexpr size_t kMaxStyles = std::numeric_limits<uint16_t>::max();
    if (pens_.size() >= kMaxStyles || brushes_.size() >= kMaxStyles ||
        polygonPoints_.size() + polygonPoints > static_cast<size_t>(INT32_MAX))
        Flush();
}

void CullingCanvas::Record(Kind kind, int32_t a, int32_t b, int32_t c, int32_t d) {
    Op op{kind};
    op.pen = PenIndex();
    op.brush = BrushIndex();
    op.a = a;
    op.b = b;
    op.c = c;
    op.d = d;
    ops_.push_back(op);
}

void CullingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    if (PaintsNothing(Kind::kLine)) return;
    MakeRoom(0);
    Record(Kind::kLine, x1, y1, x2, y2);
}

void CullingCanvas::DrawRectangle(int x, int y, int w, int h) {
    if (PaintsNothing(Kind::kRectangle)) return;
    MakeRoom(0);
    Record(Kind::kRectangle, x, y, w, h);
}

void CullingCanvas::DrawEllipse(int x, int y, int w, int h) {
    if (PaintsNothing(Kind::kEllipse)) return;
    MakeRoom(0);
    Record(Kind::kEllipse, x, y, w, h);
}

void CullingCanvas::DrawPolygon(const IntPoint* points, int count, int dx, int dy) {
    if (points == nullptr || count <= 0 || PaintsNothing(Kind::kPolygon)) return;
    MakeRoom(static_cast<size_t>(count));
    const size_t first = polygonPoints_.size();
    polygonPoints_.insert(polygonPoints_.end(), points, points + count);
    Record(Kind::kPolygon, dx, dy, static_cast<int32_t>(first), count);
}

bool CullingCanvas::SameCoverage(const Op& x, const Op& y) const {
    if (x.kind != y.kind || x.kind == Kind::kPolygon) return false;
    if (x.a != y.a || x.b != y.b || x.c != y.c || x.d != y.d) return false;
    const Pen& px = pens_[x.pen];
    const Pen& py = pens_[y.pen];
    if (px.style != py.style || (px.style != PenStyle::kTransparent && px.width != py.width)) return false;
    if (x.kind == Kind::kLine) return true;
    return (brushes_[x.brush].style == BrushStyle::kTransparent) ==
           (brushes_[y.brush].style == BrushStyle::kTransparent);
}

uint64_t CullingCanvas::CoverageHash(const Op& op) const {
    uint64_t h = static_cast<uint64_t>(op.kind);
    h = Mix(h, static_cast<uint32_t>(op.a));
    h = Mix(h, static_cast<uint32_t>(op.b));
    h = Mix(h, static_cast<uint32_t>(op.c));
    h = Mix(h, static_cast<uint32_t>(op.d));
    const Pen& pen = pens_[op.pen];
    h = Mix(h, static_cast<uint64_t>(pen.style));
    if (pen.style != PenStyle::kTransparent) h = Mix(h, static_cast<uint32_t>(pen.width));
    if (op.kind != Kind::kLine) h = Mix(h, brushes_[op.brush].style == BrushStyle::kTransparent);
    return h;
}

void CullingCanvas::Cull() {
    if (ops_.size() < 2) return;
    // Open addressing over op indices (+1; 0 = empty), walked from the last
    // op back: an op whose coverage is already in the table has a later twin.
    size_t size = 16;
    while (size < ops_.size() * 2) size *= 2;
    std::vector<uint32_t> table(size, 0);
    const size_t mask = size - 1;
    for (size_t i = ops_.size(); i-- > 0;) {
        Op& op = ops_[i];
        if (op.kind == Kind::kPolygon) continue;
        size_t slot = CoverageHash(op) & mask;
        for (;;) {
            const uint32_t held = table[slot];
            if (held == 0) {
                table[slot] = static_cast<uint32_t>(i + 1);
                break;
            }
            if (SameCoverage(ops_[held - 1], op)) {
                op.culled = true;
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
}

size_t CullingCanvas::Flush() {
    size_t drawn = 0;
    if (cleared_) {
        target_.Clear(clearColour_);
        cleared_ = false;
        ++drawn;
    }
    Cull();
    bool stateKnown = false;
    uint16_t pen = 0, brush = 0;
    for (const Op& op : ops_) {
        if (op.culled) continue;
        if (!stateKnown || op.pen != pen) {
            const Pen& p = pens_[op.pen];
            target_.SetPen(p.colour, p.width, p.style);
            pen = op.pen;
        }
        if (!stateKnown || op.brush != brush) {
            const Brush& b = brushes_[op.brush];
            target_.SetBrush(b.colour, b.style);
            brush = op.brush;
        }
        stateKnown = true;
        switch (op.kind) {
            case Kind::kLine: target_.DrawLine(op.a, op.b, op.c, op.d); break;
            case Kind::kRectangle: target_.DrawRectangle(op.a, op.b, op.c, op.d); break;
            case Kind::kEllipse: target_.DrawEllipse(op.a, op.b, op.c, op.d); break;
            case Kind::kPolygon:
                target_.DrawPolygon(polygonPoints_.data() + op.c, op.d, op.a, op.b);
                break;
        }
        ++drawn;
    }
    // The target keeps the caller's current state, as if it had been drawn
    // on directly.
    target_.SetPen(pen_.colour, pen_.width, pen_.style);
    target_.SetBrush(brush_.colour, brush_.style);
    ops_.clear();
    polygonPoints_.clear();
    pens_.clear();
    brushes_.clear();
    return drawn;
}

}  // namespace velmark
