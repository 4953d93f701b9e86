// velmark-host's words for saved entries: the kinds, names, settings and
// point lists typed on its command line, and an entry printed field by
// field in the terms of the filter's dialog, or as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "engine/effect_params.h"
#include "engine/param_table.h"

namespace velmark::hostprog {

// "preset", "layout", "shape" (also with a final "s"): the DataKind.
std::optional<int> ParseEntryKind(std::string_view text);
// The kind's word: "preset", "layout" or "shape".
std::string KindWord(int kind);

// A name to read an entry by: empty, "." and "..", and names holding a
// folder separator name none. False with one line in *error.
bool CheckEntryNameToRead(const std::string& name, std::string* error);

// A name to save an entry under. Besides the rules for reading, the
// characters the store would replace (* ? \ / : " < > |) are refused instead
// of being replaced silently, as are control characters, the names of runs'
// presets (kRunPresetPrefix) and names too long for a file with the kind's
// extension. "latest" passes: the store itself decides about it.
bool CheckEntryNameToSave(int kind, const std::string& name, std::string* error);

// One FIELD=VALUE: a scalar of the parameter table, or "layout" / "shape"
// with an entry name.
struct FieldSetting {
    const ParamSpec* spec = nullptr;  // the scalar, or null for an entry name
    int32_t value = 0;
    int entryKind = -1;               // kLayoutKind or kShapeKind when spec is null
    std::string entryName;
};

// Reads FIELD=VALUE. Values are checked against the dialog's ranges and
// names against the rules for reading. False with one line in *error naming
// the field and what it accepts.
bool ParseFieldSetting(std::string_view text, FieldSetting* setting, std::string* error);

// Every FIELD a user may set, comma-separated.
std::string FieldNames();

// "X,Y;X,Y;...": whole numbers, blanks around them allowed. False with one
// line in *error naming the first point at fault.
bool ParsePointList(std::string_view text, std::vector<IntPoint>* points, std::string* error);

// A Line layout's points as the layout editor allows them: at least 2, each
// coordinate in kLayoutPointRange.
bool CheckLayoutPoints(const std::vector<IntPoint>& points, std::string* error);

// "CX,CY,RX,RY,BEGIN,MOVE" in the ranges of the layout editor's circle
// boxes: the three points of a Circle layout (centre, radii, angles).
bool ParseCircle(std::string_view text, std::vector<IntPoint>* points, std::string* error);

// A shape's points as the shape editor allows them: at least 2, the first at
// x 0 and the last at x 100, x never decreasing, the points between at x
// 1..99, every y in -100..100.
bool CheckShapePoints(const std::vector<IntPoint>& points, std::string* error);

// Where an entry was read from: its file, or none when a missing "latest"
// stands for the defaults.
struct EntrySource {
    std::string name;
    std::string path;
    bool exists = true;
};

// An entry field by field: a preset as FIELD=VALUE lines (what --set takes)
// with the dialog's caption and value beside each; a layout's mode and
// points; a shape's type and points. Captions go through Translate.
std::string PresetText(const EntrySource& source, const EffectParams& params);
std::string LayoutText(const EntrySource& source, const LayoutData& layout);
std::string ShapeText(const EntrySource& source, const ShapeData& shape);

// The same as one JSON object: the stored numbers as they are.
std::string PresetJson(const EntrySource& source, const EffectParams& params);
std::string LayoutJson(const EntrySource& source, const LayoutData& layout);
std::string ShapeJson(const EntrySource& source, const ShapeData& shape);

// A JSON string literal of `text`; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace velmark::hostprog
