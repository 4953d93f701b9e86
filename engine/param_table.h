// The effect's sixteen scalar settings, declared once: their names, the
// dialog's captions, defaults, the ranges the dialog lets the user enter and
// the words a user may type for them. The preset record's Reset, the dialog's
// controls and the command line's readers all take them from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/effect_params.h"

namespace velmark {

enum class ParamKind {
    kFlag,    // 0 or 1; a check box
    kNumber,  // a whole number in minimum..maximum; a slider with a number box
    kChoice,  // one of `choices`; radio buttons (or the wavering slider)
    kAngle,   // DrawAngleAlongPath ("Along path") or degrees in minimum..maximum ("Fixation")
};

// One value of a choice.
struct ParamChoice {
    int32_t value;
    const char* caption;  // the dialog's caption, a message key
    const char* words;    // what a user may type for it, '|'-separated, lower case
};

struct ParamSpec {
    const char* name;     // the field's own name, e.g. "minLength"
    const char* caption;  // the dialog's label or group caption, a message key
    ParamKind kind;
    int32_t defaultValue;
    int32_t minimum;      // the dialog's range (kAngle: the fixation angle's)
    int32_t maximum;
    int32_t pageSize;     // the slider's page size; 0 without a slider
    std::span<const ParamChoice> choices;  // kChoice only
    int32_t (*get)(const EffectParams& params);
    void (*set)(EffectParams& params, int32_t value);  // value must fit the field
};

// The sixteen scalars in the order of the preset file.
std::span<const ParamSpec> EffectParamTable();

// The setting of that name (exact, case-sensitive), or null.
const ParamSpec* FindParam(std::string_view name);

// Reads what a user typed for a setting: a whole number, for a flag also
// on/off/true/false/yes/no, for a choice also one of its words (case does not
// matter), for the draw angle also "along". True with *value inside the
// dialog's range; otherwise false and *error holds one line naming the
// setting and what it accepts.
bool ParseParamValue(const ParamSpec& spec, std::string_view text, int32_t* value, std::string* error);

// A value in the terms a user knows: "on"/"off", a choice's caption, "Along
// path" or "90 degrees", or the number. Captions are message keys, not
// translated here.
std::string FormatParamValue(const ParamSpec& spec, int32_t value);

// A value as a user types it, so that FIELD=<this> sets it again: "on" or
// "off", a choice's first word, "along" or the angle, or the number. A
// stored value that none of these names comes back as its number.
std::string ParamInputText(const ParamSpec& spec, int32_t value);

// What the setting accepts, e.g. "1..5000", "0/1 (off/on)",
// "0..3 or right|inside, left|outside, ...".
std::string ParamRangeText(const ParamSpec& spec);

}  // namespace velmark
