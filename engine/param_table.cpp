/*
 * Declares the sixteen settings as one constant table and converts their values between user text
 * and numbers. Lookups walk the table by exact name; ParseParamValue lowers the typed text, tries
 * a whole number first and falls back to the words of the setting's kind, then checks the dialog's
 * range. FormatParamValue and ParamInputText turn a stored value back into a caption or a typed
 * word, and any value that no word names comes back as its number. ParamRangeText builds the
 * accepted-values text used by the parse error.
 */
#include "engine/param_table.h"

#include <array>
#include <cctype>
#include <charconv>

namespace velmark {

namespace {

// Each entry's words are lower case, since ParseParamValue compares them with the lowered input.
constexpr ParamChoice kDirections[] = {
    {0, "Right / Inside", "right|inside"},
    {1, "Left / Outside", "left|outside"},
    {2, "Point symmentry", "point|point-symmetry"},
    {3, "Line symmentry", "line|line-symmetry"},
};

constexpr ParamChoice kWaverings[] = {
    {0, "None", "none"},     {1, "Weaker", "weaker"},     {2, "Weak", "weak"},
    {3, "Strong", "strong"}, {4, "Stronger", "stronger"},
};

constexpr ParamChoice kLocations[] = {
    {0, "Fit", "fit"},
    {1, "Center", "center|centre"},
    {2, "Top-Left", "top-left"},
    {3, "Bottom-Right", "bottom-right"},
};

constexpr ParamChoice kNibs[] = {
    {0, "Dip", "dip"},
    {1, "Technical", "technical"},
};

// Expands to the two captureless lambdas that fill a spec's get and set pointers; set casts the
// int32_t to the field's own type.
#define VELMARK_FIELD(field)                                                     \
    [](const EffectParams& p) -> int32_t { return static_cast<int32_t>(p.field); }, \
        [](EffectParams& p, int32_t v) { p.field = static_cast<decltype(p.field)>(v); }

// Defaults as a fresh preset has them; ranges and page sizes as the dialog's
// controls have them.
const ParamSpec kTable[] = {
    {"antialias", "Antialias", ParamKind::kFlag, 0, 0, 1, 0, {}, VELMARK_FIELD(antialias)},
    {"createFromMask", "Create from mask", ParamKind::kFlag, 0, 0, 1, 0, {}, VELMARK_FIELD(createFromMask)},
    {"direction", "Direction", ParamKind::kChoice, 1, 0, 3, 0, kDirections, VELMARK_FIELD(direction)},
    {"drawAngle", "Draw angle", ParamKind::kAngle, DrawAngleAlongPath, -179, 180, 0, {}, VELMARK_FIELD(drawAngle)},
    {"space", "Space", ParamKind::kNumber, 10, 1, 5000, 10, {}, VELMARK_FIELD(space)},
    {"wavering", "Wavering", ParamKind::kChoice, 0, 0, 4, 0, kWaverings, VELMARK_FIELD(wavering)},
    // The sticking slider keeps the page size it is created with.
    {"sticking", "Sticking", ParamKind::kNumber, 0, 0, 5000, 10, {}, VELMARK_FIELD(sticking)},
    {"locationRelationship", "Location relationship", ParamKind::kChoice, 0, 0, 3, 0, kLocations,
     VELMARK_FIELD(locationRelationship)},
    {"nib", "Nib", ParamKind::kChoice, 0, 0, 1, 0, kNibs, VELMARK_FIELD(nib)},
    {"height", "Height", ParamKind::kNumber, 40, 1, 1000, 10, {}, VELMARK_FIELD(height)},
    {"length", "Length", ParamKind::kNumber, 200, 5, 10000, 100, {}, VELMARK_FIELD(length)},
    {"minLength", "Min length", ParamKind::kNumber, 70, 1, 100, 10, {}, VELMARK_FIELD(minLength)},
    {"thickness", "Thickness", ParamKind::kNumber, 10, 1, 1000, 10, {}, VELMARK_FIELD(thickness)},
    {"minThickness", "Min thickness", ParamKind::kNumber, 100, 1, 100, 10, {}, VELMARK_FIELD(minThickness)},
    {"releasePosition", "Release position", ParamKind::kNumber, 50, 0, 100, 5, {}, VELMARK_FIELD(releasePosition)},
    {"fixReleasePoint", "Fix release point", ParamKind::kFlag, 1, 0, 1, 0, {}, VELMARK_FIELD(fixReleasePoint)},
};

#undef VELMARK_FIELD

// The input is lowered through unsigned char so that bytes above 127 never reach std::tolower as
// negative values.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// True when `word` is one of the '|'-separated words.
bool HasWord(std::string_view words, std::string_view word) {
    // Example: words "point|point-symmetry" with word "point-symmetry": the first piece "point"
    // differs, the prefix up to and including the bar is dropped, and the remaining piece, taken
    // to npos, matches.
    while (!words.empty()) {
        const size_t bar = words.find('|');
        if (words.substr(0, bar) == word) return true;
        if (bar == std::string_view::npos) break;
        words.remove_prefix(bar + 1);
    }
    return false;
}

// A whole decimal number, optionally signed, and nothing else.
bool ParseWhole(std::string_view text, int64_t* out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Only a leading plus is skipped by hand, because from_chars accepts a minus but not a plus.
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, *out);
    // first != last rejects a lone "+"; end == last rejects trailing text such as "12px", and an
    // out-of-range number fails through ec.
    return ec == std::errc() && end == last && first != last;
}

}  // namespace

std::span<const ParamSpec> EffectParamTable() { return kTable; }

const ParamSpec* FindParam(std::string_view name) {
    for (const ParamSpec& spec : kTable) {
        // Compares against the C string as a string_view, so the match is exact and
        // case-sensitive.
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

std::string ParamRangeText(const ParamSpec& spec) {
    const std::string range = std::to_string(spec.minimum) + ".." + std::to_string(spec.maximum);
    switch (spec.kind) {
        case ParamKind::kFlag: return "0/1 (off/on)";
        case ParamKind::kNumber: return range;
        // Example for drawAngle: "along, or degrees -179..180".
        case ParamKind::kAngle: return "along, or degrees " + range;
        case ParamKind::kChoice: {
            // Example for direction: "0..3 or right|inside, left|outside, " and so on for each
            // choice's words.
            std::string text = range + " or ";
            for (size_t i = 0; i < spec.choices.size(); ++i) {
                if (i > 0) text += ", ";
                text += spec.choices[i].words;
            }
            return text;
        }
    }
    return range;
}

bool ParseParamValue(const ParamSpec& spec, std::string_view text, int32_t* value, std::string* error) {
    const std::string word = Lower(text);
    int64_t number = 0;
    // Numbers are tried first, so "1" for a flag goes through the range check below rather than
    // the on/off words.
    bool known = ParseWhole(word, &number);
    if (!known) {
        switch (spec.kind) {
            case ParamKind::kFlag:
                if (word == "on" || word == "true" || word == "yes") number = 1, known = true;
                if (word == "off" || word == "false" || word == "no") number = 0, known = true;
                break;
            case ParamKind::kChoice:
                // The loop does not stop at a match, so the last choice whose words hold the text
                // wins.
                for (const ParamChoice& choice : spec.choices) {
                    if (HasWord(choice.words, word)) {
                        number = choice.value;
                        known = true;
                    }
                }
                break;
            case ParamKind::kAngle:
                if (word == "along" || word == "along-path") number = DrawAngleAlongPath, known = true;
                break;
            case ParamKind::kNumber:
                break;
        }
        // A word match is taken without the range check, since every word maps to a value the
        // table defines, DrawAngleAlongPath included.
        if (known) {
            *value = static_cast<int32_t>(number);
            return true;
        }
    } else if ((number >= spec.minimum && number <= spec.maximum) ||
               (spec.kind == ParamKind::kAngle && number == DrawAngleAlongPath)) {
        *value = static_cast<int32_t>(number);
        return true;
    }
    // The message quotes the text as typed, not lowered; a failed parse leaves *value untouched.
    if (error != nullptr) {
        *error = std::string(spec.name) + " must be " + ParamRangeText(spec) + " (not \"" + std::string(text) + "\")";
    }
    return false;
}

std::string FormatParamValue(const ParamSpec& spec, int32_t value) {
    switch (spec.kind) {
        // A flag holding anything other than 0 or 1 shows as its number, e.g. 2 gives "2".
        case ParamKind::kFlag: return value == 1 ? "on" : value == 0 ? "off" : std::to_string(value);
        case ParamKind::kAngle:
            return value == DrawAngleAlongPath ? "Along path" : std::to_string(value) + " degrees";
        case ParamKind::kChoice:
            for (const ParamChoice& choice : spec.choices) {
                // The caption is returned untranslated, as a message key.
                if (choice.value == value) return choice.caption;
            }
            return std::to_string(value);
        case ParamKind::kNumber: break;
    }
    return std::to_string(value);
}

std::string ParamInputText(const ParamSpec& spec, int32_t value) {
    switch (spec.kind) {
        case ParamKind::kFlag:
            if (value == 0 || value == 1) return value == 1 ? "on" : "off";
            break;
        case ParamKind::kAngle:
            if (value == DrawAngleAlongPath) return "along";
            break;
        case ParamKind::kChoice:
            for (const ParamChoice& choice : spec.choices) {
                if (choice.value == value) {
                    // Only the first word is returned, e.g. "center|centre" gives "center", which
                    // HasWord matches on a later parse.
                    const std::string_view words = choice.words;
                    return std::string(words.substr(0, words.find('|')));
                }
            }
            break;
        case ParamKind::kNumber: break;
    }
    return std::to_string(value);
}

}  // namespace velmark
