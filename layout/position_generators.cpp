/*
 * Turns a few numbers into Line-layout points by stepping a running position. It steps along a
 * segment in float, or round an ellipse corner by corner in double, with optional evenly spaced
 * points between corners. Both return an empty list when a count argument is below 1.
 */
#include "layout/position_generators.h"

#include <cmath>

namespace velmark {

std::vector<IntPoint> LinePositions(int32_t bx, int32_t by, int32_t ex, int32_t ey, int32_t n) {
    std::vector<IntPoint> points;
    if (n < 1) return points;
    float x = static_cast<float>(bx);
    float y = static_cast<float>(by);
    // Example: bx 0, ex 10 and n 3 give a step near 3.333, and the points come out at 0, 3, 7 and
    // 10 after adding 0.5 and truncating.
    const float dx = static_cast<float>(ex - bx) / static_cast<float>(n);
    const float dy = static_cast<float>(ey - by) / static_cast<float>(n);
    points.reserve(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i <= n; ++i) {
        points.push_back(IntPoint{TruncateToInt(static_cast<double>(x) + 0.5),
                                  TruncateToInt(static_cast<double>(y) + 0.5)});
        x = x + dx;
        y = y + dy;
    }
    return points;
}

std::vector<IntPoint> PolygonPositions(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t vertices,
                                       int32_t startDegrees, int32_t division) {
    std::vector<IntPoint> points;
    if (vertices < 1 || division < 1) return points;
    const double step = kTwoPi / vertices;
    // Shifts the angle so that 0 degrees is the top: startDegrees 0 gives -pi/2, which is the
    // point (cx, cy - ry). Because y grows downward, rising angles run clockwise.
    double angle = (startDegrees - 90) * kPi / 180;
    const double limit = angle + kTwoPi;
    bool first = true;
    double px = 0, py = 0;
    while (angle <= limit) {
        const double qx = std::cos(angle) * rx + cx;
        const double qy = std::sin(angle) * ry + cy;
        if (division >= 2 && !first) {
            const double ddx = (qx - px) / division;
            const double ddy = (qy - py) / division;
            double x = px, y = py;
            for (int32_t i = 1; i < division; ++i) {
                x = x + ddx;
                y = y + ddy;
                points.push_back(IntPoint{TruncateToInt(x + 0.5), TruncateToInt(y + 0.5)});
            }
        }
        points.push_back(IntPoint{TruncateToInt(qx), TruncateToInt(qy)});
        px = qx;
        py = qy;
        first = false;
        angle = angle + step;
    }
    return points;
}

}  // namespace velmark
