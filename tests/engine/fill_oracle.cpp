/*
 * Reference versions of the engine's scanline polygon fills, written plainly so that tests can
 * compare outputs. Both fills check the inputs, turn the vertices into a closed edge table with
 * coordinates held to the fill's limit, and pick the mask rows spanned by the vertices. Each row
 * is sampled on horizontal lines: the plain fill uses one line at y + 0.01 and sets every touched
 * pixel to 255, while the antialiased fill uses 16 evenly spaced lines and adds coverage in
 * sixteenths, saturating at 255. On each line the nonzero winding rule decides which gaps between
 * crossings are inside.
 */
#include "tests/engine/fill_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/polygon_fill.h"

namespace velmark::oracle {

namespace {

// The edge table: edge k runs from vertex k to vertex k + 1 (vertex n is
// vertex 0); up when the start lies above the end in y.
struct Edge {
    double xa, ya, xb, yb;
    bool up;
};

struct Crossing {
    double x;
    bool up;
};

// Every coordinate is held to the fill's coordinate limit before use.
double Hold(double v) {
    if (v < -kFillCoordinateLimit) return -kFillCoordinateLimit;
    if (v > kFillCoordinateLimit) return kFillCoordinateLimit;
    return v;
}

std::vector<Edge> BuildEdgeTable(const DoublePoint* v, int n) {
    std::vector<Edge> edges;
    for (int k = 0; k < n; ++k) {
        const DoublePoint& a = v[k];
        // Wraps the last edge back to vertex 0, so the polygon is closed without the caller
        // repeating its first vertex.
        const DoublePoint& b = v[k + 1 == n ? 0 : k + 1];
        Edge e{Hold(a.x), Hold(a.y), Hold(b.x), Hold(b.y), false};
        // Horizontal edges get false, but EdgeCrossing never reports them.
        e.up = e.ya < e.yb;
        edges.push_back(e);
    }
    return edges;
}

// The crossing of one edge with the horizontal line at ys.
bool EdgeCrossing(const Edge& e, double ys, double* x) {
    if (e.ya == e.yb) return false;
    const double lo = std::min(e.ya, e.yb);
    const double hi = std::max(e.ya, e.yb);
    // Both ends are inclusive, so a sample line through a vertex can meet both edges that share
    // it.
    if (ys < lo || ys > hi) return false;
    // An endpoint's x is taken exactly rather than interpolated, which avoids rounding.
    if (ys == e.ya) {
        *x = e.xa;
    } else if (ys == e.yb) {
        *x = e.xb;
    } else {
        *x = e.xa + (ys - e.ya) * (e.xb - e.xa) / (e.yb - e.ya);
    }
    return true;
}

// Every edge is tested on the sample line; the crossings are collected in
// edge order, sorted by x, and each gap between distinct neighbours is
// inside when the winding number of the crossings left of it is not 0.
template <class SpanFn>
void SampleLine(const std::vector<Edge>& edges, double ys, std::vector<Crossing>& crossings, SpanFn span) {
    crossings.clear();
    for (const Edge& e : edges) {
        double x;
        if (EdgeCrossing(e, ys, &x)) crossings.push_back(Crossing{x, e.up});
    }
    const size_t count = crossings.size();
    // With no crossings, or an odd count that cannot be paired, the whole sample line is left
    // unfilled.
    if (count == 0 || count % 2 != 0) return;
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    for (size_t l = 1; l < count; ++l) {
        // Equal neighbours leave a zero-width gap.
        if (crossings[l].x == crossings[l - 1].x) continue;
        int winding = 0;
        // The winding is summed afresh for each gap; e.g. with sorted crossings 2 up, 5 up, 8
        // down, 9 down the gaps 2..5, 5..8 and 8..9 have windings 1, 2 and 1 and are all filled.
        for (size_t k = 0; k < l; ++k) winding += crossings[k].up ? 1 : -1;
        if (winding != 0) span(crossings[l - 1].x, crossings[l].x);
    }
}

bool Usable(const LineMask& mask, const DoublePoint* v, int n) {
    if (n <= 2) return false;
    // A row stride shorter than the width cannot hold a row.
    if (mask.data == nullptr || mask.width <= 0 || mask.height <= 0 || mask.rowBytes < mask.width) return false;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y)) return false;
    }
    return true;
}

// Rows from (int)(smallest y) to (int)(largest y), truncated toward zero,
// limited to the mask.
bool RowRange(const LineMask& mask, const std::vector<Edge>& edges, int* yMin, int* yMax) {
    // Only each edge's start is read, which still covers every vertex, since each vertex starts
    // exactly one edge.
    double lo = edges[0].ya, hi = edges[0].ya;
    for (const Edge& e : edges) {
        lo = std::min(lo, e.ya);
        hi = std::max(hi, e.ya);
    }
    *yMin = static_cast<int>(lo);
    *yMax = static_cast<int>(hi);
    // A polygon entirely above or below the mask's rows draws nothing and gives false.
    if (*yMax < 0 || *yMin >= mask.height) return false;
    if (*yMin < 0) *yMin = 0;
    if (*yMax > mask.height - 1) *yMax = mask.height - 1;
    return true;
}

void AddSaturated(uint8_t* p, int add) {
    int sum = LoadMaskByte(p) + add;
    if (sum > 255) sum = 255;
    StoreMaskByte(p, static_cast<uint8_t>(sum));
}

// A negative x would give a negative fraction; AddSpan clamps x to 0 or more before calling it.
double Frac(double x) { return x - static_cast<int>(x); }

// Adds one sample line's coverage in sixteenths of a pixel: from 2.25 to 4.5, cells 2, 3 and 4 get
// 12, 16 and 8; inside one cell, 2.25 to 2.75 gives 8.
void AddSpan(uint8_t* row, int width, double xl, double xr) {
    if (xr < 0 || xl >= width) return;
    if (xl < 0) xl = 0;
    // Clamping xr to width makes i1 equal width, which the loop's i < width bound then leaves out.
    if (xr > width) xr = width;
    const int i0 = static_cast<int>(xl);
    const int i1 = static_cast<int>(xr);
    if (i0 == i1) {
        AddSaturated(row + i0, static_cast<int>(16 * (Frac(xr) - Frac(xl))));
        return;
    }
    for (int i = i0; i <= i1 && i < width; ++i) {
        int add = 16;
        if (i == i0) add = 16 - static_cast<int>(Frac(xl) * 16);
        if (i == i1) add = static_cast<int>(Frac(xr) * 16);
        AddSaturated(row + i, add);
    }
}

}  // namespace

bool FillPolygon(const LineMask& mask, const DoublePoint* v, int n) {
    if (!Usable(mask, v, n)) return false;
    const std::vector<Edge> edges = BuildEdgeTable(v, n);
    int yMin, yMax;
    if (!RowRange(mask, edges, &yMin, &yMax)) return false;
    std::vector<Crossing> crossings;
    crossings.reserve(edges.size());
    for (int y = yMin; y <= yMax; ++y) {
        uint8_t* row = mask.data + static_cast<ptrdiff_t>(y) * mask.rowBytes;
        // One sample just below the top of the row.
        SampleLine(edges, y + 0.01, crossings, [&](double xl, double xr) {
            if (!(xr > 0) || !(xl < mask.width)) return;
            // Fills from trunc(xl) to trunc(xr) inclusive: a span from 2.5 to 5.2 sets pixels 2
            // through 5.
            int a = static_cast<int>(xl);
            int b = static_cast<int>(xr);
            if (a < 0) a = 0;
            if (b > mask.width - 1) b = mask.width - 1;
            for (int x = a; x <= b; ++x) StoreMaskByte(row + x, 255);
        });
    }
    return true;
}

bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* v, int n) {
    if (!Usable(mask, v, n)) return false;
    const std::vector<Edge> edges = BuildEdgeTable(v, n);
    // The vertex x range; a polygon wholly left of column 0 gives false, e.g. xhi -2.5 gives xEnd
    // -1.
    double xlo = edges[0].xa, xhi = edges[0].xa;
    for (const Edge& e : edges) {
        xlo = std::min(xlo, e.xa);
        xhi = std::max(xhi, e.xa);
    }
    const int xFirst = std::max(0, static_cast<int>(xlo));
    const int xEnd = std::min(mask.width + 1, static_cast<int>(xhi) + 1);
    if (xEnd - xFirst <= 0) return false;
    int yMin, yMax;
    if (!RowRange(mask, edges, &yMin, &yMax)) return false;
    std::vector<Crossing> crossings;
    crossings.reserve(edges.size());
    for (int y = yMin; y <= yMax; ++y) {
        uint8_t* row = mask.data + static_cast<ptrdiff_t>(y) * mask.rowBytes;
        // Sixteen sub-lines each add up to 16, so a pixel covered on every line reaches 256 and
        // saturates at 255.
        for (int j = 0; j < 16; ++j) {
            // Sub-line centres lie at y + 1/32, y + 3/32, up to y + 31/32.
            const double ys = y + j * 0.0625 + 0.03125;
            SampleLine(edges, ys, crossings,
                       [&](double xl, double xr) { AddSpan(row, mask.width, xl, xr); });
        }
    }
    return true;
}

}  // namespace velmark::oracle
