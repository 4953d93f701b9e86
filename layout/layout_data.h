// Layouts: where the speed lines start and which way the base path runs.
#pragma once

#include "layout/line_data.h"

namespace velmark {

// Line layout (circleMode false): the vertices of a polyline, travelled in
// order, in percent of the image (x 0 = left edge, y 0 = top).
// Circle layout (circleMode true): exactly three entries: centre (x %, y %),
// radii (% of width, % of height), and (begin angle, move angle) in whole
// degrees; the begin angle is measured clockwise from 12 o'clock, the move
// angle is the signed sweep (positive = clockwise).
// What the layout editor lets the user enter: points placed with the mouse or
// typed into its X and Y boxes, and the six boxes of a Circle layout.
inline constexpr EditorRange kLayoutPointRange{-500, 499};
inline constexpr EditorRange kCircleCentreRange{-200, 200};
inline constexpr EditorRange kCircleRadiusRange{5, 200};
inline constexpr EditorRange kCircleBeginRange{-179, 180};
inline constexpr EditorRange kCircleMoveRange{0, 360};

class LayoutData final : public LineData {
public:
    bool circleMode = false;

    LayoutData() { Reset(); }
    LayoutData(const LayoutData&) = default;
    LayoutData& operator=(const LayoutData&) = default;
    ~LayoutData() = default;

    void Draw(PictureCanvas& bitmap, int32_t selectedIndex, const PictureRect& rect) override;
    bool Save(const std::string& name, bool asLatest) override;
    bool Load(const std::string& name) override;
    // Line mode, (0, 0) then (0, 100): down the left edge, top to bottom.
    void Reset() override;
    void CopyTo(LineData& target) const override;
    void CopyTo(LayoutData& target) const;

    // Circle mode with (50, 50), (73, 73), (0, 360): a full clockwise turn
    // from 12 o'clock.
    void SetCircleDefaults();
};

// Reads a CSV position file into `layout` as a Line layout: one point per
// line that holds a comma (x before the first comma, y after it; a field that
// is not entirely a base-10 integer counts as 0). Fewer than 2 points, or a
// file that cannot be opened, leave the layout Reset. Returns true when the
// file's points were taken.
// A field may have leading white space and a sign; white space after the
// digits makes it "not a number" (0), as does a value beyond 32 bits.
// Line endings \n, \r\n and \r; UTF-8, UTF-16 LE/BE by byte-order mark,
// else UTF-8 when the whole file is valid UTF-8, else the locale encoding.
// The file is streamed, never held whole; at most kMaxCsvPoints points are
// taken and the lines after them are ignored.
inline constexpr size_t kMaxCsvPoints = size_t{1} << 20;
bool ReadCsvPositions(const std::string& path, LayoutData& layout);

}  // namespace velmark
