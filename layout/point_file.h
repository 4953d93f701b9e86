// The entry files of layouts and shapes: a magic, a version, one mode byte,
// a point count and the points. Both kinds share the reader, the writer and
// the fallbacks of a failed load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/line_data.h"

namespace velmark {

struct PointFileFormat {
    int kind;                          // DataKind
    std::string magic;                 // "zellayout" or "zelshape"
    std::vector<std::string> olderExtensions;  // accepted older header texts
};

// Versions above this are refused.
inline constexpr uint16_t kHighestReadableVersion = 3000;
inline constexpr uint16_t kWrittenVersion = 2000;

// Low 16 bits of a stored 32-bit value, sign-extended: how the preset
// file's 4-byte scalars are read (stored presets rely on this rule).
inline int32_t Low16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Loads entry `name` into `data` and returns the stored mode byte in *mode.
// Missing "latest": data.Reset(), true. Failure: the message goes through
// ShowLoadError, then data falls back to "latest" (or Reset when "latest"
// itself failed) and the result is false. An existing file that cannot be
// opened: false, nothing shown, data unchanged.
bool LoadPointEntry(LineData& data, const PointFileFormat& format, const std::string& name,
                    uint8_t* mode);

// Writes entry `name` (through PrepareSavePath) as the current format.
bool SavePointEntry(const PointFileFormat& format, const std::string& name, bool asLatest,
                    uint8_t mode, const std::vector<IntPoint>& points);

}  // namespace velmark
