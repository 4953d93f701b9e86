// Point lists in whole percent with an entry name: the common base of
// layouts (where lines start) and shapes (the profile of one line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/picture_canvas.h"

namespace velmark {

// A range of whole numbers an editor lets the user enter, both ends included.
struct EditorRange {
    int32_t minimum;
    int32_t maximum;
    bool Holds(int64_t v) const { return v >= minimum && v <= maximum; }
};

class LineData {
public:
    // Ordered points; order is significant and duplicates are allowed.
    std::vector<IntPoint> points;
    // The entry name: "latest" after construction and Reset, the loaded name
    // after a successful Load; Save leaves it unchanged.
    std::string name = "latest";

    // Paints the editor picture of the data into `bitmap`. `rect` is the
    // area that the percentages map onto; selectedIndex -1 draws no handles.
    virtual void Draw(PictureCanvas& bitmap, int32_t selectedIndex, const PictureRect& rect) = 0;
    // Writes the entry file; false when refused or not written.
    virtual bool Save(const std::string& name, bool asLatest) = 0;
    // Reads the entry file; on false a message has been shown and the data
    // refilled by the fallback, unless the file existed but could not be
    // opened (then nothing changed).
    virtual bool Load(const std::string& name) = 0;
    // The kind's defaults, name "latest".
    virtual void Reset() = 0;
    // Makes `target` an exact copy; target must be of the same concrete
    // type (anything else is left untouched).
    virtual void CopyTo(LineData& target) const = 0;

protected:
    LineData() = default;
    LineData(const LineData&) = default;
    LineData& operator=(const LineData&) = default;
    // Owners hold and destroy the concrete types, never through the base.
    ~LineData() = default;
};

}  // namespace velmark
