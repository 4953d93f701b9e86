// The line walk and the render: placement along the path, random draws,
// directions, "Create from mask", progress and cancel, and termination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/effect_renderer.h"
#include "engine/ms_random.h"

namespace velmark {
namespace {

// Pi to ten decimals; it differs from the true value by about 9e-11, far inside the 1e-9
// tolerances the angle checks below use.
constexpr double kPi = 3.1415926535;

// ImageRect takes top, left, bottom, right, so height comes before width. EXPECT_TRUE rather than
// ASSERT_TRUE because gtest's fatal assertions only work in functions returning void; a failed
// allocation is reported and the renderer is still returned.
std::unique_ptr<EffectRenderer> MakeRenderer(int width, int height) {
    auto r = std::make_unique<EffectRenderer>();
    EXPECT_TRUE(r->AllocateMask(ImageRect{0, 0, height, width}));
    return r;
}

// Clears cancel first so that a flag left set by an earlier cancelled render or sink does not cut
// this walk short; the placements come back in the order the walk reports them.
std::vector<LinePlacement> Placements(EffectRenderer& r, uint32_t seed) {
    std::vector<LinePlacement> out;
    r.cancel = 0;
    r.WalkLines(seed, [&](const LinePlacement& p) { out.push_back(p); });
    return out;
}

// Reads the mask row-major with a row stride equal to width, one byte per pixel, 0 for uncovered
// and 255 for full.
int Coverage(const EffectRenderer& r, int x, int y) { return r.maskBuffer[y * r.width + x]; }

TEST(MsRandom, ReproducesTheClassicSequence) {
    // Every draw must fit in 15 bits, 0 to 32767; the walk checks below divide draws by 32767.0 to
    // map them onto 0..1.
    MsRandom rng(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(rng.Next(), e);
    MsRandom other(1);
    for (int i = 0; i < 100000; ++i) ASSERT_LE(other.Next(), 32767);
}

TEST(RenderSeed, ComesFromTheEnvironmentWhenSet) {
    ::setenv("VELMARK_SEED", "4242", 1);
    EXPECT_EQ(RenderSeed(), 4242u);
    ::unsetenv("VELMARK_SEED");
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    // With the variable unset the seed comes from the clock; the unsigned difference wraps to a
    // huge number if the seed is earlier than now, so this passes only for a seed from now to two
    // seconds later.
    EXPECT_LE(RenderSeed() - now, 2u);
}

TEST(Render, DefaultLinesRunFromTheLeftEdgeIntoTheImage) {
    auto r = MakeRenderer(400, 300);
    r->Render(7);
    int rowsTouchingTheEdge = 0;
    for (int y = 0; y < 300; ++y) {
        rowsTouchingTheEdge += Coverage(*r, 0, y) == 255;
        // Columns from 205 on must stay empty; the 5 pixels past the default length of 200 leave
        // room for the lines' width and edge pixels.
        for (int x = 205; x < 400; ++x) ASSERT_EQ(Coverage(*r, x, y), 0) << "no line is longer than 200";
    }
    // More than 250 of the 300 rows are fully covered at column 0, so the lines start on the edge
    // rather than near it.
    EXPECT_GT(rowsTouchingTheEdge, 250);
    for (const LinePlacement& p : Placements(*r, 7)) {
        EXPECT_EQ(p.side, 1) << "\"Left / Outside\" draws only the second side";
        EXPECT_NEAR(p.theta, kPi, 1e-9) << "along the path, a quarter turn from travelling down";
        EXPECT_DOUBLE_EQ(p.x, 0.0);
    }
}

TEST(WalkLines, PositionsStepBySpaceAndEndAtTheEndOfThePath) {
    auto r = MakeRenderer(400, 300);
    // With both minimum percents at 100 the random factors collapse to 1: each line keeps its full
    // length and the default thickness of 10, as checked below.
    r->params.minLength = 100;
    r->params.minThickness = 100;
    const std::vector<LinePlacement> lines = Placements(*r, 3);
    ASSERT_EQ(lines.size(), 31u);  // 0, 10, ..., 300 along a 300-pixel path
    for (size_t i = 0; i < lines.size(); ++i) {
        // Default spacing 10 with no wavering puts line i exactly at 10 i along the path, here
        // down the left edge.
        EXPECT_DOUBLE_EQ(lines[i].y, 10.0 * i);
        EXPECT_DOUBLE_EQ(lines[i].lengthPercent, 100.0);
        EXPECT_DOUBLE_EQ(lines[i].thickness, 10.0);
        EXPECT_DOUBLE_EQ(lines[i].shift, 0.0);
    }
    EXPECT_DOUBLE_EQ(lines.back().y, 300.0) << "a position at the very end uses the end point";
}

TEST(WalkLines, RandomDrawsFollowTheWalkInOrder) {
    // Wavering 4 moves each position by up to twice the spacing; a position
    // moved off the path draws nothing more. Sticking draws a sign and a size.
    auto r = MakeRenderer(200, 100);
    r->params.wavering = 4;
    r->params.sticking = 12;
    r->params.minLength = 50;
    r->params.minThickness = 20;
    const uint32_t seed = 99;
    const std::vector<LinePlacement> lines = Placements(*r, seed);

    // The walk is replayed here with a generator on the same seed; any change to the number or
    // order of draws per position breaks this check.
    MsRandom rng(seed);
    size_t k = 0;
    int skipped = 0;
    // The path is 100 long (the mask's height) with spacing 10, so 11 positions, 0 to 100, are
    // tried.
    for (double pos = 0; pos <= 100; pos += 10) {
        // Wavering offset: (2 d / 32767 - 1) lies in -1..1 and 4 * 50 * 10 / 100 = 20, so each
        // position moves by up to 20 pixels; a draw of 32767 moves position 30 to 50.
        const double t = (2 * rng.Next() / 32767.0 - 1) * (4 * 50 * 10) / 100 + pos;
        // A position off the path uses only its wavering draw, so the next position's wavering
        // draw comes straight after it.
        if (t < 0 || t > 100) {
            ++skipped;
            continue;
        }
        // The parity of r1 picks the sign (even pushes by -12, odd by +12) and the next draw
        // scales it, so shift lies in -12..12.
        const int r1 = rng.Next();
        const double shift = (rng.Next() / 32767.0) * ((r1 % 2 == 0) ? -12 : 12);
        // Length and thickness take one draw each: with minimum 50 the length is 50..100 percent,
        // and with minimum 20 the thickness is 20..100 percent of 10, that is 2..10.
        const double rl = rng.Next() / 32767.0, rt = rng.Next() / 32767.0;
        ASSERT_LT(k, lines.size());
        EXPECT_NEAR(lines[k].y, t, 1e-9);
        EXPECT_DOUBLE_EQ(lines[k].shift, shift);
        EXPECT_DOUBLE_EQ(lines[k].lengthPercent, (0.5 + 0.5 * rl) * 100);
        EXPECT_DOUBLE_EQ(lines[k].thickness, (0.2 + 0.8 * rt) * 10);
        ++k;
    }
    // Every placement the walk made is matched by one replayed position, with none left over.
    EXPECT_EQ(k, lines.size());
    EXPECT_GT(skipped, 0) << "the seed must move some position off the path";
}

TEST(WalkLines, DirectionsChooseTheSides) {
    struct Case {
        uint8_t direction;
        std::vector<int> sides;
    } cases[] = {{0, {0}}, {1, {1}}, {2, {0, 1}}, {3, {0, 1}}, {7, {0, 1}}};
    // Direction 0 draws only side 0 and 1 only side 1; 2 and the values past it (3 and 7 here)
    // alternate 0, 1 starting with the first position.
    for (const Case& c : cases) {
        auto r = MakeRenderer(50, 50);
        r->params.direction = c.direction;
        const std::vector<LinePlacement> lines = Placements(*r, 1);
        ASSERT_FALSE(lines.empty());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].side, c.sides[i % c.sides.size()]) << int(c.direction);
        }
    }
}

TEST(WalkLines, FixedAngleIsTheAnglePlusAQuarterTurn) {
    auto r = MakeRenderer(50, 50);
    r->params.drawAngle = 30;
    // drawAngle is in degrees; 30 plus the quarter turn is 120 degrees, about 2.094 radians, for
    // every line.
    for (const LinePlacement& p : Placements(*r, 1)) EXPECT_NEAR(p.theta, 120 * kPi / 180, 1e-9);
}

TEST(WalkLines, ClockwiseCircleLinesPointAtTheCentre) {
    auto r = MakeRenderer(300, 200);
    r->params.layout.SetCircleDefaults();
    // The check below measures angles towards (150, 100), the centre of this 300 by 200 mask.
    r->params.layout.points[1] = {30, 30};
    r->params.direction = 0;
    const std::vector<LinePlacement> lines = Placements(*r, 1);
    ASSERT_GT(lines.size(), 30u);
    for (const LinePlacement& p : lines) {
        const double toCentre = std::atan2(100 - p.y, 150 - p.x);
        // remainder wraps the difference into -pi..pi, so a theta near pi and a target near -pi
        // count as close.
        const double diff = std::remainder(p.theta - toCentre, 2 * kPi);
        EXPECT_LT(std::fabs(diff), 0.02) << p.x << "," << p.y;
    }
}

// Fraction of covered pixels farther than `radius` from the centre, over an
// ellipse of radii (rx, ry).
double OutsideShare(const EffectRenderer& r, double cx, double cy, double rx, double ry) {
    long inside = 0, outside = 0;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            if (Coverage(r, x, y) == 0) continue;
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            (dx * dx + dy * dy > 1 ? outside : inside)++;
        }
    }
    // -1 means no pixel is covered, so callers can tell an empty render from a share of 0.
    return inside + outside == 0 ? -1 : static_cast<double>(outside) / (inside + outside);
}

TEST(Render, InsideAndOutsideOnAClockwiseCircle) {
    for (uint8_t direction : {0, 1}) {
        auto r = MakeRenderer(300, 300);
        r->params.layout.SetCircleDefaults();
        r->params.layout.points[1] = {30, 30};  // radius 90
        r->params.direction = direction;
        r->params.length = 60;
        r->params.thickness = 4;
        r->Render(5);
        // The measuring circle is 3 pixels wider than the radius, room for half the thickness of 4
        // plus an edge pixel.
        const double outside = OutsideShare(*r, 150, 150, 93, 93);
        ASSERT_GE(outside, 0) << "lines were drawn";
        if (direction == 0) {
            EXPECT_LT(outside, 0.01) << "\"Right / Inside\" points at the centre";
        } else {
            EXPECT_GT(outside, 0.85) << "\"Left / Outside\" points away from it";
        }
    }
}

TEST(Render, AnticlockwiseCircleIsTheMirrorOfTheClockwiseOne) {
    const auto render = [](int move) {
        auto r = MakeRenderer(240, 240);
        r->params.layout.SetCircleDefaults();
        r->params.layout.points[1] = {30, 30};
        // The two renders differ only in the sign of points[2]'s second coordinate.
        r->params.layout.points[2] = {0, move};
        r->params.direction = 0;
        // Minimum percents of 100 remove the random length and thickness, so both renders draw the
        // same lines apart from their sweep.
        r->params.minLength = 100;
        r->params.minThickness = 100;
        r->params.length = 50;
        r->params.thickness = 6;
        r->Render(11);
        return r;
    };
    auto clockwise = render(270);
    auto anticlockwise = render(-270);
    long covered = 0, same = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            const int a = Coverage(*clockwise, x, y);
            // Each pixel is compared with its mirror across the vertical centre line, column 239 -
            // x.
            const int b = Coverage(*anticlockwise, 239 - x, y);
            if (a == 0 && b == 0) continue;
            ++covered;
            same += a == b;
        }
    }
    ASSERT_GT(covered, 2000);
    // The threshold leaves 3 percent of covered pixels free to differ, such as rounded line edges.
    EXPECT_GT(static_cast<double>(same) / covered, 0.97);
}

TEST(MaskReach, WalksToTheEndOfTheSelection) {
    auto r = MakeRenderer(100, 100);
    // The selection is a vertical band over columns 30 to 59 at value 200, in every row.
    std::vector<uint8_t> band(100 * 100, 0);
    for (int y = 0; y < 100; ++y) {
        for (int x = 30; x < 60; ++x) band[y * 100 + x] = 200;
    }
    struct Case {
        const char* what;
        bool selection;
        // angle is in radians, 0 running towards +x and pi towards -x; reach is the expected
        // length from (x, y).
        double x, y, angle, maxLen, reach;
    } cases[] = {
        {"no selection: to the border", false, 50, 50, 0, 200, 50},
        {"no selection, longer than allowed", false, 50, 50, 0, 20, 20},
        {"no selection: outside leading out", false, -5, 50, kPi, 200, 0},
        {"no selection: outside leading in", false, -5, 50, 0, 200, 0},
        {"through unselected pixels to the band's end", true, 10, 50, 0, 200, 50},
        {"starting in the band", true, 40, 50, 0, 200, 20},
        {"away from the band", true, 10, 50, kPi, 200, 0},
        {"from outside into the band", true, -20, 50, 0, 200, 80},
        {"negative length", true, 40, 50, 0, -1, 0},
    };
    for (const Case& c : cases) {
        // A null selectionMask means no selection, so only the image border and maxLen bound the
        // reach. Worked: from (10, 50) at angle 0 the walk crosses unselected columns 10..29, then
        // the band, and stops at 60, a reach of 50.
        r->selectionMask = c.selection ? band.data() : nullptr;
        r->selectionRowBytes = 100;
        EXPECT_NEAR(r->MaskReach(c.x, c.y, c.angle, c.maxLen), c.reach, 1e-9) << c.what;
    }
}

TEST(Render, CreateFromMaskStopsLinesAtTheSelectionsEdge) {
    auto r = MakeRenderer(200, 100);
    std::vector<uint8_t> selection(200 * 100, 0);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 80; ++x) selection[y * 200 + x] = 255;
    }
    r->selectionMask = selection.data();
    r->selectionRowBytes = 200;
    r->params.createFromMask = 1;
    r->Render(2);
    long inside = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Columns 0 to 79 are selected; columns 80 and 81 may take spill from the lines'
            // edges, anything from 82 on must stay empty.
            if (x >= 82) {
                ASSERT_EQ(Coverage(*r, x, y), 0) << x << "," << y;
            }
            inside += Coverage(*r, x, y) != 0;
        }
    }
    EXPECT_GT(inside, 1000);
}

TEST(Render, CreateFromMaskWithoutSelectionCutsAtTheBorder) {
    auto r = MakeRenderer(100, 100);  // default lines are 200 long
    r->params.createFromMask = 1;
    // Minimum 100 keeps the random factor at 1, so lengthPercent shows only the cut: from x 0 the
    // border is 100 away, half of the default 200, hence 50.
    r->params.minLength = 100;
    const std::vector<LinePlacement> lines = Placements(*r, 4);
    // 100 rows at spacing 10 give 11 positions.
    ASSERT_EQ(lines.size(), 11u);
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_DOUBLE_EQ(lines[i].lengthPercent, 50.0);
    // The last base point (0, 100) rounds to the row below the image: it
    // starts outside and reaches nothing.
    EXPECT_DOUBLE_EQ(lines.back().lengthPercent, 0.0);
}

// Counts progress posts and cancels at a chosen one, as the dialog does.
class CancellingSink : public RenderProgressSink {
public:
    // cancelAt_ counts posts from 1; cancel is set during that post, so the render sees it on its
    // check right after.
    CancellingSink(EffectRenderer& r, int cancelAt) : renderer_(r), cancelAt_(cancelAt) {}
    void PostRenderProgress(int perMille) override {
        values.push_back(perMille);
        if (static_cast<int>(values.size()) == cancelAt_) renderer_.cancel = 1;
    }
    std::vector<int> values;

private:
    EffectRenderer& renderer_;
    int cancelAt_;
};

TEST(Render, CancelStopsBeforeTheNextPosition) {
    // Height 300 makes the path 300 long; progress is per mille, so position 10 reports 10 * 1000
    // / 300 = 33 after integer division.
    auto r = MakeRenderer(100, 300);
    CancellingSink sink(*r, 5);
    r->progressTarget = &sink;
    const std::vector<LinePlacement> lines = Placements(*r, 1);
    // Each position posts before drawing; the fifth post (position 40) sets cancel, so only the
    // four lines at 0..30 are drawn.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(sink.values.size(), 5u);
    EXPECT_EQ(sink.values[0], 0);
    EXPECT_EQ(sink.values[1], 10 * 1000 / 300);
    r->progressTarget = nullptr;
}

TEST(Render, CancelFromAnotherThreadEndsTheRender) {
    auto r = MakeRenderer(600, 600);
    r->params.layout.SetCircleDefaults();
    r->params.space = 1;
    r->params.length = 300;
    // The counters are atomic because the render posts from the worker thread while this thread
    // reads them.
    struct Sink : RenderProgressSink {
        std::atomic<int> posts{0};
        std::atomic<int> afterCancel{0};
        std::atomic<bool> cancelled{false};
        void PostRenderProgress(int) override {
            ++posts;
            if (cancelled) ++afterCancel;
        }
    } sink;
    r->progressTarget = &sink;
    std::thread worker([&] { r->Render(1); });
    while (sink.posts < 20) std::this_thread::yield();
    // The flag first: every post counted below comes after the cancel, and
    // the render checks the flag right after each post.
    r->cancel = 1;
    sink.cancelled = true;
    worker.join();
    EXPECT_LE(sink.afterCancel.load(), 1) << "at most one more position after the cancel";
    r->progressTarget = nullptr;
}

// The lambda given to hostProgress captures nothing, so what it records lives in this global,
// reset before each render.
struct HostCalls {
    std::vector<std::pair<int, int>> progress;
    int stopAt = -1;
} g_host;

// Without a dialog the render reports to the host's progress function, once
// per position, and stops when it answers true.
TEST(Render, ReportsToTheHostAndStopsWhenItSays) {
    auto r = MakeRenderer(100, 300);
    r->renderThreads = 1;  // the walk's own reports only
    // The host gets (done, total) for each position, and a true answer stops the render.
    r->hostProgress = [](int32_t d, int32_t t) {
        g_host.progress.push_back({d, t});
        return static_cast<int>(g_host.progress.size()) == g_host.stopAt;
    };
    g_host = HostCalls{};
    r->Render(1);
    // 31 positions at spacing 10 along the 300-long path, total always 300.
    EXPECT_EQ(g_host.progress.size(), 31u) << "every position, the first with done 0";
    EXPECT_EQ(g_host.progress.front(), (std::pair<int, int>{0, 300}));
    EXPECT_EQ(g_host.progress.back(), (std::pair<int, int>{300, 300}));

    g_host = HostCalls{};
    // The third answer is true: the render stops before drawing that position, leaving only the
    // lines at 0 and 10.
    g_host.stopAt = 3;
    EXPECT_EQ(Placements(*r, 1).size(), 2u);
    r->hostProgress = nullptr;
}

// On fill threads the walk may run ahead and wait for them; while it waits
// the host is asked again, at the last position reported, every few
// milliseconds, so that its abort still stops the render promptly.
TEST(Render, TheHostIsAskedAgainWhileTheFillThreadsCatchUp) {
    // A scene whose fills take far longer than the walk (the host's first
    // repeated question ends it early).
    auto r = MakeRenderer(3000, 3000);
    r->params.layout.SetCircleDefaults();
    r->params.direction = 0;
    r->params.space = 1;
    r->params.length = 3000;
    r->params.thickness = 60;
    r->params.antialias = 1;
    r->renderThreads = 2;
    // Static because the captureless lambda cannot reach locals; reset below since statics keep
    // their values across runs.
    static std::pair<int, int> last{-1, -1};
    static int asks = 0, repeats = 0;
    last = {-1, -1};
    asks = repeats = 0;
    r->hostProgress = [](int32_t d, int32_t t) {
        ++asks;
        // A repeat is the same (done, total) twice in a row, which is what the walk's repeated
        // question while it waits produces.
        const bool repeat = last == std::pair<int, int>{d, t};
        repeats += repeat ? 1 : 0;
        last = {d, t};
        return repeat;  // the host stops the render once it is asked again
    };
    r->Render(3);
    EXPECT_GT(repeats, 0) << asks << " asks";
    EXPECT_EQ(r->cancel.load(), 1) << "the host's answer cancels the render";
    r->hostProgress = nullptr;
}

TEST(Render, ClearsTheMaskFirstAndDrawsNothingWithoutAPath) {
    auto r = MakeRenderer(40, 30);
    // Pre-filling with 77 lets the checks catch a render that skips clearing; a single point gives
    // no path at all.
    std::memset(r->maskBuffer.get(), 77, r->maskSize);
    r->params.layout.points = {{50, 50}};
    r->Render(1);
    for (int i = 0; i < r->maskSize; ++i) ASSERT_EQ(r->maskBuffer[i], 0);
    r->params.layout.points = {{20, 20}, {20, 20}};  // a path of zero length
    r->Render(1);
    for (int i = 0; i < r->maskSize; ++i) ASSERT_EQ(r->maskBuffer[i], 0);
}

TEST(WalkLines, SpaceOfZeroOrLessStepsByOne) {
    for (int32_t space : {0, -5}) {
        auto r = MakeRenderer(10, 50);
        r->params.space = space;
        // Spacing of 0 or below steps by 1, so a 50-long path gives positions 0..50, 51 in all.
        EXPECT_EQ(Placements(*r, 1).size(), 51u) << space;
    }
}

TEST(Render, ExtremeParametersEndAndStayInsideTheMask) {
    struct Case {
        const char* what;
        std::function<void(EffectParams&)> set;
    } cases[] = {
        {"height and thickness 0", [](EffectParams& p) { p.height = 0; p.thickness = 0; }},
        {"height and thickness 1000", [](EffectParams& p) { p.height = 1000; p.thickness = 1000; p.nib = 1; }},
        {"length 5", [](EffectParams& p) { p.length = 5; p.antialias = 1; }},
        {"length 0", [](EffectParams& p) { p.length = 0; p.createFromMask = 1; }},
        {"negative sizes", [](EffectParams& p) { p.length = -300; p.thickness = -4; p.height = -9; }},
        {"layout far outside", [](EffectParams& p) { p.layout.points = {{-30000, -30000}, {30000, -29000}}; p.space = 50; }},
        {"huge ellipse, many turns", [](EffectParams& p) {
             p.layout.SetCircleDefaults();
             p.layout.points[1] = {3000, 3000};
             p.layout.points[2] = {0, 32767};
             p.space = 500;
         }},
        {"bytes beyond their ranges", [](EffectParams& p) {
             // Values past the ranges used elsewhere: direction 200, nib 7, and byte percentages
             // of 255.
             p.direction = 200; p.wavering = 255; p.minLength = 255; p.minThickness = 255;
             p.releasePosition = 255; p.locationRelationship = 9; p.nib = 7;
         }},
    };
    // Each case only has to return; on a 32 by 24 mask most of these lines land far outside it.
    for (const Case& c : cases) {
        auto r = MakeRenderer(32, 24);
        c.set(r->params);
        r->Render(3);
        SUCCEED() << c.what;
    }
}

}  // namespace
}  // namespace velmark
