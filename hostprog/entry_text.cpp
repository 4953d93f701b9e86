/*
 * Turns velmark-host's command-line text into checked entry data, and prints entries back as
 * aligned text or as JSON. The parsers share Trim, Split and ParseWhole32. Every check reports
 * through Fail, which fills the optional *error with one line and returns false, so a caller can
 * return its result directly. The name checks are layered: CheckEntryNameToSave first runs
 * CheckEntryNameToRead and then applies the stricter save rules. The printers start from a header
 * or a JSON opening built from an EntrySource and then append fields; the JSON writers pass every
 * string through JsonString and close the object themselves.
 */
#include "hostprog/entry_text.h"

#include <charconv>
#include <cstdio>

#include "base/translate.h"
#include "store/data_store.h"
#include "store/text_encoding.h"

namespace velmark::hostprog {

namespace {

// The longest file name the file systems we run on hold, in bytes.
constexpr size_t kLongestFileName = 255;

// Only spaces and tabs are stripped; other blanks, such as a newline, stay in place and make a
// number fail to parse.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A whole decimal number, optionally signed, that fits 32 bits.
bool ParseWhole32(std::string_view text, int32_t* out) {
    text = Trim(text);
    // The leading '+' is dropped by hand because std::from_chars accepts a leading '-' but not a
    // '+'.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // Parsing into int64_t lets a value just past 32 bits be refused by the explicit range test
    // below rather than accepted.
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole trimmed text must be consumed. For example, " +12 " gives 12, "12x" fails the end
    // test, and "3000000000" fails for being above INT32_MAX.
    if (ec != std::errc() || end != text.data() + text.size() || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Splits at every `separator`.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    // Empty parts are kept rather than skipped: "1,2;" splits into "1,2" and "", and "" splits
    // into one empty part, so callers see these as malformed items.
    std::vector<std::string_view> parts;
    while (true) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        // When find returns npos, substr takes the rest of the text, and the loop ends once that
        // last part is stored.
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

std::string RangeText(const EditorRange& range) {
    return std::to_string(range.minimum) + ".." + std::to_string(range.maximum);
}

std::string PointText(const IntPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// error may be null when a caller only needs the verdict.
bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

// A missing file, where a "latest" stands for the defaults, gets a header that says so and marks
// the values that follow as defaults.
std::string Header(const char* kind, const EntrySource& source) {
    if (!source.exists) {
        return std::string(kind) + " \"" + source.name + "\": no file yet (" + source.path + "); the defaults:\n";
    }
    return std::string(kind) + " \"" + source.name + "\" in " + source.path + "\n";
}

// "  Caption: text\n", the caption in the user's language.
std::string Line(const char* caption, const std::string& text) {
    return "  " + Translate(caption) + ": " + text + "\n";
}

std::string PointLines(const std::vector<IntPoint>& points, const char* what) {
    // Prints one line with the count and a note, then one indented "x, y" line per point; an empty
    // list prints only a count of 0.
    std::string out = "  points: " + std::to_string(points.size()) + " (" + what + ")\n";
    for (const IntPoint& p : points) out += "    " + std::to_string(p.x) + ", " + std::to_string(p.y) + "\n";
    return out;
}

// The opening members every entry's JSON object has.
std::string JsonOpening(const char* kind, const EntrySource& source) {
    // The object is left open with no trailing comma. Each caller appends ",\n  ..." members and
    // closes with "\n}\n". "file" is null when no file exists.
    return "{\n  \"kind\": " + JsonString(kind) + ",\n  \"name\": " + JsonString(source.name) +
           ",\n  \"file\": " + (source.exists ? JsonString(source.path) : std::string("null"));
}

std::string JsonPair(const IntPoint& p) { return "[" + std::to_string(p.x) + ", " + std::to_string(p.y) + "]"; }

std::string JsonPoints(const std::vector<IntPoint>& points) {
    std::string out = "[";
    // The first element gets no separator, so three points print as [[0, 0], [50, 10], [100, 0]].
    for (size_t i = 0; i < points.size(); ++i) out += (i == 0 ? "" : ", ") + JsonPair(points[i]);
    return out + "]";
}

}  // namespace

std::optional<int> ParseEntryKind(std::string_view text) {
    // The kind's word must match exactly or with a single "s" appended, so "layout" and "layouts"
    // both give kLayoutKind. Case matters, and anything else gives nullopt.
    for (int kind : {kPresetKind, kLayoutKind, kShapeKind}) {
        const std::string word = KindWord(kind);
        if (text == word || text == word + "s") return kind;
    }
    return std::nullopt;
}

// The word is the kind's folder name, so printed kinds and folder names agree.
std::string KindWord(int kind) { return KindFolderName(kind); }

bool CheckEntryNameToRead(const std::string& name, std::string* error) {
    if (name.empty()) return Fail(error, "an entry name cannot be empty");
    if (!IsEntryName(name)) {
        return Fail(error, "\"" + name + "\" names no entry: a name cannot hold / or \\ or be . or ..");
    }
    return true;
}

bool CheckEntryNameToSave(int kind, const std::string& name, std::string* error) {
    if (!CheckEntryNameToRead(name, error)) return false;
    // CleanEntryName serves as a probe: any name it would change holds a character the store
    // replaces. Such a name is refused rather than saved under a different name.
    if (CleanEntryName(name) != name) {
        return Fail(error, "\"" + name + "\" cannot be an entry name: it may not hold * ? \\ / : \" < > |");
    }
    // The bytes are read as unsigned char so UTF-8 bytes of 0x80 and above are not taken as
    // negative and refused as control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return Fail(error, "\"" + name + "\" cannot be an entry name: it holds a control character");
    }
    // rfind at position 0 is a prefix test. It keeps saved entries out of the name space of the
    // temporary run presets.
    if (name.rfind(kRunPresetPrefix, 0) == 0) {
        return Fail(error, "\"" + name + "\" cannot be an entry name: names beginning with " + kRunPresetPrefix +
                               " are kept for the settings of single runs");
    }
    // The name plus the kind's extension must fit in one file name of kLongestFileName bytes; an
    // extension of n bytes leaves 255 - n bytes for the name. The message quotes only the first 24
    // bytes so an overlong name does not flood the line.
    if (name.size() + KindExtension(kind).size() > kLongestFileName) {
        return Fail(error, "\"" + name.substr(0, 24) + "...\" is too long for an entry name (at most " +
                               std::to_string(kLongestFileName - KindExtension(kind).size()) + " bytes for a " +
                               KindWord(kind) + ")");
    }
    return true;
}

std::string FieldNames() {
    std::string names;
    // Lists the table's names in table order, followed by the two entry-valued fields.
    for (const ParamSpec& spec : EffectParamTable()) names += std::string(spec.name) + ", ";
    return names + "layout, shape";
}

bool ParseFieldSetting(std::string_view text, FieldSetting* setting, std::string* error) {
    // The split is at the first '=', so the value may itself hold '=': "layout=a=b" names the
    // entry "a=b". Neither side is trimmed.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return Fail(error, "\"" + std::string(text) + "\" is not FIELD=VALUE");
    }
    const std::string field(text.substr(0, eq));
    const std::string value(text.substr(eq + 1));
    *setting = FieldSetting{};
    // layout and shape are tested before the parameter table, so they take an entry name. That
    // name is checked only with the reading rules, because it refers to an existing entry.
    if (field == "layout" || field == "shape") {
        setting->entryKind = field == "layout" ? kLayoutKind : kShapeKind;
        std::string why;
        if (!CheckEntryNameToRead(value, &why)) return Fail(error, field + ": " + why);
        setting->entryName = value;
        return true;
    }
    const ParamSpec* spec = FindParam(field);
    if (spec == nullptr) {
        return Fail(error, "unknown field \"" + field + "\"; the fields are " + FieldNames());
    }
    setting->spec = spec;
    // The range check and the message for a bad value come from ParseParamValue; spec is already
    // set even when that call fails.
    return ParseParamValue(*spec, value, &setting->value, error);
}

bool ParsePointList(std::string_view text, std::vector<IntPoint>* points, std::string* error) {
    // Cleared first, so after a failure the vector holds only the points read before the faulty
    // one.
    points->clear();
    const std::vector<std::string_view> items = Split(text, ';');
    // Points are numbered from 1 in messages. For example, "0,0; 50,100" gives two points, but
    // "0,0;" fails at point 2 "" because Split keeps the empty last item.
    for (size_t i = 0; i < items.size(); ++i) {
        const std::vector<std::string_view> xy = Split(items[i], ',');
        IntPoint p;
        if (xy.size() != 2 || !ParseWhole32(xy[0], &p.x) || !ParseWhole32(xy[1], &p.y)) {
            return Fail(error, "point " + std::to_string(i + 1) + " \"" + std::string(Trim(items[i])) +
                                   "\" is not X,Y (two whole numbers); give X,Y;X,Y;...");
        }
        points->push_back(p);
    }
    return true;
}

bool CheckLayoutPoints(const std::vector<IntPoint>& points, std::string* error) {
    // Only the count and each coordinate's range are checked; the order of points and duplicate
    // points are not.
    if (points.size() < 2) return Fail(error, "a line layout needs at least 2 points");
    for (size_t i = 0; i < points.size(); ++i) {
        if (!kLayoutPointRange.Holds(points[i].x) || !kLayoutPointRange.Holds(points[i].y)) {
            return Fail(error, "point " + std::to_string(i + 1) + " (" + PointText(points[i]) +
                                   ") lies outside the layout editor's range " + RangeText(kLayoutPointRange));
        }
    }
    return true;
}

bool ParseCircle(std::string_view text, std::vector<IntPoint>* points, std::string* error) {
    struct Box {
        const char* name;
        const EditorRange& range;
    };
    // Each of the six numbers has its own box name and range, in the same order as
    // CX,CY,RX,RY,BEGIN,MOVE.
    const Box boxes[] = {{"centre x", kCircleCentreRange}, {"centre y", kCircleCentreRange},
                         {"x radius", kCircleRadiusRange}, {"y radius", kCircleRadiusRange},
                         {"begin angle", kCircleBeginRange}, {"move angle", kCircleMoveRange}};
    const std::vector<std::string_view> parts = Split(text, ',');
    if (parts.size() != 6) {
        return Fail(error, "give six whole numbers CX,CY,RX,RY,BEGIN,MOVE (centre, radii, angles)");
    }
    // The six numbers become three points: the centre (CX,CY), the radii (RX,RY), and the begin
    // and move angles as the x and y of the third point. LayoutText and LayoutJson read them back
    // the same way.
    int32_t v[6];
    // Numbers are parsed and range-checked in order, so the message names the first bad one.
    for (int i = 0; i < 6; ++i) {
        if (!ParseWhole32(parts[i], &v[i]) || !boxes[i].range.Holds(v[i])) {
            return Fail(error, std::string(boxes[i].name) + " must be a whole number in " + RangeText(boxes[i].range) +
                                   " (not \"" + std::string(Trim(parts[i])) + "\")");
        }
    }
    *points = {IntPoint{v[0], v[1]}, IntPoint{v[2], v[3]}, IntPoint{v[4], v[5]}};
    return true;
}

bool CheckShapePoints(const std::vector<IntPoint>& points, std::string* error) {
    if (points.size() < 2) return Fail(error, "a shape needs at least 2 points");
    // Each point is checked in a fixed order (y range, first end, last end, inner x range, then
    // non-decreasing x), and only the first rule broken is reported. For example,
    // (0,0),(60,5),(40,5),(100,0) passes the range checks but fails at point 3 because 40 < 60;
    // equal x values are allowed.
    const size_t last = points.size() - 1;
    for (size_t i = 0; i < points.size(); ++i) {
        const IntPoint& p = points[i];
        const std::string which = "point " + std::to_string(i + 1) + " (" + PointText(p) + ")";
        if (!kShapeYRange.Holds(p.y)) return Fail(error, which + ": y must be in " + RangeText(kShapeYRange));
        if (i == 0 && p.x != kShapeXRange.minimum) {
            return Fail(error, which + ": the first point lies at x " + std::to_string(kShapeXRange.minimum));
        }
        if (i == last && p.x != kShapeXRange.maximum) {
            return Fail(error, which + ": the last point lies at x " + std::to_string(kShapeXRange.maximum));
        }
        if (i != 0 && i != last && !kShapeInnerXRange.Holds(p.x)) {
            return Fail(error, which + ": the points between the ends lie at x " + RangeText(kShapeInnerXRange));
        }
        if (i > 0 && p.x < points[i - 1].x) return Fail(error, which + ": x must not decrease from point to point");
    }
    return true;
}

std::string PresetText(const EntrySource& source, const EffectParams& params) {
    std::string out = Header("preset", source);
    out += "  layout=" + params.layout.name + "\n";
    out += "  shape=" + params.shape.name + "\n";
    for (const ParamSpec& spec : EffectParamTable()) {
        const int32_t value = spec.get(params);
        // The left part uses ParamInputText, the same form that --set accepts; the right side
        // shows the dialog's caption and formatted value.
        std::string typed = "  " + std::string(spec.name) + "=" + ParamInputText(spec, value);
        // The left part is padded to 32 characters so the captions line up: a 10-character part
        // gets 22 spaces. A longer part is left as it is and pushes its caption to the right.
        if (typed.size() < 32) typed.resize(32, ' ');
        out += typed + "  " + Translate(spec.caption) + ": " + Translate(FormatParamValue(spec, value)) + "\n";
    }
    return out;
}

std::string LayoutText(const EntrySource& source, const LayoutData& layout) {
    std::string out = Header("layout", source);
    out += Line("Layout mode", Translate(layout.circleMode ? "Circle" : "Line"));
    const std::vector<IntPoint>& p = layout.points;
    // The circle breakdown needs exactly three points. A circle layout with any other count falls
    // back to the plain point list, labelled with the note that a circle layout holds 3.
    if (layout.circleMode && p.size() == 3) {
        out += Line("Center", std::to_string(p[0].x) + ", " + std::to_string(p[0].y) + " (x, y in percent of the picture)");
        out += Line("Radius", std::to_string(p[1].x) + ", " + std::to_string(p[1].y) +
                                  " (x in percent of the width, y of the height)");
        out += Line("Begin angle", std::to_string(p[2].x) + " degrees (clockwise from 12 o'clock)");
        out += Line("Move angle", std::to_string(p[2].y) + " degrees");
    } else {
        out += PointLines(p, layout.circleMode ? "a circle layout holds 3" : "x, y in percent of the picture");
    }
    return out;
}

std::string ShapeText(const EntrySource& source, const ShapeData& shape) {
    std::string out = Header("shape", source);
    out += Line("Type of line", Translate(shape.curve ? "Curve" : "Straight"));
    out += PointLines(shape.points, "x along the line, y across it, in percent");
    return out;
}

std::string PresetJson(const EntrySource& source, const EffectParams& params) {
    std::string out = JsonOpening("preset", source);
    out += ",\n  \"layout\": " + JsonString(params.layout.name);
    out += ",\n  \"shape\": " + JsonString(params.shape.name);
    for (const ParamSpec& spec : EffectParamTable()) {
        // Unlike PresetText, this writes each table field's raw stored number, with no translated
        // caption or formatted value.
        out += ",\n  " + JsonString(spec.name) + ": " + std::to_string(spec.get(params));
    }
    return out + "\n}\n";
}

std::string LayoutJson(const EntrySource& source, const LayoutData& layout) {
    std::string out = JsonOpening("layout", source);
    out += ",\n  \"mode\": " + JsonString(layout.circleMode ? "circle" : "line");
    out += ",\n  \"points\": " + JsonPoints(layout.points);
    const std::vector<IntPoint>& p = layout.points;
    // The "circle" object is added only when exactly three points are present; "points" always
    // carries the raw list.
    if (layout.circleMode && p.size() == 3) {
        out += ",\n  \"circle\": {\"centre\": " + JsonPair(p[0]) + ", \"radii\": " + JsonPair(p[1]) +
               ", \"begin\": " + std::to_string(p[2].x) + ", \"move\": " + std::to_string(p[2].y) + "}";
    }
    return out + "\n}\n";
}

std::string ShapeJson(const EntrySource& source, const ShapeData& shape) {
    std::string out = JsonOpening("shape", source);
    out += ",\n  \"type\": " + JsonString(shape.curve ? "curve" : "straight");
    out += ",\n  \"points\": " + JsonPoints(shape.points);
    return out + "\n}\n";
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    // Bytes are read as unsigned so those of 0x80 and above reach the UTF-8 branch instead of
    // comparing as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            char32_t cp = 0;
            // A valid multibyte sequence is copied unchanged and skipped as a whole; the continue
            // bypasses the single-byte advance below.
            const int n = Utf8Sequence(p, left, &cp);
            if (n > 0) {
                out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                p += n;
                left -= static_cast<size_t>(n);
                continue;
            }
            // An invalid byte becomes one U+FFFD and only that byte is skipped, so decoding
            // resumes at the next byte.
            out += "\\ufffd";
        } else {
            out += static_cast<char>(c);
        }
        ++p;
        --left;
    }
    return out + "\"";
}

}  // namespace velmark::hostprog
