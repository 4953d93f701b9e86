// The outline of one line: pen circles, tangents, caps, joins, the release
// point, curves, and termination on every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shape/stroke_outline.h"

namespace velmark {
namespace {

// Builds the default shape, whose points run from (0, 0) to (100, 0), with the given nib, fixed
// release flag, release position and share of the shape to draw, both in percent.
ShapeData Straight(bool technical, bool fixRelease, double release, double lengthPercent) {
    ShapeData s;  // (0, 0) to (100, 0), polyline
    s.technicalNib = technical;
    s.fixReleasePoint = fixRelease;
    s.releasePosition = release;
    s.lengthPercent = lengthPercent;
    return s;
}

// Starting at ±1e300 lets the first point set both x bounds; maxAbsY starts at 0 since |y| cannot
// be below it.
struct Extent {
    double minX = 1e300, maxX = -1e300, maxAbsY = 0;
};
Extent Measure(const std::vector<DoublePoint>& pts) {
    Extent e;
    for (const DoublePoint& p : pts) {
        e.minX = std::min(e.minX, p.x);
        e.maxX = std::max(e.maxX, p.x);
        e.maxAbsY = std::max(e.maxAbsY, std::fabs(p.y));
    }
    return e;
}

// Half the stroke width at u, from the outline's two sides (largest |v|
// among points within 0.5 of u, or the interpolated edge).
double HalfWidthAt(const std::vector<DoublePoint>& pts, double u) {
    double best = 0;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const DoublePoint& a = pts[i];
        const DoublePoint& b = pts[(i + 1) % n];
        // Skips edges with both ends on the same side of u and vertical edges, whose slope would
        // divide by zero; an edge ending exactly at u still counts.
        if ((a.x - u) * (b.x - u) > 0 || a.x == b.x) continue;
        const double t = (u - a.x) / (b.x - a.x);
        // Interpolates |v| at u on each crossing edge and keeps the largest, so whichever side is
        // wider gives the result.
        best = std::max(best, std::fabs(a.y + t * (b.y - a.y)));
    }
    return best;
}

TEST(StrokeOutline, DefaultShapeIsFullWidthThenTapersToThePoint) {
    ShapeData shape = Straight(false, false, 50, 100);
    std::vector<DoublePoint> out;
    // After the points come the line length 200, 20 for the shape's half height and a thickness of
    // 10, so the full half width is 5.
    const int32_t n = BuildStrokeOutline(shape, shape.points, 200, 20, 10.0, out);
    ASSERT_GT(n, 4);
    ASSERT_EQ(static_cast<size_t>(n), out.size());
    const Extent e = Measure(out);
    EXPECT_DOUBLE_EQ(e.minX, 0.0) << "the dip nib starts flat across the first circle";
    EXPECT_NEAR(e.maxX, 200.0, 1e-9);
    EXPECT_NEAR(HalfWidthAt(out, 20), 5.0, 1e-9);
    // Release 50 keeps full width up to x 100; the taper then runs 100 more to the tip, so
    // halfway, at 150, the half width is 2.5, and at 199 nearly 0.
    EXPECT_NEAR(HalfWidthAt(out, 90), 5.0, 1e-9);
    EXPECT_NEAR(HalfWidthAt(out, 150), 2.5, 0.05);
    EXPECT_LT(HalfWidthAt(out, 199), 0.2);
    // The polygon is closed by its order: side A then side B reversed.
    EXPECT_GT(out.front().y, 0);
    EXPECT_LT(out.back().y, 0);
}

TEST(StrokeOutline, TechnicalNibStartsWithAHalfCircle) {
    ShapeData dip = Straight(false, false, 50, 100);
    ShapeData tech = Straight(true, false, 50, 100);
    std::vector<DoublePoint> a, b;
    BuildStrokeOutline(dip, dip.points, 200, 20, 10.0, a);
    BuildStrokeOutline(tech, tech.points, 200, 20, 10.0, b);
    EXPECT_DOUBLE_EQ(Measure(a).minX, 0.0);
    // The technical cap is a half circle of radius 5 around the start, so the outline reaches x
    // -5.
    EXPECT_NEAR(Measure(b).minX, -5.0, 0.05);
    // A half circle of radius 5 is about 15.7 pixels of arc, hence more than 10 extra points.
    EXPECT_GT(b.size(), a.size() + 10) << "the cap adds about one point per pixel of arc";
    for (const DoublePoint& p : b) {
        if (p.x < 0) {
            EXPECT_NEAR(std::hypot(p.x, p.y), 5.0, 1e-5) << "cap points lie on the pen circle";
        }
    }
}

TEST(StrokeOutline, FixedReleasePointKeepsItsDistanceFromTheTip) {
    // 60 % of the shape with the release 50: the taper starts at 10 % of L
    // and is 50 % of L long.
    ShapeData shape = Straight(false, true, 50, 60);
    std::vector<DoublePoint> out;
    BuildStrokeOutline(shape, shape.points, 1000, 20, 10.0, out);
    EXPECT_NEAR(Measure(out).maxX, 600.0, 1e-9);
    EXPECT_NEAR(HalfWidthAt(out, 50), 5.0, 1e-9);
    // Halfway along the taper from 100 to 600 is 350, where the half width is half of 5.
    EXPECT_NEAR(HalfWidthAt(out, 350), 2.5, 0.05);

    // 30 %: the release position is lowered to 30, the release point falls
    // before the start and the pen is 30 / 70 as thick.
    ShapeData short30 = Straight(false, true, 50, 30);
    BuildStrokeOutline(short30, short30.points, 1000, 20, 10.0, out);
    EXPECT_DOUBLE_EQ(short30.releasePosition, 30.0) << "the shape itself is changed";
    EXPECT_NEAR(Measure(out).maxX, 300.0, 1e-9);
    // Worked: 5 * 30 / 70 is about 2.143, measured at 0.5 to stay clear of the flat start.
    EXPECT_NEAR(HalfWidthAt(out, 0.5), 5.0 * 30.0 / 70.0, 0.02);
}

TEST(StrokeOutline, LineShorterThanTheShapeDrawsItsFirstPart) {
    ShapeData shape = Straight(false, false, 50, 100);
    shape.points = {{0, 0}, {50, 100}, {100, 0}};  // a roof
    shape.lengthPercent = 50;
    std::vector<DoublePoint> out;
    // L 100, half height 10, thickness 2: the cut at 50 keeps the peak, whose 100 percent maps to
    // v 10.
    BuildStrokeOutline(shape, shape.points, 100, 10, 2.0, out);
    const Extent e = Measure(out);
    EXPECT_NEAR(e.maxX, 50.0 + 1.0, 1.0) << "cut at 50 %, not a scaled copy";
    EXPECT_GT(e.maxAbsY, 9.0) << "the roof's peak at 50 % is reached";
}

TEST(StrokeOutline, NothingForZeroLengthOrTooFewCircles) {
    ShapeData shape = Straight(true, false, 50, 100);
    // out starts non-empty so the check shows the call clears it even when nothing is built.
    std::vector<DoublePoint> out{{1, 1}};
    EXPECT_EQ(BuildStrokeOutline(shape, shape.points, 0, 20, 10.0, out), 0);
    EXPECT_TRUE(out.empty());
    const std::vector<IntPoint> one = {{0, 0}};
    // One point is not a path, and no points neither; both return 0.
    EXPECT_EQ(BuildStrokeOutline(shape, one, 100, 20, 10.0, out), 0);
    const std::vector<IntPoint> none;
    EXPECT_EQ(BuildStrokeOutline(shape, none, 100, 20, 10.0, out), 0);
}

TEST(StrokeOutline, ThickShortLineEndsAtTheLastCircleWithAnOuterTangent) {
    // Half thickness 60 over a 50-pixel taper: the tip circle lies inside the
    // release circle, so the line ends at the release circle.
    ShapeData shape = Straight(false, false, 50, 100);
    std::vector<DoublePoint> out;
    BuildStrokeOutline(shape, shape.points, 100, 20, 120.0, out);
    // The far x is the release circle's centre, 50, and the width there is its full radius, 60.
    EXPECT_NEAR(Measure(out).maxX, 50.0, 1e-9);
    EXPECT_NEAR(Measure(out).maxAbsY, 60.0, 1e-9);
}

TEST(StrokeOutline, CoincidentFirstPointsDoNotPullTheOutlineToTheOrigin) {
    ShapeData shape = Straight(false, false, 50, 100);
    // The first two points coincide; 50 percent of half height 20 is v 10, and with half thickness
    // 2 every outline point should lie at v 8 or above.
    shape.points = {{0, 50}, {0, 50}, {100, 50}};
    std::vector<DoublePoint> out;
    ASSERT_GT(BuildStrokeOutline(shape, shape.points, 100, 20, 4.0, out), 0);
    for (const DoublePoint& p : out) EXPECT_GT(p.y, 7.9) << "every point stays near v = 10";
}

TEST(SampleCurve, SampleCountsAndEnds) {
    struct Case {
        size_t points, samples;
    } cases[] = {{1, 80}, {2, 60}, {3, 53}, {10, 44}, {100, 40}};
    for (const Case& c : cases) {
        std::vector<IntPoint> pts;
        for (size_t i = 0; i < c.points; ++i) pts.push_back({static_cast<int32_t>(i * 10), 5});
        std::vector<DoublePoint> out;
        SampleCurve(pts, out);
        EXPECT_EQ(out.size(), c.samples) << c.points << " points";
        for (const DoublePoint& p : out) EXPECT_NEAR(p.y, 5.0, 1e-9) << "a flat curve stays flat";
        EXPECT_NEAR(out.front().x, 0.0, 1e-9) << "starts at the first point (clamped ends)";
    }
    std::vector<DoublePoint> none;
    SampleCurve({}, none);
    EXPECT_TRUE(none.empty());
    std::vector<IntPoint> ints;
    // The integer overload also returns 60 samples for two points, none below the first point's y
    // of 0.
    SampleCurve({{0, 0}, {100, 99}}, ints);
    ASSERT_EQ(ints.size(), 60u);
    for (const IntPoint& p : ints) EXPECT_GE(p.y, 0);
}

TEST(StrokeOutline, CurveShapeStaysWithinItsControlPoints) {
    ShapeData shape = Straight(true, false, 50, 100);
    shape.curve = true;
    // Control points swing to ±100 percent of half height 20, so the outline should stay within 20
    // plus half thickness 3 of the axis.
    shape.points = {{0, 0}, {30, 100}, {70, -100}, {100, 0}};
    std::vector<DoublePoint> out;
    ASSERT_GT(BuildStrokeOutline(shape, shape.points, 300, 20, 6.0, out), 0);
    const Extent e = Measure(out);
    EXPECT_LE(e.maxAbsY, 20.0 + 3.0 + 1e-9);
    // Above 5 shows the curve actually bends rather than lying flat.
    EXPECT_GT(e.maxAbsY, 5.0);
    // The end may pass 300 by at most the half thickness 3.
    EXPECT_LE(e.maxX, 300.0 + 3.0);
}

TEST(StrokeOutline, IntegerOutputIsTheTruncatedDoubleOutput) {
    ShapeData a = Straight(true, false, 40, 90), b = a;
    a.points = b.points = {{0, 0}, {40, -70}, {100, 20}};
    std::vector<DoublePoint> d;
    std::vector<IntPoint> i;
    // Same inputs into the double and the integer overload; each integer point must equal the
    // double point cast with truncation towards zero, so -0.7 gives 0, not -1.
    BuildStrokeOutline(a, a.points, 257, 33, 7.5, d);
    BuildStrokeOutline(b, b.points, 257, 33, 7.5, i);
    ASSERT_EQ(d.size(), i.size());
    for (size_t k = 0; k < d.size(); ++k) {
        EXPECT_EQ(i[k].x, static_cast<int32_t>(d[k].x));
        EXPECT_EQ(i[k].y, static_cast<int32_t>(d[k].y));
    }
}

// The tip circle's radius half + (x - release) * half / (release - lineEnd)
// comes out slightly below zero for some lengths; with the technical nib a
// negative radius once made the end cap's arc step backwards for ever.
TEST(StrokeOutline, EndsOnEveryInputIncludingNegativeTipRadii) {
    int negativeTips = 0;
    for (int length = 5; length <= 3000; length += 7) {
        for (double thickness : {0.0, 1.0, 12.0, 1000.0}) {
            for (double release : {0.0, 33.0, 50.0, 99.0, 100.0}) {
                for (double lengthPercent : {100.0, 71.3, 0.0}) {
                    for (bool curve : {false, true}) {
                        ShapeData shape = Straight(true, false, release, lengthPercent);
                        shape.curve = curve;
                        shape.points = {{0, 0}, {100, 100}};
                        const double L = length, half = thickness * 0.5;
                        // rel takes the smaller of release and lengthPercent, as the release is
                        // lowered to the drawn share.
                        const double rel = std::min(release, lengthPercent) * L / 100;
                        const double end = lengthPercent * L / 100;
                        // In exact arithmetic this is zero, since (end - rel) / (rel - end) is -1;
                        // multiplying then dividing rounds twice, leaving a value about an ulp
                        // either side; with rel equal to end it is 0 / 0, NaN, which is not
                        // counted.
                        if (half + (end - rel) * half / (rel - end) < 0) ++negativeTips;
                        std::vector<DoublePoint> out;
                        const int32_t n = BuildStrokeOutline(shape, shape.points, length, 500, thickness, out);
                        // 200000 points bounds the outline, so an arc that never ends fails here
                        // instead of hanging.
                        ASSERT_LE(n, 200000) << length << " " << thickness;
                        for (const DoublePoint& p : out) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
                    }
                }
            }
        }
    }
    EXPECT_GT(negativeTips, 0) << "the table must contain tips whose radius comes out negative";
}

TEST(StrokeOutline, ExtremePensEndWithBoundedOutlines) {
    struct Case {
        int32_t length, halfHeight;
        double thickness;
        std::vector<IntPoint> points;
    } cases[] = {
        {10000, 0, 1000, {{0, 0}, {100, 0}}},
        {5, 500, 1000, {{0, 100}, {100, -100}}},
        {32767, 32767, 32767, {{0, 32767}, {50, -32768}, {100, 32767}}},
        {-200, 40, 10, {{0, 0}, {100, 0}}},
        {200, 40, -10, {{0, 0}, {100, 0}}},
        {300, 40, 8, {{100, 0}, {0, 100}, {100, 100}, {0, 0}}},  // zigzag back and forth
        {300, 40, 8, {{0, 0}, {0, 100}, {0, -100}, {100, 0}}},   // vertical tangents
    };
    for (const Case& c : cases) {
        for (bool technical : {false, true}) {
            for (bool curve : {false, true}) {
                ShapeData shape = Straight(technical, false, 50, 100);
                shape.curve = curve;
                std::vector<DoublePoint> out;
                // Lengths, heights and thicknesses at zero, negative or 32767 extremes, with both
                // nibs and both shape kinds; the checks only bound the count at 2^22 points and
                // reject NaN.
                const int32_t n = BuildStrokeOutline(shape, c.points, c.length, c.halfHeight, c.thickness, out);
                EXPECT_LE(n, 1 << 22);
                for (const DoublePoint& p : out) ASSERT_FALSE(std::isnan(p.x) || std::isnan(p.y));
            }
        }
    }
}

}  // namespace
}  // namespace velmark
