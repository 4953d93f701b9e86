/*
 * Gives ShapeData its defaults, its copying and its entry-file storage through the shared
 * point-entry reader and writer. The format also accepts two older header texts. The curve flag
 * travels as the mode byte: 1 or 0 on save, and any nonzero byte counts as true on load.
 */
#include "shape/shape_data.h"

#include "layout/point_file.h"
#include "store/data_store.h"

namespace velmark {

namespace {
const PointFileFormat& ShapeFormat() {
    static const PointFileFormat format{kShapeKind, "zelshape", {".zelshape", ".zelruler"}};
    return format;
}

// Example: 150 becomes 100, and -5 becomes 0.
double ClampPercent(double v) { return v < 0.0 ? 0.0 : (v > 100.0 ? 100.0 : v); }
}  // namespace

void ShapeData::Reset() {
    name = kLatestName;
    points = {IntPoint{0, 0}, IntPoint{100, 0}};
    curve = false;
    technicalNib = true;
    fixReleasePoint = false;
    releasePosition = 50.0;
    lengthPercent = 100.0;
}

void ShapeData::CopyTo(LineData& target) const {
    if (auto* shape = dynamic_cast<ShapeData*>(&target)) CopyTo(*shape);
}

void ShapeData::CopyTo(ShapeData& target) const {
    target.name = name;
    target.curve = curve;
    target.technicalNib = technicalNib;
    target.fixReleasePoint = fixReleasePoint;
    target.releasePosition = ClampPercent(releasePosition);
    target.lengthPercent = ClampPercent(lengthPercent);
    // There is no early return on self-copy, so copying onto itself still clamps the two
    // percentages in place; only the points assignment is skipped.
    if (&target != this) target.points = points;
}

bool ShapeData::Save(const std::string& entryName, bool asLatest) {
    return SavePointEntry(ShapeFormat(), entryName, asLatest, curve ? 1 : 0, points);
}

bool ShapeData::Load(const std::string& entryName) {
    const std::string requested = entryName;
    uint8_t mode = 0;
    if (!LoadPointEntry(*this, ShapeFormat(), requested, &mode)) return false;
    // Only the curve flag and the points come from the file; the per-line
    // values keep what they held (a missing "latest" has reset everything).
    curve = mode != 0;
    return true;
}

}  // namespace velmark
