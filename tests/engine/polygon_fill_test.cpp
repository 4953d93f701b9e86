// Scanline fills into the coverage mask: the documented edge cases (checked
// on the engine's fills and on the literal reference fills alike), the
// robustness rules, and byte-for-byte agreement of the engine's fills with
// the reference on seeded random polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/polygon_fill.h"
#include "shape/stroke_outline.h"
#include "shape/shape_data.h"
#include "tests/engine/fill_oracle.h"

namespace velmark {
namespace {

using FillFn = bool (*)(const LineMask&, const DoublePoint*, int);
using Polygon = std::vector<DoublePoint>;

struct Fills {
    const char* name;
    FillFn plain;
    FillFn antialiased;
};

void PrintTo(const Fills& fills, std::ostream* os) { *os << fills.name; }

const Fills kEngineFills{"engine", &FillPolygon, &FillPolygonAntialiased};
const Fills kOracleFills{"oracle", &oracle::FillPolygon, &oracle::FillPolygonAntialiased};

// A coverage buffer with guard bytes before and after it and padding past
// `width` in every row, so writes outside the mask show up.
class Canvas {
public:
    static constexpr int kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    Canvas(int width, int height, int rowBytes = -1)
        : width_(width), height_(height), rowBytes_(rowBytes < 0 ? width : rowBytes),
          bytes_(static_cast<size_t>(rowBytes_) * height + 2 * kGuard, 0) {
        for (int k = 0; k < kGuard; ++k) bytes_[k] = bytes_[bytes_.size() - 1 - k] = kGuardByte;
        for (int y = 0; y < height_; ++y) {
            for (int x = width_; x < rowBytes_; ++x) *Byte(x, y) = kGuardByte;
        }
    }

    LineMask mask() { return LineMask{Byte(0, 0), width_, height_, rowBytes_}; }
    uint8_t at(int x, int y) const { return bytes_[kGuard + static_cast<size_t>(y) * rowBytes_ + x]; }
    uint8_t* Byte(int x, int y) { return &bytes_[kGuard + static_cast<size_t>(y) * rowBytes_ + x]; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Pixels only: every other byte must still hold its guard value.
    void Fill(const std::function<uint8_t(int, int)>& value) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) *Byte(x, y) = value(x, y);
        }
    }

    ::testing::AssertionResult GuardsIntact() const {
        for (int k = 0; k < kGuard; ++k) {
            if (bytes_[k] != kGuardByte || bytes_[bytes_.size() - 1 - k] != kGuardByte)
                return ::testing::AssertionFailure() << "a byte outside the buffer was written";
        }
        for (int y = 0; y < height_; ++y) {
            for (int x = width_; x < rowBytes_; ++x) {
                if (at(x, y) != kGuardByte)
                    return ::testing::AssertionFailure() << "row padding written at (" << x << ", " << y << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    int width_, height_, rowBytes_;
    std::vector<uint8_t> bytes_;
};

// Every pixel equals expected(x, y); the first mismatch is reported.
::testing::AssertionResult PixelsAre(const Canvas& c, const std::function<int(int, int)>& expected) {
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            if (c.at(x, y) != expected(x, y)) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(c.at(x, y))
                                                     << ", expected " << expected(x, y);
            }
        }
    }
    return c.GuardsIntact();
}

::testing::AssertionResult SameBytes(const Canvas& a, const Canvas& b) {
    const std::vector<uint8_t>& x = a.bytes();
    const std::vector<uint8_t>& y = b.bytes();
    for (size_t k = 0; k < x.size(); ++k) {
        if (x[k] != y[k]) {
            const long pos = static_cast<long>(k) - Canvas::kGuard;
            return ::testing::AssertionFailure() << "byte " << pos << " differs: " << int(x[k]) << " vs " << int(y[k]);
        }
    }
    return ::testing::AssertionSuccess();
}

Polygon Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// ---------------------------------------------------------------------------
// Documented behaviour, checked on both the engine's and the reference fills.

class FillBehaviour : public ::testing::TestWithParam<Fills> {
protected:
    bool Plain(Canvas& c, const Polygon& p) { return GetParam().plain(c.mask(), p.data(), static_cast<int>(p.size())); }
    bool Antialiased(Canvas& c, const Polygon& p) {
        return GetParam().antialiased(c.mask(), p.data(), static_cast<int>(p.size()));
    }
};

TEST_P(FillBehaviour, UnitSquareWithoutAntialiasingCoversRowsToTheLineAboveAndBothEndColumns) {
    Canvas c(32, 32, 37);
    EXPECT_TRUE(Plain(c, Rect(10, 10, 20, 20)));
    // Row 20 samples at 20.01, outside; columns 10..20 both included.
    EXPECT_TRUE(PixelsAre(c, [](int x, int y) { return x >= 10 && x <= 20 && y >= 10 && y <= 19 ? 255 : 0; }));
}

TEST_P(FillBehaviour, UnitSquareWithAntialiasingIsFullInsideAndLeavesTheClosingColumn) {
    Canvas c(32, 32, 33);
    EXPECT_TRUE(Antialiased(c, Rect(10, 10, 20, 20)));
    EXPECT_TRUE(PixelsAre(c, [](int x, int y) { return x >= 10 && x <= 19 && y >= 10 && y <= 19 ? 255 : 0; }));
}

TEST_P(FillBehaviour, AntialiasedEdgesGetTheirShareOnTheSubPixelGrid) {
    struct Case {
        const char* what;
        Polygon polygon;
        int x, y, value;
    } cases[] = {
        // 16 - (int)(0.75 * 16) = 4 on each of 16 sample lines.
        {"left edge at a quarter of the pixel", Rect(10.75, 10, 14, 14), 10, 11, 64},
        // (int)(0.5 * 16) = 8 per line.
        {"right edge at half the pixel", Rect(10, 10, 13.5, 14), 13, 11, 128},
        // Both ends in one pixel: (int)(16 * (0.75 - 0.25)) = 8 per line.
        {"both ends in one pixel", Rect(5.25, 3, 5.75, 6), 5, 4, 128},
        // Half the sample lines (y + 0.53125 and below are outside).
        {"top edge at half the row", Rect(4, 7.5, 9, 12), 6, 7, 128},
        // Sample lines 0..3 of row 2 lie above 2.25: 4 lines of 16.
        {"bottom edge at a quarter of the row", Rect(4, 0, 9, 2.25), 6, 2, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas c(20, 20);
        EXPECT_TRUE(Antialiased(c, k.polygon));
        EXPECT_EQ(c.at(k.x, k.y), k.value);
        EXPECT_TRUE(c.GuardsIntact());
    }
}

TEST_P(FillBehaviour, OverlappingLinesAddUpAndSaturate) {
    // A quarter-covered column collects 64 per fill: 64, 128, 192, then the
    // sum 256 is stored as 255 and stays there.
    Canvas aa(20, 16);
    const Polygon line = Rect(10.75, 2, 15, 8);
    const int expected[] = {64, 128, 192, 255, 255};
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(Antialiased(aa, line));
        EXPECT_EQ(aa.at(10, 4), expected[k]) << "after fill " << k + 1;
        EXPECT_EQ(aa.at(12, 4), 255);
    }
    EXPECT_TRUE(aa.GuardsIntact());

    Canvas plain(20, 16);
    EXPECT_TRUE(Plain(plain, line));
    EXPECT_TRUE(Plain(plain, Rect(12, 4, 18, 12)));
    EXPECT_TRUE(PixelsAre(plain, [](int x, int y) {
        return (x >= 10 && x <= 15 && y >= 2 && y <= 7) || (x >= 12 && x <= 18 && y >= 4 && y <= 11) ? 255 : 0;
    }));
}

TEST_P(FillBehaviour, NonZeroWindingFillsOverlapsOnceAndLeavesOppositeHoles) {
    // An outer square and an inner one, joined by a horizontal cut along
    // y = 8 (horizontal edges never cross a sample line). The outer loop runs
    // up its left side first; the inner one the same way round or reversed.
    const auto framed = [](bool innerSameWay) {
        Polygon p = {{4.25, 8}, {4.25, 4}, {17, 4}, {17, 17}, {4.25, 17}, {4.25, 8}};
        if (innerSameWay) {
            p.insert(p.end(), {{8.75, 8}, {13, 8}, {13, 13}, {8.75, 13}, {8.75, 8}});
        } else {
            p.insert(p.end(), {{8.75, 8}, {8.75, 13}, {13, 13}, {13, 8}, {8.75, 8}});
        }
        return p;
    };
    Polygon twice = Rect(3.75, 3, 9.25, 9);
    const Polygon once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    // A bow tie: its two lobes wind in opposite senses, both non-zero.
    const Polygon bowTie = {{2.5, 2}, {12.5, 12}, {12.5, 2}, {2.5, 12}};

    struct Case {
        const char* what;
        Polygon polygon;
        Polygon sameAs;  // the same coverage as this simple polygon, or empty
        int x, y, value;
    } cases[] = {
        {"outline travelled twice is filled once", twice, once, 3, 5, 64},
        {"inner loop the same way round stays filled", framed(true), Rect(4.25, 4, 17, 17), 10, 10, 255},
        {"inner loop the other way round is a hole", framed(false), {}, 10, 10, 0},
        {"bow tie fills its left lobe", bowTie, {}, 4, 7, 255},
        {"bow tie fills its right lobe", bowTie, {}, 10, 7, 255},
        {"bow tie leaves the gap above its crossing", bowTie, {}, 7, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas aa(24, 24), plain(24, 24);
        EXPECT_TRUE(Antialiased(aa, k.polygon));
        EXPECT_TRUE(Plain(plain, k.polygon));
        EXPECT_EQ(aa.at(k.x, k.y), k.value);
        EXPECT_EQ(plain.at(k.x, k.y), k.value == 0 ? 0 : 255);
        if (!k.sameAs.empty()) {
            Canvas aaRef(24, 24), plainRef(24, 24);
            Antialiased(aaRef, k.sameAs);
            Plain(plainRef, k.sameAs);
            EXPECT_TRUE(SameBytes(aa, aaRef));
            EXPECT_TRUE(SameBytes(plain, plainRef));
        }
    }
}

TEST_P(FillBehaviour, ResultSaysWhetherAnythingCouldBeDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Polygon square = Rect(10, 10, 20, 20);
    struct Case {
        const char* what;
        Polygon polygon;
        int n;  // vertices passed; -1: all
        int width, height;
        bool plain, antialiased;
    } cases[] = {
        {"inside", square, -1, 32, 32, true, true},
        {"no vertices", square, 0, 32, 32, false, false},
        {"one vertex", square, 1, 32, 32, false, false},
        {"two vertices", square, 2, 32, 32, false, false},
        {"three vertices", square, 3, 32, 32, true, true},
        {"above the rows", Rect(5, -9, 9, -1), -1, 32, 32, false, false},
        {"from the row past the last", Rect(5, 32, 9, 40), -1, 32, 32, false, false},
        {"below the rows", Rect(5, 33.5, 9, 40), -1, 32, 32, false, false},
        {"across the last row", Rect(5, 31.5, 9, 40), -1, 32, 32, true, true},
        {"left of the columns", Rect(-9, 5, -1, 9), -1, 32, 32, true, false},
        {"across the first column", Rect(-9, 5, 0.5, 9), -1, 32, 32, true, true},
        {"empty mask", square, -1, 0, 0, false, false},
        {"NaN x", {{10, 10}, {nan, 10}, {20, 20}, {10, 20}}, -1, 32, 32, false, false},
        {"infinite y", {{10, 10}, {20, 10}, {20, inf}, {10, 20}}, -1, 32, 32, false, false},
        {"negative infinity", {{-inf, 10}, {20, 10}, {20, 20}}, -1, 32, 32, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int n = k.n < 0 ? static_cast<int>(k.polygon.size()) : k.n;
        Canvas plain(k.width, k.height), aa(k.width, k.height);
        EXPECT_EQ(GetParam().plain(plain.mask(), k.polygon.data(), n), k.plain);
        EXPECT_EQ(GetParam().antialiased(aa.mask(), k.polygon.data(), n), k.antialiased);
        // Nothing drawn means nothing changed.
        if (!k.plain) {
            EXPECT_TRUE(PixelsAre(plain, [](int, int) { return 0; }));
        }
        if (!k.antialiased) {
            EXPECT_TRUE(PixelsAre(aa, [](int, int) { return 0; }));
        }
        EXPECT_TRUE(plain.GuardsIntact());
        EXPECT_TRUE(aa.GuardsIntact());
    }
}

TEST_P(FillBehaviour, CoordinatesFarOutsideAreHeldAndNeverWriteOutsideTheMask) {
    struct Case {
        const char* what;
        Polygon polygon;
        int value;  // every pixel
    } cases[] = {
        {"a square of 1e300 covers everything", Rect(-1e300, -1e300, 1e300, 1e300), 255},
        {"a square of the double range covers everything",
         Rect(-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
              std::numeric_limits<double>::max(), std::numeric_limits<double>::max()),
         255},
        {"a square of 1e12 covers everything", Rect(-1e12, -1e12, 1e12, 1e12), 255},
        {"a square of 1e9 covers everything", Rect(-1e9, -1e9, 1e9, 1e9), 255},
        {"wholly left at -1e300", Rect(-1e300, -1e300, -1e200, 1e300), 0},
        {"wholly right at 1e300", Rect(1e200, -1e300, 1e300, 1e300), 0},
        {"wholly below at 1e300", Rect(-1e300, 1e200, 1e300, 1e300), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas plain(23, 17, 29), aa(23, 17, 24);
        Plain(plain, k.polygon);
        Antialiased(aa, k.polygon);
        EXPECT_TRUE(PixelsAre(plain, [&](int, int) { return k.value; }));
        EXPECT_TRUE(PixelsAre(aa, [&](int, int) { return k.value; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Both, FillBehaviour, ::testing::Values(kEngineFills, kOracleFills),
                         [](const ::testing::TestParamInfo<Fills>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The engine's fills against the literal reference on seeded random polygons.

class Random {
public:
    explicit Random(uint32_t seed) : gen_(seed) {}
    double Unit() { return gen_() / 4294967296.0; }                    // [0, 1)
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    int Int(int lo, int hi) { return lo + static_cast<int>(gen_() % static_cast<uint32_t>(hi - lo + 1)); }
    bool Chance(double p) { return Unit() < p; }

private:
    std::mt19937 gen_;
};

using Generator = Polygon (*)(Random&, int width, int height);

// Vertices anywhere around the mask: self-overlapping outlines.
Polygon Scribble(Random& r, int w, int h) {
    Polygon p(static_cast<size_t>(r.Int(3, 40)));
    for (DoublePoint& v : p) v = {r.Range(-0.3 * w, 1.3 * w), r.Range(-0.3 * h, 1.3 * h)};
    return p;
}

// Runs of horizontal edges: neighbours share y.
Polygon Staircase(Random& r, int w, int h) {
    Polygon p;
    const int n = r.Int(2, 12);
    for (int k = 0; k < n; ++k) {
        const double y = r.Chance(0.5) ? r.Int(-1, h + 1) : r.Range(-1, h + 1);
        p.push_back({r.Range(-2, w + 2), y});
        p.push_back({r.Range(-2, w + 2), y});
        if (r.Chance(0.3)) p.push_back({r.Range(-2, w + 2), y});
    }
    return p;
}

// The y of a sample line of either fill, built as the fills build them.
double SampleLineY(Random& r, int h) {
    const int k = r.Int(-1, h);
    if (r.Chance(0.3)) return k + 0.01;
    return k + r.Int(0, 15) * 0.0625 + 0.03125;
}

// Vertices exactly on sample lines, x on pixel or sub-pixel boundaries.
Polygon OnSampleLines(Random& r, int w, int h) {
    Polygon p(static_cast<size_t>(r.Int(3, 16)));
    for (DoublePoint& v : p) {
        const double x = r.Chance(0.5) ? r.Int(-1, w + 1) : r.Int(-16, 16 * (w + 1)) / 16.0;
        v = {x, r.Chance(0.8) ? SampleLineY(r, h) : r.Range(-1, h + 1)};
    }
    return p;
}

// Triangles and quadrilaterals with every vertex on a sample line and x
// anywhere: rows that end or start exactly on a vertex, crossed by just two
// edges.
Polygon FewVerticesOnSampleLines(Random& r, int w, int h) {
    Polygon p(static_cast<size_t>(r.Int(3, 4)));
    for (DoublePoint& v : p) v = {r.Range(-0.2 * w, 1.2 * w), SampleLineY(r, h)};
    return p;
}

// Vertices on pixel corners and halves: edges along pixel boundaries.
Polygon OnPixelBoundaries(Random& r, int w, int h) {
    Polygon p(static_cast<size_t>(r.Int(3, 12)));
    for (DoublePoint& v : p) v = {r.Int(-2, 2 * w + 2) / 2.0, r.Int(-2, 2 * h + 2) / 2.0};
    if (r.Chance(0.5)) {  // an axis-aligned rectangle
        const double x0 = r.Int(-1, w), y0 = r.Int(-1, h);
        p = Rect(x0, y0, x0 + r.Int(0, w), y0 + r.Int(0, h));
    }
    return p;
}

// A polygon moved partly or wholly past one or two sides of the mask.
Polygon OffTheMask(Random& r, int w, int h) {
    Polygon p = Scribble(r, w, h);
    const double shifts[] = {-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0};
    const double dx = shifts[r.Int(0, 6)] * w, dy = shifts[r.Int(0, 6)] * h;
    for (DoublePoint& v : p) v = {v.x + dx, v.y + dy};
    return p;
}

// Polygons far larger than the mask, up to and past the held limit.
Polygon Huge(Random& r, int w, int h) {
    const double scales[] = {10, 1e3, 1e6, 1e9, 1.5e9, 1e12, 1e300};
    const double s = scales[r.Int(0, 6)];
    Polygon p(static_cast<size_t>(r.Int(3, 10)));
    for (DoublePoint& v : p) v = {w * 0.5 + r.Range(-s, s), h * 0.5 + r.Range(-s, s)};
    if (r.Chance(0.5)) {
        // A long thin sliver through the mask.
        const double a = r.Range(0, 6.283185307), c = std::cos(a) * s, sn = std::sin(a) * s;
        const double t = r.Range(0.2, 3);
        p = {{w * 0.5 - c, h * 0.5 - sn}, {w * 0.5 + c, h * 0.5 + sn}, {w * 0.5 + c + t, h * 0.5 + sn + t}};
    }
    return p;
}

// Sub-pixel polygons.
Polygon Tiny(Random& r, int w, int h) {
    const double cx = r.Range(-1, w + 1), cy = r.Range(-1, h + 1), s = r.Range(0.001, 1.5);
    Polygon p(static_cast<size_t>(r.Int(3, 8)));
    for (DoublePoint& v : p) v = {cx + r.Range(-s, s), cy + r.Range(-s, s)};
    return p;
}

// Real line outlines, turned and placed as the renderer places them.
Polygon StrokeOutline(Random& r, int w, int h) {
    ShapeData shape;
    shape.technicalNib = r.Chance(0.7);
    shape.curve = r.Chance(0.3);
    shape.points.clear();
    const int points = r.Int(2, 5);
    for (int k = 0; k < points; ++k) shape.points.push_back(IntPoint{k * 100 / (points - 1), r.Int(-100, 100)});
    shape.lengthPercent = r.Range(10, 100);
    shape.releasePosition = r.Range(0, 100);
    shape.fixReleasePoint = r.Chance(0.5);
    std::vector<DoublePoint> out;
    const int n = BuildStrokeOutline(shape, shape.points, r.Int(2, 3 * w), r.Int(0, h), r.Range(0.5, 12), out);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    const double a = r.Range(0, 6.283185307), c = std::cos(a), s = std::sin(a);
    const double x = r.Range(-0.2 * w, 1.2 * w), y = r.Range(-0.2 * h, 1.2 * h);
    const double across = r.Chance(0.5) ? 0.5 : 0;
    for (DoublePoint& q : out) {
        const double v = q.y + across;
        q = {q.x * c - v * s + x, q.x * s + v * c + y};
    }
    return out;
}

// Thin slanted strips whose two sides lie a whole number of sixteenths of
// a pixel apart, give or take a few millionths: on most sample lines both
// sides end the same distance into their sixteenths, where the share of a
// span within one pixel turns on the last bits of its ends.
Polygon ThinStrip(Random& r, int w, int h) {
    const double x0 = r.Range(1, w - 2), y0 = r.Range(-1, h * 0.5);
    const double height = r.Range(1, h + 1), slant = r.Range(-1.5, 1.5) * r.Range(0, 1);
    const double width = r.Int(1, 15) / 16.0 + r.Range(-4e-7, 4e-7);
    return {{x0, y0}, {x0 + slant, y0 + height}, {x0 + slant + width, y0 + height}, {x0 + width, y0}};
}

struct Kind {
    const char* name;
    Generator make;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class FillAgreement : public ::testing::TestWithParam<Kind> {};

// For each seed: a random mask (rows padded past the width, already holding
// coverage), then a few polygons filled one after the other by the engine
// and by the reference onto two copies; after each fill the whole buffers
// (padding and guards included) and the results must be equal.
TEST_P(FillAgreement, EngineFillsMatchTheReferenceByteForByte) {
    constexpr uint32_t kSeeds = 400;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        Random r(seed * 7919u + 17u);
        const int w = r.Int(1, 72), h = r.Int(1, 72);
        const int rowBytes = w + (r.Chance(0.5) ? r.Int(1, 9) : 0);
        Canvas engine(w, h, rowBytes), reference(w, h, rowBytes);
        const int pattern = r.Int(0, 2);
        const auto start = [&](int x, int y) -> uint8_t {
            if (pattern == 0) return 0;
            const uint32_t hash = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed;
            if (pattern == 1) return (hash % 5 == 0) ? 255 : 0;
            return static_cast<uint8_t>(hash * 2654435761u >> 24);
        };
        engine.Fill(start);
        reference.Fill(start);
        const bool antialiased = r.Chance(0.5);
        const int fills = r.Int(1, 3);
        for (int f = 0; f < fills; ++f) {
            const Polygon p = GetParam().make(r, w, h);
            const int n = static_cast<int>(p.size());
            const Fills& e = kEngineFills;
            const Fills& o = kOracleFills;
            const bool re = antialiased ? e.antialiased(engine.mask(), p.data(), n) : e.plain(engine.mask(), p.data(), n);
            const bool ro =
                antialiased ? o.antialiased(reference.mask(), p.data(), n) : o.plain(reference.mask(), p.data(), n);
            const ::testing::AssertionResult same = SameBytes(engine, reference);
            if (re != ro || !same) {
                ADD_FAILURE() << "seed " << seed << ", fill " << f << (antialiased ? " antialiased" : " plain")
                              << ", mask " << w << " x " << h << " (row bytes " << rowBytes << "), " << n
                              << " vertices: results " << re << " / " << ro << "; " << same.message();
                return;
            }
        }
        ASSERT_TRUE(engine.GuardsIntact()) << "seed " << seed;
    }
}

// A render's threads each fill every polygon into their own bands of rows:
// for each seed, the fills of all phases together give the bytes of one
// fill of all rows, and one phase alone writes only its own rows, each of
// them as the fill of all rows does.
TEST_P(FillAgreement, FillsInBandsTogetherGiveTheWholeFill) {
    constexpr uint32_t kSeeds = 200;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        Random r(seed * 104729u + 3u);
        const int w = r.Int(1, 72), h = r.Int(1, 72);
        const bool antialiased = r.Chance(0.5);
        FillRows rows;
        rows.bandRows = r.Int(1, 9);
        rows.stride = r.Int(2, 4);
        const int onlyPhase = r.Int(0, rows.stride - 1);
        Canvas whole(w, h), banded(w, h), single(w, h);
        const int fills = r.Int(1, 3);
        for (int f = 0; f < fills; ++f) {
            const Polygon p = GetParam().make(r, w, h);
            const int n = static_cast<int>(p.size());
            const bool all = antialiased ? FillPolygonAntialiased(whole.mask(), p.data(), n)
                                         : FillPolygon(whole.mask(), p.data(), n);
            for (int phase = 0; phase < rows.stride; ++phase) {
                rows.phase = phase;
                const bool part = antialiased ? FillPolygonAntialiased(banded.mask(), p.data(), n, rows)
                                              : FillPolygon(banded.mask(), p.data(), n, rows);
                ASSERT_EQ(part, all) << "seed " << seed << ", phase " << phase;
                if (phase == onlyPhase) {
                    antialiased ? FillPolygonAntialiased(single.mask(), p.data(), n, rows)
                                : FillPolygon(single.mask(), p.data(), n, rows);
                }
            }
        }
        const ::testing::AssertionResult same = SameBytes(whole, banded);
        ASSERT_TRUE(same) << "seed " << seed << (antialiased ? " antialiased" : " plain") << ", bands of "
                          << rows.bandRows << " rows, stride " << rows.stride;
        for (int y = 0; y < h; ++y) {
            const bool own = (y / rows.bandRows) % rows.stride == onlyPhase;
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(single.at(x, y), own ? whole.at(x, y) : 0)
                    << "seed " << seed << ", pixel (" << x << ", " << y << "), phase " << onlyPhase;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Polygons, FillAgreement,
                         ::testing::Values(Kind{"Scribble", &Scribble}, Kind{"Staircase", &Staircase},
                                           Kind{"OnSampleLines", &OnSampleLines},
                                           Kind{"FewVerticesOnSampleLines", &FewVerticesOnSampleLines},
                                           Kind{"OnPixelBoundaries", &OnPixelBoundaries},
                                           Kind{"OffTheMask", &OffTheMask}, Kind{"Huge", &Huge},
                                           Kind{"Tiny", &Tiny}, Kind{"ThinStrip", &ThinStrip},
                                           Kind{"StrokeOutline", &StrokeOutline}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// Both fills on one large mask with many real outlines: the case the
// renderer produces, including lines that leave the mask.
TEST(FillAgreementLarge, ManyOutlinesOnAWideMask) {
    for (bool antialiased : {false, true}) {
        SCOPED_TRACE(antialiased ? "antialiased" : "plain");
        Canvas engine(900, 300, 905), reference(900, 300, 905);
        Random r(antialiased ? 99 : 98);
        for (int k = 0; k < 120; ++k) {
            const Polygon p = StrokeOutline(r, 900, 300);
            const int n = static_cast<int>(p.size());
            if (antialiased) {
                EXPECT_EQ(FillPolygonAntialiased(engine.mask(), p.data(), n),
                          oracle::FillPolygonAntialiased(reference.mask(), p.data(), n));
            } else {
                EXPECT_EQ(FillPolygon(engine.mask(), p.data(), n), oracle::FillPolygon(reference.mask(), p.data(), n));
            }
        }
        EXPECT_TRUE(SameBytes(engine, reference));
        int covered = 0;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 900; ++x) covered += engine.at(x, y) != 0;
        }
        EXPECT_GT(covered, 1000) << "the outlines should cover part of the mask";
    }
}

}  // namespace
}  // namespace velmark
