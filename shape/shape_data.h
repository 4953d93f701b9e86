// Shapes: the profile of one speed line.
#pragma once

#include "layout/line_data.h"

namespace velmark {

// Points: x in percent of the line length (0 = base point, 100 = full
// length), y in percent of half the line height, positive towards the +v
// side of the line's frame.
// What the shape editor lets the user make: the first point at x 0, the last
// at x 100, the points between at x 1..99 in order of x, every y in
// -100..100.
inline constexpr EditorRange kShapeXRange{0, 100};
inline constexpr EditorRange kShapeInnerXRange{1, 99};
inline constexpr EditorRange kShapeYRange{-100, 100};

class ShapeData final : public LineData {
public:
    bool curve = false;             // points are control points of a smooth curve (stored)
    // Per-line drawing values, set by the renderer on its working copy.
    bool technicalNib = true;       // round caps and joins
    bool fixReleasePoint = false;   // release point keeps its distance from the tip
    double releasePosition = 50.0;  // percent of the length where the pen lifts
    double lengthPercent = 100.0;   // how much of the shape this line draws

    ShapeData() { Reset(); }
    ShapeData(const ShapeData&) = default;
    ShapeData& operator=(const ShapeData&) = default;
    ~ShapeData() = default;

    void Draw(PictureCanvas& bitmap, int32_t selectedIndex, const PictureRect& rect) override;
    bool Save(const std::string& name, bool asLatest) override;
    bool Load(const std::string& name) override;
    // (0, 0), (100, 0), polyline, technical nib, release 50 %, length 100 %.
    void Reset() override;
    void CopyTo(LineData& target) const override;
    // Copies everything; the two percentages are clamped to 0..100.
    void CopyTo(ShapeData& target) const;
};

}  // namespace velmark
