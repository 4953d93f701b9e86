#include "shape/stroke_outline.h"

#include <cmath>
#include <limits>

namespace velmark {

namespace {

// An arc never gets more points than this, whatever its radius (a full turn
// of a pen 80 000 pixels wide); ordinary pens stay far below it.
constexpr double kMaxArcPoints = 1 << 18;
// An outline never holds more points than this; a line that would need more
// (only absurd shapes and pens do) is not drawn.
constexpr size_t kMaxOutlinePoints = size_t{1} << 22;

struct Circle {
    double x, y, r;
};

struct TangentPoints {
    DoublePoint pPlus, pMinus;  // on the first circle
    DoublePoint qPlus, qMinus;  // on the second circle
};

// Outer tangents of two circles; false when the centres coincide or one
// circle contains the other.
bool Tangents(const Circle& p, const Circle& q, TangentPoints* t) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d == 0) return false;
    const double ratio = (p.r - q.r) / d;
    if (1 - ratio * ratio < 0) return false;
    const double wx = dx / d, wy = dy / d;
    const double nx = -wy, ny = wx;
    const double k = (p.r - q.r) / d;
    const double l = std::sqrt(1 - k * k);
    t->pPlus = {p.x + p.r * k * wx + p.r * l * nx, p.y + p.r * k * wy + p.r * l * ny};
    t->qPlus = {q.x + q.r * k * wx + q.r * l * nx, q.y + q.r * k * wy + q.r * l * ny};
    t->pMinus = {p.x + p.r * k * wx - p.r * l * nx, p.y + p.r * k * wy - p.r * l * ny};
    t->qMinus = {q.x + q.r * k * wx - q.r * l * nx, q.y + q.r * k * wy - q.r * l * ny};
    return true;
}

// Where line 1 (a1 -> b1) meets line 2 (a2 -> b2); *crossing tells whether
// the meeting point lies within both lines' x ranges.
DoublePoint CornerPoint(const DoublePoint& a1, const DoublePoint& b1, const DoublePoint& a2,
                        const DoublePoint& b2, bool* crossing) {
    if (std::fabs(b1.x - a2.x) < 0.01 && std::fabs(b1.y - a2.y) < 0.01) {
        *crossing = true;
        return b1;
    }
    const double s1 = (b1.y - a1.y) / (b1.x - a1.x);
    const double s2 = (b2.y - a2.y) / (b2.x - a2.x);
    if (std::fabs(s1 - s2) < 0.01) {
        *crossing = false;
        return b1;
    }
    const double x = (a2.y + (s1 * a1.x - a1.y - s2 * a2.x)) / (s1 - s2);
    const double y = ((a1.x - a2.x) * s1 * s2 - s2 * a1.y + s1 * a2.y) / (s1 - s2);
    if (!std::isfinite(x) || !std::isfinite(y)) {
        // Vertical tangent lines have no finite slope; the joint then sits
        // where the first line ends, as for parallel lines.
        *crossing = false;
        return b1;
    }
    const auto within = [x](double e0, double e1) {
        return x >= (e0 < e1 ? e0 : e1) && x <= (e0 < e1 ? e1 : e0);
    };
    *crossing = within(a1.x, b1.x) && within(a2.x, b2.x);
    return DoublePoint{x, y};
}

// Appends the arc of circle (centre, r) from the angle of `from` to the
// angle of `to`, excluding both ends, about one point per pixel of arc.
// Returns whether it appended at least one point.
bool AppendArc(std::vector<DoublePoint>& list, const DoublePoint& centre, double r,
               const DoublePoint& from, const DoublePoint& to, bool increasing, bool mayWrap) {
    if (!(r > 0) || !std::isfinite(r)) return false;
    double step = 1 / r;
    if (step * kMaxArcPoints < kTwoPi) step = kTwoPi / kMaxArcPoints;
    double t = std::atan2(from.y - centre.y, from.x - centre.x);
    double tEnd = std::atan2(to.y - centre.y, to.x - centre.x);
    const size_t before = list.size();
    const auto append = [&](double angle) {
        const float a = static_cast<float>(angle);
        const float c = static_cast<float>(std::cos(static_cast<double>(a)));
        const float s = static_cast<float>(std::sin(static_cast<double>(a)));
        list.push_back(DoublePoint{centre.x + r * c, centre.y + r * s});
    };
    if (increasing) {
        if (t > tEnd) {
            if (!mayWrap) return false;
            tEnd += kTwoPi;
        }
        t += step;
        while (t < tEnd && list.size() < kMaxOutlinePoints) {
            append(t);
            t += step;
        }
    } else {
        if (t < tEnd) {
            if (!mayWrap) return false;
            tEnd -= kTwoPi;
        }
        t -= step;
        while (t > tEnd && list.size() < kMaxOutlinePoints) {
            append(t);
            t -= step;
        }
    }
    return list.size() > before;
}

// Working lists of one outline build, kept per thread between lines.
struct Scratch {
    std::vector<Circle> circles;
    std::vector<DoublePoint> samples;
    std::vector<DoublePoint> sideA, sideB;
};

Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

template <class Sample, class Point>
void SampleCurveInto(const std::vector<Point>& points, std::vector<Sample>& out, bool truncate) {
    out.clear();
    const int n = static_cast<int>(points.size());
    if (n < 1) return;
    const double step = n * 0.025;
    const int count = static_cast<int>((n + 1) / step);
    out.reserve(static_cast<size_t>(count) + 1);
    const auto clampIndex = [n](long k) { return k < 0 ? 0 : (k >= n ? n - 1 : static_cast<int>(k)); };
    const auto basis = [](double s) {
        const double a = std::fabs(s);
        if (a < 1) return (3 * a * a * a - 6 * s * s + 4) / 6;
        if (a < 2) {
            const double b = 2 - a;
            return b * b * b / 6;
        }
        return 0.0;
    };
    // count + 1 entries at most; the caller uses the first count.
    for (double t = -1; t <= n && static_cast<int>(out.size()) < count + 1; t += step) {
        const long f = static_cast<long>(std::floor(t));
        double sx = 0, sy = 0;
        for (long k = f - 2; k <= f + 2; ++k) {
            const double b = basis(t - static_cast<double>(k));
            sx += b * points[clampIndex(k)].x;
            sy += b * points[clampIndex(k)].y;
        }
        if (truncate) {
            out.push_back(Sample{static_cast<decltype(Sample::x)>(TruncateToInt(sx)),
                                 static_cast<decltype(Sample::y)>(TruncateToInt(sy))});
        } else {
            out.push_back(Sample{static_cast<decltype(Sample::x)>(sx), static_cast<decltype(Sample::y)>(sy)});
        }
    }
    if (static_cast<int>(out.size()) > count) out.resize(count > 0 ? count : 0);
}

// The pen circles of the line.
void PenCircles(const ShapeData& shape, const std::vector<IntPoint>& points, double L, double half,
                double release, double lineEnd, int32_t halfHeight, Scratch& s) {
    std::vector<Circle>& circles = s.circles;
    circles.clear();
    const auto radius = [&](double x) {
        const double r = x <= release ? half : half + (x - release) * half / (release - lineEnd);
        return r > 0 ? r : 0.0;  // a radius never drops below 0
    };
    if (!shape.curve) {
        bool passed = release == 0;
        for (const IntPoint& p : points) {
            const double x = p.x * L / 100;
            const double y = static_cast<double>(static_cast<int32_t>(
                                 static_cast<uint32_t>(p.y) * static_cast<uint32_t>(halfHeight))) /
                             100;
            if (!passed && release < x) {
                if (circles.empty()) {
                    // The line starts beyond the release point: the pen is
                    // already lifting at its first point.
                    passed = true;
                } else {
                    const Circle last = circles.back();
                    if (release != last.x) {
                        circles.push_back(
                            Circle{release, last.y + (release - last.x) * (y - last.y) / (x - last.x),
                                   half > 0 ? half : 0.0});
                    }
                    passed = true;
                }
            }
            if (lineEnd < x) {
                if (circles.empty()) circles.push_back(Circle{x, y, half > 0 ? half : 0.0});
                const Circle last = circles.back();
                const double yEnd = x == last.x ? 0 : last.y + (lineEnd - last.x) * (y - last.y) / (x - last.x);
                circles.push_back(Circle{lineEnd, yEnd, 0});
                return;
            }
            circles.push_back(Circle{x, y, radius(x)});
        }
        return;
    }
    SampleCurveInto(points, s.samples, false);
    for (const DoublePoint& sample : s.samples) {
        const double x = sample.x * L / 100;
        const double y = sample.y * halfHeight / 100;
        if (lineEnd < x) return;
        double r = x <= release ? half : (x - release) * half / (release - lineEnd) + half;
        if (!(r > 0)) r = 0;
        circles.push_back(Circle{x, y, r});
    }
}

// Builds the outline into s.sideA / s.sideB; false when nothing is drawn.
bool BuildSides(ShapeData& shape, const std::vector<IntPoint>& points, int32_t lengthPx,
                int32_t halfHeight, double thickness, Scratch& s) {
    s.sideA.clear();
    s.sideB.clear();
    if (shape.lengthPercent < shape.releasePosition) shape.releasePosition = shape.lengthPercent;
    if (lengthPx == 0) return false;
    const double L = lengthPx;
    double half = thickness * 0.5;
    const double lineEnd = shape.lengthPercent * L / 100;
    double release;
    if (!shape.fixReleasePoint) {
        release = L * shape.releasePosition / 100;
    } else {
        release = (shape.lengthPercent + shape.releasePosition - 100) * L / 100;
        if (release < 0) {
            release = 0;
            half = (shape.lengthPercent * 100 / (100 - shape.releasePosition)) * half / 100;
        }
    }
    PenCircles(shape, points, L, half, release, lineEnd, halfHeight, s);

    std::vector<Circle>& c = s.circles;
    size_t m = c.size();
    if (m < 2) return false;
    const bool technical = shape.technicalNib;
    const bool polyline = !shape.curve;

    // The outline starts at the first circle that has an outer tangent to
    // its successor; circles before it (coincident or swallowed) add
    // nothing.
    size_t first = 0;
    TangentPoints t1{};
    while (first + 1 < m && !Tangents(c[first], c[first + 1], &t1)) ++first;
    if (first + 1 >= m) return false;

    const auto centre = [](const Circle& k) { return DoublePoint{k.x, k.y}; };
    if (technical) AppendArc(s.sideA, centre(c[first]), c[first].r, t1.pMinus, t1.pPlus, false, true);
    s.sideA.push_back(t1.pPlus);
    s.sideB.push_back(t1.pMinus);

    // Circles between the first and the last: joints.
    size_t i = first + 1;
    for (; i + 1 < m; ++i) {
        TangentPoints t2{};
        if (!Tangents(c[i], c[i + 1], &t2)) {
            m = i + 1;  // the line ends at this circle
            break;
        }
        const Circle& C = c[i];
        bool crossing = false;
        DoublePoint corner = CornerPoint(t1.pPlus, t1.qPlus, t2.pPlus, t2.qPlus, &crossing);
        if (!(polyline && technical && !crossing) ||
            !AppendArc(s.sideA, centre(C), C.r, t1.qPlus, t2.pPlus, false, false)) {
            s.sideA.push_back(corner);
        }
        corner = CornerPoint(t1.pMinus, t1.qMinus, t2.pMinus, t2.qMinus, &crossing);
        if (!(polyline && technical && !crossing) ||
            !AppendArc(s.sideB, centre(C), C.r, t1.qMinus, t2.pMinus, true, false)) {
            s.sideB.push_back(corner);
        }
        t1 = t2;
    }

    // The last circle: the end cap.
    const Circle& E = c[m - 1];
    const Circle& P = c[m - 2];
    TangentPoints last{};
    DoublePoint ePlus, eMinus;
    if (Tangents(P, E, &last)) {
        ePlus = last.qPlus;
        eMinus = last.qMinus;
    } else {
        ePlus = centre(P);
        eMinus = centre(E);
    }
    s.sideA.push_back(ePlus);
    if (technical) AppendArc(s.sideA, centre(E), E.r, ePlus, eMinus, false, false);
    s.sideB.push_back(eMinus);
    return s.sideA.size() + s.sideB.size() <= kMaxOutlinePoints;
}

}  // namespace

namespace {

DoublePoint Converted(const DoublePoint& p, DoublePoint*) { return p; }
IntPoint Converted(const DoublePoint& p, IntPoint*) { return IntPoint{TruncateToInt(p.x), TruncateToInt(p.y)}; }

// Side A in order, then side B reversed: a closed polygon.
template <class Point>
int32_t BuildInto(ShapeData& shape, const std::vector<IntPoint>& points, int32_t lengthPx, int32_t halfHeight,
                  double thickness, std::vector<Point>& out) {
    Scratch& s = ThreadScratch();
    out.clear();
    if (!BuildSides(shape, points, lengthPx, halfHeight, thickness, s)) return 0;
    out.reserve(s.sideA.size() + s.sideB.size());
    for (const DoublePoint& p : s.sideA) out.push_back(Converted(p, static_cast<Point*>(nullptr)));
    for (auto it = s.sideB.rbegin(); it != s.sideB.rend(); ++it) {
        out.push_back(Converted(*it, static_cast<Point*>(nullptr)));
    }
    return static_cast<int32_t>(out.size());
}

}  // namespace

int32_t BuildStrokeOutline(ShapeData& shape, const std::vector<IntPoint>& points, int32_t lengthPx,
                           int32_t halfHeight, double thickness, std::vector<DoublePoint>& out) {
    return BuildInto(shape, points, lengthPx, halfHeight, thickness, out);
}

int32_t BuildStrokeOutline(ShapeData& shape, const std::vector<IntPoint>& points, int32_t lengthPx,
                           int32_t halfHeight, double thickness, std::vector<IntPoint>& out) {
    return BuildInto(shape, points, lengthPx, halfHeight, thickness, out);
}

void SampleCurve(const std::vector<IntPoint>& points, std::vector<DoublePoint>& out) {
    SampleCurveInto(points, out, false);
}

void SampleCurve(const std::vector<IntPoint>& points, std::vector<IntPoint>& out) {
    SampleCurveInto(points, out, true);
}

}  // namespace velmark
