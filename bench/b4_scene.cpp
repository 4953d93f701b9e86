/*
 * Sets up the B4 focus-line scene on a renderer and rebuilds its lines outside Render for timing.
 * CollectB4Lines runs the renderer's line walk with the render seed, builds each stroke outline
 * and maps it into image pixels. BuildB4Outlines repeats only the outline building for the lines
 * already collected. SetUpB4Scene must run first, since it fixes the seed and parameters both
 * read.
 */
#include "bench/b4_scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/ms_random.h"  // RenderSeed

namespace velmark::bench {

namespace {

// The working shape as the renderer prepares it at the start of a render.
ShapeData WorkingShape(const EffectParams& p) {
    ShapeData shape;
    p.shape.CopyTo(shape);
    // These parameters are ints used as flags, and only the value 1 turns the option on.
    shape.fixReleasePoint = p.fixReleasePoint == 1;
    shape.releasePosition = p.releasePosition > 100 ? 100 : p.releasePosition;
    shape.technicalNib = p.nib == 1;
    return shape;
}

}  // namespace

bool SetUpB4Scene(EffectRenderer& renderer) {
    // The final argument 1 overwrites any seed already in the environment, so every run draws the
    // same lines.
    setenv("VELMARK_SEED", "1234", 1);
    if (!renderer.AllocateMask(ImageRect{0, 0, kB4Height, kB4Width}) || renderer.mask.data == nullptr) {
        std::fprintf(stderr, "cannot allocate the %d x %d mask\n", kB4Width, kB4Height);
        return false;
    }
    EffectParams& p = renderer.params;
    p.Reset();
    p.layout.SetCircleDefaults();  // (50, 50), (73, 73), (0, 360)
    p.direction = 0;               // "Right / Inside"
    p.space = 10;
    p.length = 3000;
    p.height = 40;
    p.thickness = 12;
    p.minThickness = 40;
    p.antialias = 1;
    p.nib = 1;                     // "Technical"
    return true;
}

std::vector<SceneLine> CollectB4Lines(EffectRenderer& renderer) {
    // The renderer's own walk places the lines; each is built and mapped
    // into the image as Render does.
    std::vector<SceneLine> lines;
    const EffectParams& p = renderer.params;
    ShapeData shape = WorkingShape(p);
    // Half the line height, truncated: a height of 40 gives 20, and 41 also gives 20.
    const int32_t halfHeight = TruncateToInt(p.height * 0.5);
    const double offsetAcross = p.antialias == 1 ? 0.5 : 0;
    std::vector<DoublePoint> outline;
    renderer.cancel = 0;
    renderer.WalkLines(RenderSeed(), [&](const LinePlacement& line) {
        shape.lengthPercent = line.lengthPercent;
        shape.releasePosition = p.releasePosition > 100 ? 100 : p.releasePosition;
        const int32_t n = BuildStrokeOutline(shape, shape.points, p.length, halfHeight, line.thickness, outline);
        // Outlines of one point or none add no line to the scene.
        if (n <= 1) return;
        // These are signs for the two axes: side 0 flips only across the line (a = 1, b = -1),
        // while other sides flip along it and flip across only when direction is 3.
        const double a = line.side == 0 ? 1 : -1;
        const double b = line.side == 0 ? -1 : (p.direction == 3 ? -1 : 1);
        const double cosT = std::cos(line.theta), sinT = std::sin(line.theta);
        SceneLine scene{line.lengthPercent, line.thickness, {}};
        scene.outline.reserve(static_cast<size_t>(n));
        // Each point is shifted along the line, rotated by theta and moved to (line.x, line.y).
        // With theta 0, shift 5 and no antialiasing, point (2, 3) on side 0 lands at (line.x + 7,
        // line.y - 3).
        for (const DoublePoint& q : outline) {
            const double u = a * q.x + line.shift;
            const double v = b * q.y + offsetAcross;
            scene.outline.push_back(DoublePoint{u * cosT - v * sinT + line.x, u * sinT + v * cosT + line.y});
        }
        lines.push_back(std::move(scene));
    });
    return lines;
}

void PrintCoverage(const char* what, const uint8_t* data, size_t size) {
    size_t zero = 0, full = 0;
    for (size_t i = 0; i < size; ++i) {
        zero += data[i] == 0;
        full += data[i] == 255;
    }
    std::printf("%s: %.1f %% empty, %.1f %% full, %.1f %% partial\n", what, 100.0 * zero / size, 100.0 * full / size,
                100.0 * (size - zero - full) / size);
}

long BuildB4Outlines(const EffectRenderer& renderer, const std::vector<SceneLine>& lines,
                     std::vector<DoublePoint>& scratch) {
    const EffectParams& p = renderer.params;
    ShapeData shape = WorkingShape(p);
    const int32_t halfHeight = TruncateToInt(p.height * 0.5);
    long vertices = 0;
    for (const SceneLine& line : lines) {
        shape.lengthPercent = line.lengthPercent;
        shape.releasePosition = p.releasePosition > 100 ? 100 : p.releasePosition;
        // Sums the vertex count each build returns, reusing one scratch vector for every line.
        vertices += BuildStrokeOutline(shape, shape.points, p.length, halfHeight, line.thickness, scratch);
    }
    return vertices;
}

}  // namespace velmark::bench
