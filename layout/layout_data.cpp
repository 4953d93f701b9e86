/*
 * Gives LayoutData its defaults, its copying and its entry-file storage. Save and Load pass the
 * file work to the shared point-entry writer and reader, with a format built once on first use.
 * circleMode travels as the mode byte: it is written as 1 or 0, and any nonzero byte read back
 * turns it on.
 */
#include "layout/layout_data.h"

#include "layout/point_file.h"
#include "store/data_store.h"

namespace velmark {

namespace {
const PointFileFormat& LayoutFormat() {
    static const PointFileFormat format{kLayoutKind, "zellayout", {".zellayout"}};
    return format;
}
}  // namespace

void LayoutData::Reset() {
    name = kLatestName;
    circleMode = false;
    points = {IntPoint{0, 0}, IntPoint{0, 100}};
}

void LayoutData::SetCircleDefaults() {
    circleMode = true;
    points = {IntPoint{50, 50}, IntPoint{73, 73}, IntPoint{0, 360}};
}

void LayoutData::CopyTo(LineData& target) const {
    // Only a LayoutData target is filled; any other LineData is left as it was.
    if (auto* layout = dynamic_cast<LayoutData*>(&target)) CopyTo(*layout);
}

void LayoutData::CopyTo(LayoutData& target) const {
    if (&target == this) return;
    target.name = name;
    target.circleMode = circleMode;
    target.points = points;
}

bool LayoutData::Save(const std::string& entryName, bool asLatest) {
    return SavePointEntry(LayoutFormat(), entryName, asLatest, circleMode ? 1 : 0, points);
}

bool LayoutData::Load(const std::string& entryName) {
    // entryName may be this->name, which the load replaces: keep a copy.
    const std::string requested = entryName;
    uint8_t mode = 0;  // stays 0 when a missing "latest" resets
    if (!LoadPointEntry(*this, LayoutFormat(), requested, &mode)) return false;
    circleMode = mode != 0;
    return true;
}

}  // namespace velmark
