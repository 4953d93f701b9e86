/*
 * Reads and writes the effect's preset file, which holds a layout entry name, a shape entry name
 * and a packed block of scalars. Load accepts two header forms. The newer one has a magic, a
 * version and UTF-8 names; the older one has a string-record tag and locale-encoded names. In
 * both, Load loads the named layout and then the named shape before it reads the scalars. Save
 * writes only the newer form. ReadScalars and WriteScalars must keep the same field order and
 * widths.
 */
#include "engine/effect_params.h"

#include "base/translate.h"
#include "engine/param_table.h"
#include "layout/point_file.h"
#include "store/data_store.h"
#include "store/entry_file.h"

namespace velmark {

namespace {

const char kPresetMagic[] = "zelpreset";  // 9 bytes, no terminator in the file
constexpr size_t kPresetMagicLength = 9;

// The 32-byte scalar block, packed, in record order.
void ReadScalars(EntryReader& in, EffectParams& p) {
    // Ten 1-byte fields, one 2-byte angle and five 4-byte values add up to the 32 bytes; each
    // 4-byte value is read whole and passed through Low16.
    p.antialias = in.U8();
    p.createFromMask = in.U8();
    p.direction = in.U8();
    p.drawAngle = static_cast<int16_t>(in.U16());
    p.space = Low16(in.U32());
    p.wavering = in.U8();
    p.sticking = Low16(in.U32());
    p.locationRelationship = in.U8();
    p.nib = in.U8();
    p.height = Low16(in.U32());
    p.length = Low16(in.U32());
    p.minLength = in.U8();
    p.thickness = Low16(in.U32());
    p.minThickness = in.U8();
    p.releasePosition = in.U8();
    p.fixReleasePoint = in.U8();
}

void WriteScalars(EntryWriter& out, const EffectParams& p) {
    out.U8(p.antialias);
    out.U8(p.createFromMask);
    out.U8(p.direction);
    // The "Along path" value -32768 goes out as 0x8000 through this cast, and ReadScalars' int16_t
    // cast turns it back into -32768.
    out.U16(static_cast<uint16_t>(p.drawAngle));
    out.I32(p.space);
    out.U8(p.wavering);
    out.I32(p.sticking);
    out.U8(p.locationRelationship);
    out.U8(p.nib);
    out.I32(p.height);
    out.I32(p.length);
    out.U8(p.minLength);
    out.I32(p.thickness);
    out.U8(p.minThickness);
    out.U8(p.releasePosition);
    out.U8(p.fixReleasePoint);
}

// Load checks this size against the bytes remaining before ReadScalars, so a short file is
// rejected instead of being half read.
constexpr size_t kScalarBlockSize = 32;

// kStopSilently means the layout or shape load failed and has already reported itself. The two
// other failures choose which message is shown.
enum class ReadOutcome { kDone, kStopSilently, kNotSupported, kWrongVersion };

}  // namespace

void EffectParams::Reset() {
    layout.Reset();
    shape.Reset();
    // Each table entry's setter stores its default, so the defaults live only in the parameter
    // table.
    for (const ParamSpec& spec : EffectParamTable()) spec.set(*this, spec.defaultValue);
}

bool EffectParams::Load(const std::string& entryName) {
    const std::string name = entryName;
    const std::string path = BuildEntryPath(kPresetKind, name);
    // A missing preset is not an error: the record gets the defaults and Load succeeds.
    if (!FileExists(path)) {
        Reset();
        return true;
    }
    EntryReader in;
    if (!in.Open(path)) return false;

    // Any header path that sets no outcome falls through to the "not supported" message.
    ReadOutcome outcome = ReadOutcome::kNotSupported;
    char magic[kPresetMagicLength];
    in.ReadBytes(magic, sizeof magic);
    // The magic is compared as exactly 9 bytes, because the file stores it without a terminator.
    if (in.ok() && std::string(magic, sizeof magic) == kPresetMagic) {
        const uint16_t version = in.U16();
        if (!in.ok()) {
            outcome = ReadOutcome::kNotSupported;
        } else if (version > kHighestReadableVersion) {
            outcome = ReadOutcome::kWrongVersion;
        } else {
            const std::string layoutName = ReadUtf8String(in);
            if (!in.ok()) {
                outcome = ReadOutcome::kNotSupported;
            } else if (!layout.Load(layoutName)) {
                outcome = ReadOutcome::kStopSilently;  // the layout has reported and fallen back
            } else {
                const std::string shapeName = ReadUtf8String(in);
                if (!in.ok()) {
                    outcome = ReadOutcome::kNotSupported;
                } else if (!shape.Load(shapeName)) {
                    outcome = ReadOutcome::kStopSilently;
                } else if (in.Remaining() < kScalarBlockSize) {
                    outcome = ReadOutcome::kNotSupported;
                } else {
                    ReadScalars(in, *this);
                    outcome = ReadOutcome::kDone;
                }
            }
        }
    } else {
        // The older header: ".zelpreset" as a string record, 4 skipped
        // bytes, the two names in the locale encoding, 4 more skipped bytes.
        in.Rewind();
        // Skip's result joins the test, so a file that ends inside the 4 skipped bytes fails the
        // header check.
        const bool header = ReadAnsiString(in) == ".zelpreset" && in.Skip(4);
        if (header) {
            const std::string layoutName = ReadAnsiString(in);
            if (in.ok() && layout.Load(layoutName)) {
                const std::string shapeName = ReadAnsiString(in);
                if (in.ok() && shape.Load(shapeName) && in.Skip(4) &&
                    in.Remaining() >= kScalarBlockSize) {
                    ReadScalars(in, *this);
                    outcome = ReadOutcome::kDone;
                }
            }
        }
    }
    // The file is closed before the error dialog and the possible nested Load.
    in.Close();

    switch (outcome) {
        case ReadOutcome::kDone:
            return true;
        case ReadOutcome::kStopSilently:
            return false;
        case ReadOutcome::kNotSupported:
        case ReadOutcome::kWrongVersion:
            break;
    }
    const std::string message =
        Translate(outcome == ReadOutcome::kWrongVersion ? "WrongVersionMsg" : "NotSupportMsg");
    // An answer of 1 reloads the "latest" preset; any other answer resets the record to the
    // defaults. Either way the call returns false.
    if (ShowLoadError(message, path, name) == 1) {
        Load(kLatestName);
    } else {
        Reset();
    }
    return false;
}

bool EffectParams::Save(const std::string& entryName, bool asLatest) {
    std::string path = entryName;
    // PrepareSavePath may rewrite the path; if it fails, nothing is opened or written.
    if (!PrepareSavePath(path, kPresetKind, asLatest)) return false;
    EntryWriter out;
    if (!out.Open(path)) return false;
    out.Bytes(kPresetMagic, kPresetMagicLength);
    out.U16(kWrittenVersion);
    WriteUtf8String(out, layout.name);
    WriteUtf8String(out, shape.name);
    WriteScalars(out, *this);
    return out.Commit();
}

}  // namespace velmark
