// Points generated on a segment (single precision) and round a polygon
// (double precision, corners truncated).
#include <gtest/gtest.h>

#include <vector>

#include "layout/position_generators.h"

namespace velmark {
namespace {

using Points = std::vector<IntPoint>;

struct SegmentCase {
    const char* what;
    int32_t bx, by, ex, ey, n;
    Points want;
};

TEST(LinePositions, SpacesPointsEvenlyWithSinglePrecisionSums) {
    const SegmentCase cases[] = {
        {"the default segment", 50, 0, 50, 100, 1, {{50, 0}, {50, 100}}},
        {"thirds round to nearest", 0, 0, 100, 0, 3, {{0, 0}, {33, 0}, {67, 0}, {100, 0}}},
        {"negative halves move toward zero", 0, 0, -5, 0, 2, {{0, 0}, {-2, 0}, {-4, 0}}},
        // Adding 0.5 before truncating toward zero moves negative whole values
        // one step toward zero.
        {"a diagonal", -200, 200, 200, -200, 4, {{-199, 200}, {-99, 100}, {0, 0}, {100, -99}, {200, -199}}},
        // Three sixths summed in single precision land just above -199.5
        // (point 3 becomes -198); in double precision they would land just
        // below it (-199).
        {"single precision sums", -200, 0, -199, 0, 6,
         {{-199, 0}, {-199, 0}, {-199, 0}, {-198, 0}, {-198, 0}, {-198, 0}, {-198, 0}}},
    };
    for (const SegmentCase& c : cases) {
        const Points got = LinePositions(c.bx, c.by, c.ex, c.ey, c.n);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(got.size(), static_cast<size_t>(c.n) + 1) << c.what;
    }
}

TEST(PolygonPositions, DefaultsCloseThe36GonOnATruncatedCorner) {
    const Points got = PolygonPositions(50, 50, 75, 75, 36, 0, 1);
    ASSERT_EQ(got.size(), 37u);
    EXPECT_EQ(got.front(), (IntPoint{50, -25}));
    EXPECT_EQ(got.back(), (IntPoint{49, -25})) << "the closing corner is truncated, not rounded";
    // Clockwise from the top: the next corner lies right of the top one,
    // and the corner a quarter turn on lies at the right edge.
    EXPECT_GT(got[1].x, 50);
    EXPECT_EQ(got[9], (IntPoint{125, 50}));
}

TEST(PolygonPositions, SomeVertexCountsEndOneCornerShort) {
    for (int32_t v : {17, 21}) {
        const Points got = PolygonPositions(50, 50, 75, 75, v, 0, 1);
        EXPECT_EQ(got.size(), static_cast<size_t>(v)) << v << " corners";
    }
    for (int32_t v : {3, 4, 36}) {
        const Points got = PolygonPositions(50, 50, 75, 75, v, 0, 1);
        EXPECT_EQ(got.size(), static_cast<size_t>(v) + 1) << v << " corners";
    }
}

TEST(PolygonPositions, DivisionPutsRoundedPointsOnEachEdge) {
    const Points got = PolygonPositions(50, 50, 50, 50, 4, 0, 2);
    // Four edges with one midpoint each, after the first corner.
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0], (IntPoint{50, 0}));
    EXPECT_EQ(got[1], (IntPoint{75, 25}));
    EXPECT_EQ(got[2], (IntPoint{100, 50}));
    EXPECT_EQ(got[3], (IntPoint{75, 75}));
    EXPECT_EQ(got[5], (IntPoint{25, 75}));
    EXPECT_EQ(got[7], (IntPoint{25, 25}));

    const Points three = PolygonPositions(50, 50, 50, 50, 4, 0, 3);
    ASSERT_EQ(three.size(), 13u);
    EXPECT_EQ(three[1], (IntPoint{67, 17})) << "a third of the way: (66.67, 16.67) rounded";
    EXPECT_EQ(three[2], (IntPoint{83, 33}));
}

TEST(PolygonPositions, StartAngleTurnsTheFirstCorner) {
    // 90 degrees: the walk starts at the right of the ellipse.
    const Points got = PolygonPositions(0, 0, 100, 50, 4, 90, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (IntPoint{100, 0}));
    EXPECT_EQ(got[1].y, 50) << "then down (clockwise on screen)";
}

}  // namespace
}  // namespace velmark
