#include "layout/culling_canvas.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <utility>
#include <limits>

namespace velmark {

namespace {

// A pixel whose centre lies within this distance of a solid one-pixel line
// is surely painted by it, and one farther than kMaybe surely not (the
// line's edge lies at half a pixel, give or take a twentieth).
constexpr double kSurely = 0.4;
constexpr double kMaybe = 0.6;

double DistanceToSegment(double px, double py, double x1, double y1, double x2, double y2) {
    const double vx = x2 - x1, vy = y2 - y1;
    const double wx = px - x1, wy = py - y1;
    const double length2 = vx * vx + vy * vy;
    double t = length2 > 0 ? (wx * vx + wy * vy) / length2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// Floor of num / den for den > 0.
int64_t FloorDiv(int64_t num, int64_t den) { return num >= 0 ? num / den : -((-num + den - 1) / den); }

// A line walked along its major axis u (x for flat lines, y for steep ones),
// with the floor of its minor coordinate v at each u. Every pixel within
// kMaybe of the segment lies in the column (or row) u from one before the
// segment to one after it, at v from Floor(u) - 1 to Floor(u) + 2 (the slope
// is at most 1).
struct LineWalk {
    bool flat;
    int64_t u1, u2, v1, dv;  // u1 <= u2

    LineWalk(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        const int64_t dx = x2 - x1, dy = y2 - y1;
        flat = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
        int64_t a = flat ? x1 : y1, b = flat ? x2 : y2, va = flat ? y1 : x1, vb = flat ? y2 : x2;
        if (a > b) {
            std::swap(a, b);
            std::swap(va, vb);
        }
        u1 = a;
        u2 = b;
        v1 = va;
        dv = vb - va;
    }
    int64_t Floor(int64_t u) const {
        if (u2 == u1) return v1;
        const int64_t at = u < u1 ? u1 : (u > u2 ? u2 : u);
        return v1 + FloorDiv((at - u1) * dv, u2 - u1);
    }
    int64_t X(int64_t u, int64_t v) const { return flat ? u : v; }
    int64_t Y(int64_t u, int64_t v) const { return flat ? v : u; }
};

// Which pixels later primitives surely paint, with a count of the pixels
// still open in each 8 x 8 tile, so that a covered region is recognised
// without visiting its pixels. Pixels outside the picture count as covered.
class Coverage {
public:
    Coverage(int64_t width, int64_t height)
        : width_(width),
          height_(height),
          tilesX_((width + kTile - 1) / kTile),
          pixels_(static_cast<size_t>(width * height), 0),
          open_(static_cast<size_t>(tilesX_ * ((height + kTile - 1) / kTile)), 0) {
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) ++open_[Tile(x, y)];
    }
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    bool Covered(int64_t x, int64_t y) const {
        return !Inside(x, y) || pixels_[static_cast<size_t>(y * width_ + x)] != 0;
    }
    void Cover(int64_t x, int64_t y) {
        if (!Inside(x, y)) return;
        uint8_t& p = pixels_[static_cast<size_t>(y * width_ + x)];
        if (p == 0) {
            p = 1;
            --open_[Tile(x, y)];
        }
    }
    // True when every pixel of the box x0..x1, y0..y1 (inclusive) is covered.
    bool BoxCovered(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
        x0 = std::max<int64_t>(x0, 0);
        y0 = std::max<int64_t>(y0, 0);
        x1 = std::min<int64_t>(x1, width_ - 1);
        y1 = std::min<int64_t>(y1, height_ - 1);
        for (int64_t ty = y0 / kTile; ty <= y1 / kTile && y0 <= y1; ++ty) {
            for (int64_t tx = x0 / kTile; tx <= x1 / kTile && x0 <= x1; ++tx) {
                if (open_[static_cast<size_t>(ty * tilesX_ + tx)] == 0) continue;
                const int64_t ya = std::max(y0, ty * kTile), yb = std::min(y1, ty * kTile + kTile - 1);
                const int64_t xa = std::max(x0, tx * kTile), xb = std::min(x1, tx * kTile + kTile - 1);
                for (int64_t y = ya; y <= yb; ++y)
                    for (int64_t x = xa; x <= xb; ++x)
                        if (pixels_[static_cast<size_t>(y * width_ + x)] == 0) return false;
            }
        }
        return true;
    }

private:
    static constexpr int64_t kTile = 8;
    size_t Tile(int64_t x, int64_t y) const { return static_cast<size_t>((y / kTile) * tilesX_ + x / kTile); }

    int64_t width_, height_, tilesX_;
    std::vector<uint8_t> pixels_;
    std::vector<uint16_t> open_;
};

// True when no pixel that the line may paint is left open: every pixel
// within kMaybe of it is covered or outside the picture.
bool LineHidden(const Coverage& coverage, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const LineWalk walk(x1, y1, x2, y2);
    constexpr int64_t kChunk = 8;
    for (int64_t u0 = walk.u1 - 1; u0 <= walk.u2 + 1; u0 += kChunk) {
        const int64_t u1 = std::min(u0 + kChunk - 1, walk.u2 + 1);
        const int64_t fa = walk.Floor(u0), fb = walk.Floor(u1);
        const int64_t vLow = std::min(fa, fb) - 1, vHigh = std::max(fa, fb) + 2;
        // The floors are monotonic along the line, so this box holds every
        // candidate pixel of the chunk.
        const bool boxCovered = walk.flat ? coverage.BoxCovered(u0, vLow, u1, vHigh)
                                          : coverage.BoxCovered(vLow, u0, vHigh, u1);
        if (boxCovered) continue;
        for (int64_t u = u0; u <= u1; ++u) {
            const int64_t f = walk.Floor(u);
            for (int64_t v = f - 1; v <= f + 2; ++v) {
                const int64_t x = walk.X(u, v), y = walk.Y(u, v);
                if (coverage.Covered(x, y)) continue;
                if (DistanceToSegment(static_cast<double>(x), static_cast<double>(y), static_cast<double>(x1),
                                      static_cast<double>(y1), static_cast<double>(x2),
                                      static_cast<double>(y2)) <= kMaybe)
                    return false;
            }
        }
    }
    return true;
}

// Marks the pixels the line surely paints.
void CoverLine(Coverage& coverage, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const LineWalk walk(x1, y1, x2, y2);
    for (int64_t u = walk.u1 - 1; u <= walk.u2 + 1; ++u) {
        const int64_t f = walk.Floor(u);
        for (int64_t v = f - 1; v <= f + 2; ++v) {
            const int64_t x = walk.X(u, v), y = walk.Y(u, v);
            if (DistanceToSegment(static_cast<double>(x), static_cast<double>(y), static_cast<double>(x1),
                                  static_cast<double>(y1), static_cast<double>(x2),
                                  static_cast<double>(y2)) <= kSurely)
                coverage.Cover(x, y);
        }
    }
}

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

void CullingCanvas::CullHidden() {
    const int64_t width = target_.Width();
    const int64_t height = target_.Height();
    if (width <= 0 || height <= 0 || ops_.empty()) return;
    // Walked from the last primitive back; `coverage` holds what the drawn
    // primitives after the current one surely paint.
    Coverage coverage(width, height);
    for (size_t i = ops_.size(); i-- > 0;) {
        Op& op = ops_[i];
        if (op.culled) continue;
        const Pen& pen = pens_[op.pen];
        if (op.kind == Kind::kLine && pen.style == PenStyle::kSolid && pen.width == 1) {
            if (LineHidden(coverage, op.a, op.b, op.c, op.d)) {
                op.culled = true;
                continue;
            }
            CoverLine(coverage, op.a, op.b, op.c, op.d);
        } else if (op.kind == Kind::kRectangle && pen.style == PenStyle::kTransparent &&
                   brushes_[op.brush].style == BrushStyle::kSolid && op.c > 0 && op.d > 0) {
            const int64_t left = op.a, top = op.b;
            const int64_t right = left + op.c - 1, bottom = top + op.d - 1;
            if (coverage.BoxCovered(left, top, right, bottom)) {
                op.culled = true;
                continue;
            }
            // Clipped to the picture, so that a huge rectangle costs no more
            // than the picture.
            for (int64_t y = std::max<int64_t>(top, 0); y <= std::min(bottom, height - 1); ++y)
                for (int64_t x = std::max<int64_t>(left, 0); x <= std::min(right, width - 1); ++x)
                    coverage.Cover(x, y);
        }
        // Anything else is drawn and claims no pixels.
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
    CullHidden();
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
