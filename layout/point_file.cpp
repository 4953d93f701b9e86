#include "layout/point_file.h"

#include <cstring>

#include "base/translate.h"
#include "store/data_store.h"
#include "store/entry_file.h"

namespace velmark {

namespace {

enum class ReadStatus { kOk, kCannotOpen, kNotSupported, kWrongVersion };

// Reads the header and the body. Never reads past the end of the file: a
// file that ends early anywhere is "not supported".
ReadStatus ReadPointFile(const std::string& path, const PointFileFormat& format, uint8_t* mode,
                         std::vector<IntPoint>* points) {
    EntryReader in;
    if (!in.Open(path)) return ReadStatus::kCannotOpen;

    std::string magic(format.magic.size(), '\0');
    in.ReadBytes(magic.data(), magic.size());
    if (in.ok() && magic == format.magic) {
        const uint16_t version = in.U16();
        if (!in.ok()) return ReadStatus::kNotSupported;
        if (version > kHighestReadableVersion) return ReadStatus::kWrongVersion;
    } else {
        in.Rewind();
        const std::string text = ReadAnsiString(in);
        bool known = false;
        for (const std::string& ext : format.olderExtensions) known = known || text == ext;
        if (!in.ok() || !known) return ReadStatus::kNotSupported;
        in.Skip(4);
    }

    // The count and the coordinates are read with all the 32 bits the writer
    // writes, so layouts of more than 32767 points or with coordinates beyond
    // the 16-bit range come back as they were saved.
    *mode = in.U8();
    const uint32_t count = in.U32();
    if (!in.ok()) return ReadStatus::kNotSupported;
    points->clear();
    // Never reserve more than the file can hold; a count the file cannot
    // hold ends early below and is "not supported".
    const uint64_t fits = in.Remaining() / 8;
    points->reserve(static_cast<size_t>(count < fits ? count : fits));
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = static_cast<int32_t>(in.U32());
        const int32_t y = static_cast<int32_t>(in.U32());
        if (!in.ok()) return ReadStatus::kNotSupported;
        points->push_back(IntPoint{x, y});
    }
    return ReadStatus::kOk;
}

}  // namespace

bool LoadPointEntry(LineData& data, const PointFileFormat& format, const std::string& name,
                    uint8_t* mode) {
    const std::string path = BuildEntryPath(format.kind, name);
    std::string messageKey;
    // A name read from a preset that could reach outside the folder names
    // no entry: it is "not found" like a missing one.
    if (!IsEntryName(name) || !FileExists(path)) {
        if (name == kLatestName) {
            data.Reset();
            return true;
        }
        messageKey = "FileNotFoundMsg";
    } else {
        uint8_t storedMode = 0;
        std::vector<IntPoint> points;
        switch (ReadPointFile(path, format, &storedMode, &points)) {
            case ReadStatus::kOk:
                data.points = std::move(points);
                data.name = name;
                *mode = storedMode;
                return true;
            case ReadStatus::kCannotOpen:
                return false;
            case ReadStatus::kWrongVersion:
                messageKey = "WrongVersionMsg";
                break;
            case ReadStatus::kNotSupported:
                messageKey = "NotSupportMsg";
                break;
        }
    }
    if (ShowLoadError(Translate(messageKey), path, name) == 1) {
        data.Load(kLatestName);
    } else {
        data.Reset();
    }
    return false;
}

bool SavePointEntry(const PointFileFormat& format, const std::string& name, bool asLatest,
                    uint8_t mode, const std::vector<IntPoint>& points) {
    std::string path = name;
    if (!PrepareSavePath(path, format.kind, asLatest)) return false;
    EntryWriter out;
    if (!out.Open(path)) return false;
    out.Bytes(format.magic.data(), format.magic.size());
    out.U16(kWrittenVersion);
    out.U8(mode);
    out.U32(static_cast<uint32_t>(points.size()));
    for (const IntPoint& p : points) {
        out.I32(p.x);
        out.I32(p.y);
    }
    return out.Commit();
}

}  // namespace velmark
