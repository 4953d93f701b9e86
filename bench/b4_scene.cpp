#include "bench/b4_scene.h"

#include <cmath>
#include <cstdlib>

#include "engine/ms_random.h"

namespace velmark::bench {

namespace {

constexpr double kHalfPi = 1.57079632675;
constexpr double kRandMax = 32767.0;

// The working shape as the renderer prepares it at the start of a render.
ShapeData WorkingShape(const EffectParams& p) {
    ShapeData shape;
    p.shape.CopyTo(shape);
    shape.fixReleasePoint = p.fixReleasePoint == 1;
    shape.releasePosition = p.releasePosition > 100 ? 100 : p.releasePosition;
    shape.technicalNib = p.nib == 1;
    return shape;
}

}  // namespace

bool SetUpB4Scene(EffectRenderer& renderer) {
    setenv("VELMARK_SEED", "1234", 1);
    if (!renderer.AllocateMask(VRect{0, 0, kB4Height, kB4Width}) || renderer.mask.data == nullptr) return false;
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

std::vector<SceneLine> CollectB4Lines(const EffectRenderer& renderer) {
    std::vector<SceneLine> lines;
    const EffectParams& p = renderer.params;
    if (p.wavering != 0 || p.sticking != 0 || p.createFromMask != 0 || p.direction != 0 ||
        p.drawAngle != DrawAngleAlongPath || p.space <= 0 || p.length <= 0)
        return lines;

    const std::vector<PathSegment> path = renderer.BuildBasePath();
    if (path.empty()) return lines;
    MsRandom rng(RenderSeed());
    ShapeData shape = WorkingShape(p);
    const double total = path.back().endDistance;
    const double minLen = p.minLength / 100.0;
    const double minThick = p.minThickness / 100.0;
    const int32_t halfHeight = TruncateToInt(p.height * 0.5);
    const double offsetAcross = p.antialias == 1 ? 0.5 : 0;
    double thick = p.thickness;
    size_t k = 0;
    std::vector<DoublePoint> outline;
    for (double pos = 0; pos <= total; pos += p.space) {
        // The segment whose [start, end) holds pos; at the path's end the
        // last segment of non-zero length.
        if (pos < total) {
            while (k + 1 < path.size() && pos >= path[k].endDistance) ++k;
        } else {
            k = path.size() - 1;
            while (k > 0 && path[k].length == 0) --k;
        }
        const PathSegment& s = path[k];
        const double start = k == 0 ? 0.0 : path[k - 1].endDistance;
        const double D = (pos - start) / (s.endDistance - start);
        const double x = D * s.x1 + (1 - D) * s.x0;
        const double y = (1 - D) * s.y0 + D * s.y1;
        const double theta = s.angle + kHalfPi;
        const double rl = rng.Next() / kRandMax;
        const double rt = rng.Next() / kRandMax;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(theta)) continue;

        const double maxLen = p.length;
        double lengthPercent = (minLen + (1 - minLen) * rl) * (maxLen * 100 / maxLen);
        if (!(lengthPercent > 0)) lengthPercent = 0;
        if (lengthPercent > 100) lengthPercent = 100;
        shape.lengthPercent = lengthPercent;
        shape.releasePosition = p.releasePosition > 100 ? 100 : p.releasePosition;
        if (minThick < 1) thick = (minThick + (1 - minThick) * rt) * p.thickness;
        const int32_t n = BuildStrokeOutline(shape, shape.points, p.length, halfHeight, thick, outline);
        if (n <= 1) continue;
        const double cosT = std::cos(theta), sinT = std::sin(theta);
        SceneLine line{lengthPercent, thick, {}};
        line.outline.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            // The renderer's mapping for the first side: u = 1 * x + shift,
            // v = -1 * y + offset (no sticking, so shift is 0).
            const double u = 1.0 * outline[i].x + 0.0;
            const double v = -1.0 * outline[i].y + offsetAcross;
            line.outline.push_back(DoublePoint{u * cosT - v * sinT + x, u * sinT + v * cosT + y});
        }
        lines.push_back(std::move(line));
    }
    return lines;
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
        vertices += BuildStrokeOutline(shape, shape.points, p.length, halfHeight, line.thickness, scratch);
    }
    return vertices;
}

}  // namespace velmark::bench
