#include "engine/polygon_fill.h"

#include <algorithm>
#include <vector>

namespace velmark {

namespace {

struct Crossing {
    double x;
    bool up;
};

// Crossings of every edge with the sample line ys, in edge order; inside
// spans by the non-zero winding rule.
template <class SpanFn>
void SampleLine(const DoublePoint* v, int n, double ys, std::vector<Crossing>& crossings, SpanFn span) {
    crossings.clear();
    for (int k = 0; k < n; ++k) {
        const DoublePoint& a = v[k];
        const DoublePoint& b = v[k + 1 == n ? 0 : k + 1];
        if (a.y == b.y) continue;
        const double lo = a.y < b.y ? a.y : b.y;
        const double hi = a.y < b.y ? b.y : a.y;
        if (ys < lo || ys > hi) continue;
        double x;
        if (ys == a.y) {
            x = a.x;
        } else if (ys == b.y) {
            x = b.x;
        } else {
            x = a.x + (ys - a.y) * (b.x - a.x) / (b.y - a.y);
        }
        crossings.push_back(Crossing{x, a.y < b.y});
    }
    const size_t count = crossings.size();
    if (count == 0 || (count & 1) != 0) return;
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    int winding = crossings[0].up ? 1 : -1;
    for (size_t l = 1; l < count; ++l) {
        if (crossings[l].x != crossings[l - 1].x && winding != 0) span(crossings[l - 1].x, crossings[l].x);
        winding += crossings[l].up ? 1 : -1;
    }
}

bool RowRange(const LineMask& mask, const DoublePoint* v, int n, int* yMin, int* yMax) {
    double lo = v[0].y, hi = v[0].y;
    for (int k = 1; k < n; ++k) {
        lo = std::min(lo, v[k].y);
        hi = std::max(hi, v[k].y);
    }
    *yMin = static_cast<int>(lo);
    *yMax = static_cast<int>(hi);
    if (*yMax < 0 || *yMin > mask.height) return false;
    *yMin = std::max(*yMin, 0);
    *yMax = std::min(*yMax, mask.height - 1);
    return true;
}

inline void AddSaturated(uint8_t* p, int add) {
    const int sum = LoadMaskByte(p) + add;
    StoreMaskByte(p, static_cast<uint8_t>(sum > 255 ? 255 : sum));
}

}  // namespace

bool FillPolygon(const LineMask& mask, const DoublePoint* v, int n) {
    if (n <= 2) return false;
    int yMin, yMax;
    if (!RowRange(mask, v, n, &yMin, &yMax)) return false;
    std::vector<Crossing> crossings;
    crossings.reserve(n);
    for (int y = yMin; y <= yMax; ++y) {
        uint8_t* row = mask.data + static_cast<ptrdiff_t>(y) * mask.rowBytes;
        SampleLine(v, n, y + 0.01, crossings, [&](double xl, double xr) {
            if (!(xr > 0) || !(xl < mask.width)) return;
            int a = static_cast<int>(xl), b = static_cast<int>(xr);
            a = std::max(a, 0);
            b = std::min(b, mask.width - 1);
            for (int x = a; x <= b; ++x) StoreMaskByte(row + x, 255);
        });
    }
    return true;
}

bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* v, int n) {
    if (n <= 2) return false;
    double xlo = v[0].x, xhi = v[0].x;
    for (int k = 1; k < n; ++k) {
        xlo = std::min(xlo, v[k].x);
        xhi = std::max(xhi, v[k].x);
    }
    const int xFirst = std::max(0, static_cast<int>(xlo));
    const int xEnd = std::min(mask.width + 1, static_cast<int>(xhi) + 1);
    if (xEnd - xFirst <= 0) return false;
    int yMin, yMax;
    if (!RowRange(mask, v, n, &yMin, &yMax)) return false;
    std::vector<Crossing> crossings;
    crossings.reserve(n);
    for (int y = yMin; y <= yMax; ++y) {
        uint8_t* row = mask.data + static_cast<ptrdiff_t>(y) * mask.rowBytes;
        for (int j = 0; j < 16; ++j) {
            const double ys = y + j * 0.0625 + 0.03125;
            SampleLine(v, n, ys, crossings, [&](double xl, double xr) {
                if (xr < 0 || xl >= mask.width) return;
                if (xl < 0) xl = 0;
                if (xr > mask.width) xr = mask.width;
                const int i0 = static_cast<int>(xl), i1 = static_cast<int>(xr);
                const double fl = xl - i0, fr = xr - i1;
                if (i0 == i1) {
                    if (i0 < mask.width) AddSaturated(row + i0, static_cast<int>(16 * (fr - fl)));
                    return;
                }
                for (int i = i0; i <= i1 && i < mask.width; ++i) {
                    int add = 16;
                    if (i == i0) add = 16 - static_cast<int>(fl * 16);
                    else if (i == i1) add = static_cast<int>(fr * 16);
                    AddSaturated(row + i, add);
                }
            });
        }
    }
    return true;
}

}  // namespace velmark
