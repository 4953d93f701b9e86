// The closed outline of one line: pen circles along the shape, joined by
// their outer tangents, with round caps and joins for the technical nib.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "shape/shape_data.h"

namespace velmark {

struct DoublePoint {
    double x = 0, y = 0;
};

// Builds the outline of a line in its own frame: u (x) along the line from
// the base point, v (y) across it.
//  - shape: supplies curve, technicalNib, fixReleasePoint, releasePosition
//    and lengthPercent; its releasePosition is lowered to its lengthPercent
//    when larger (the object is changed).
//  - points: the shape points to lay out (percent).
//  - lengthPx: the full length of the shape in pixels; halfHeight: the
//    pixels of 100 % of y; thickness: the pen thickness in pixels.
// `out` receives side A in order followed by side B reversed: a closed
// polygon. Returns the number of points; 0 (and `out` empty) when nothing
// is drawn. Ends on every input: radii never drop below 0 and every arc
// appends a bounded number of points.
int32_t BuildStrokeOutline(ShapeData& shape, const std::vector<IntPoint>& points, int32_t lengthPx,
                           int32_t halfHeight, double thickness, std::vector<DoublePoint>& out);

// The same with every coordinate truncated toward zero (editor pictures).
int32_t BuildStrokeOutline(ShapeData& shape, const std::vector<IntPoint>& points, int32_t lengthPx,
                           int32_t halfHeight, double thickness, std::vector<IntPoint>& out);

// Samples the uniform cubic B-spline whose control points are `points`
// (indices outside the list clamped to its ends): (n + 1) / (0.025 n)
// samples, never fewer than 40; none for an empty list.
void SampleCurve(const std::vector<IntPoint>& points, std::vector<DoublePoint>& out);
// The same with each coordinate truncated toward zero.
void SampleCurve(const std::vector<IntPoint>& points, std::vector<IntPoint>& out);

}  // namespace velmark
