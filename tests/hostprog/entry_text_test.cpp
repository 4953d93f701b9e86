// velmark-host's words for saved entries: names, FIELD=VALUE, point lists
// and circles as typed on the command line, the JSON strings it prints, and
// the languages it looks the module's messages up in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "hostprog/entry_text.h"
#include "hostprog/module_texts.h"
#include "store/data_store.h"

namespace velmark::hostprog {
namespace {

// Each case is checked twice: once for naming an entry to read and once for saving a preset under
// that name. A name can be fine to read yet refused for saving, as with "a:b".
TEST(EntryNames, SavingRefusesWhatTheStoreWouldChangeOrHide) {
    struct Case {
        std::string name;
        bool read;  // may name an entry to read
        bool save;  // may be saved under
        // Part of the reason text expected when saving is refused. It is only looked for when
        // `save` is false, and every such case gives a non-empty part.
        const char* says;
    } cases[] = {
        {"focus lines", true, true, ""},
        {"Latest", true, true, ""},
        {"latest", true, true, ""},  // the store itself refuses it when saving
        {"集中線", true, true, ""},
        {"", false, false, "cannot be empty"},
        {"..", false, false, "names no entry"},
        {"a/b", false, false, "names no entry"},
        {"a\\b", false, false, "names no entry"},
        {"a:b", true, false, "may not hold"},
        {"what?", true, false, "may not hold"},
        {"x*", true, false, "may not hold"},
        {"\"q\"", true, false, "may not hold"},
        {"<a>", true, false, "may not hold"},
        {"a|b", true, false, "may not hold"},
        {"two\nlines", true, false, "control character"},
        {".hidden", true, true, ""},
        {".velmark-run-1-ab", true, false, "kept for the settings of single runs"},
        {std::string(245, 'n'), true, true, ""},   // 245 + ".zelpreset" = 255 bytes
        {std::string(246, 'n'), true, false, "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        std::string why;
        // The read check's reason is printed only when its answer is wrong.
        EXPECT_EQ(CheckEntryNameToRead(c.name, &why), c.read) << why;
        // Cleared so that the search below sees only what the save check wrote, not a reason left
        // over from the read check.
        why.clear();
        EXPECT_EQ(CheckEntryNameToSave(kPresetKind, c.name, &why), c.save);
        if (!c.save) {
            // `find` of an empty part would match at position 0. That is why the search is kept to
            // refused cases, where `says` is never empty.
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        }
    }
    // The limit follows the kind's extension.
    EXPECT_TRUE(CheckEntryNameToSave(kShapeKind, std::string(246, 'n'), nullptr));
    // For presets the limit is 245, because 245 plus the 10 bytes of ".zelpreset" make 255. Shapes
    // allow 246 but not 247, so their extension takes 255 - 246 = 9 bytes.
    EXPECT_FALSE(CheckEntryNameToSave(kShapeKind, std::string(247, 'n'), nullptr));
}

// Only the exact lower-case word matches, in either its singular or its plural form. A wrong case,
// an extra letter or an empty word gives nullopt.
TEST(EntryKinds, SingularAndPluralWordsOnly) {
    EXPECT_EQ(ParseEntryKind("preset"), kPresetKind);
    EXPECT_EQ(ParseEntryKind("layouts"), kLayoutKind);
    EXPECT_EQ(ParseEntryKind("shape"), kShapeKind);
    EXPECT_EQ(ParseEntryKind("Preset"), std::nullopt);
    EXPECT_EQ(ParseEntryKind("presetss"), std::nullopt);
    EXPECT_EQ(ParseEntryKind(""), std::nullopt);
}

// A FIELD=VALUE text turns into one of two results. A scalar has a table entry (`spec`) and a
// number. An entry reference has a kind and a name, which is checked with the same name rules as
// above.
TEST(FieldSettings, ScalarsComeFromTheTableAndEntryNamesAreChecked) {
    struct Case {
        const char* text;
        bool ok;
        const char* field;  // the scalar set, or the entry kind's word
        // For word choices this is the number the table maps the word to: "inside" gives 0, "on"
        // gives 1, and "along" gives DrawAngleAlongPath.
        int32_t value;
        const char* says;
    } cases[] = {
        {"space=25", true, "space", 25, ""},
        {"direction=inside", true, "direction", 0, ""},
        {"drawAngle=along", true, "drawAngle", DrawAngleAlongPath, ""},
        {"drawAngle=-45", true, "drawAngle", -45, ""},
        {"antialias=on", true, "antialias", 1, ""},
        {"layout=focus ring", true, "layout", 0, ""},
        {"shape=latest", true, "shape", 0, ""},
        {"space=0", false, "", 0, "space must be 1..5000"},
        {"space=ten", false, "", 0, "space must be"},
        {"length=10001", false, "", 0, "length must be 5..10000"},
        {"space", false, "", 0, "is not FIELD=VALUE"},
        {"Space=5", false, "", 0, "unknown field \"Space\""},
        {"=5", false, "", 0, "unknown field"},
        {"layout=", false, "", 0, "cannot be empty"},
        {"layout=../x", false, "", 0, "names no entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FieldSetting setting;
        std::string why;
        // ASSERT rather than EXPECT: if the parse result is wrong, `setting` may not be filled,
        // and the checks below would read it.
        ASSERT_EQ(ParseFieldSetting(c.text, &setting, &why), c.ok) << why;
        if (!c.ok) {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            continue;
        }
        // A null `spec` marks an entry reference such as layout or shape. These have no table row,
        // so the kind's word is compared instead.
        if (setting.spec != nullptr) {
            EXPECT_STREQ(setting.spec->name, c.field);
            EXPECT_EQ(setting.value, c.value);
        } else {
            EXPECT_EQ(KindWord(setting.entryKind), c.field);
            // The name is the text after the first '=', kept as typed. For example, "layout=focus
            // ring" gives "focus ring", and "shape=latest" gives "latest" without any lookup.
            EXPECT_EQ(setting.entryName, std::string(c.text).substr(std::string(c.text).find('=') + 1));
        }
    }
    // The unknown-field line names every field a user may set.
    FieldSetting unknown;
    std::string why;
    // Five samples spread over scalar, flag and entry fields stand in for the full list in the
    // refusal message.
    EXPECT_FALSE(ParseFieldSetting("frob=1", &unknown, &why));
    for (const char* field : {"space", "minThickness", "fixReleasePoint", "layout", "shape"})
        EXPECT_NE(why.find(field), std::string::npos) << field;
}

// A list of "x,y" pairs split by ';'. Spaces around the numbers and a leading '+' are allowed.
// Decimals, hex and values past the int32 range (2147483648 is INT32_MAX + 1) are refused.
// Refusals name the failing point counting from 1, so a trailing ';' fails at point 2.
TEST(PointLists, WholeNumberPairsSeparatedBySemicolons) {
    struct Case {
        const char* text;
        std::vector<IntPoint> points;  // empty: refused
        const char* says;
    } cases[] = {
        {"0,0;100,0", {{0, 0}, {100, 0}}, ""},
        {" 10 , -20 ; +30,40 ", {{10, -20}, {30, 40}}, ""},
        {"5,7", {{5, 7}}, ""},
        {"2147483647,-2147483648", {{INT32_MAX, INT32_MIN}}, ""},
        {"", {}, "point 1"},
        {"0,0;", {}, "point 2"},
        {"0,0;;1,1", {}, "point 2"},
        {"0,0;1", {}, "point 2 \"1\""},
        {"0,0;1,2,3", {}, "point 2"},
        {"a,b", {}, "point 1"},
        {"1.5,2", {}, "point 1"},
        {"0x10,2", {}, "point 1"},
        {"2147483648,0", {}, "point 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with a dummy point. The whole-vector comparison below then fails if a
        // parse appends to the list instead of replacing it.
        std::vector<IntPoint> points = {{9, 9}};
        std::string why;
        ASSERT_EQ(ParsePointList(c.text, &points, &why), !c.points.empty()) << why;
        if (c.points.empty()) {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        } else {
            EXPECT_EQ(points, c.points);
        }
    }
}

// Every list goes through both the layout check and the shape check. A shape needs at least 2
// points, every y in -100..100, the last point at x 100, inner points at x 1..99, and x that never
// decreases. Equal x values are allowed.
TEST(PointLists, LayoutsAndShapesKeepTheirEditorsRanges) {
    struct Case {
        std::vector<IntPoint> points;
        bool layout, shape;
        const char* says;  // what the shape check says
    } cases[] = {
        {{{0, 0}, {100, 0}}, true, true, ""},
        {{{0, -100}, {1, 100}, {99, 0}, {100, 100}}, true, true, ""},
        {{{0, 0}, {50, 5}, {50, 9}, {100, 0}}, true, true, ""},  // equal x, as a drag leaves them
        {{{-500, 499}, {499, -500}}, true, false, "y must be in"},
        {{{0, 0}}, false, false, "at least 2"},
        {{{-501, 0}, {0, 0}}, false, false, "first point"},
        {{{0, 0}, {0, 500}}, false, false, "y must be in -100..100"},
        {{{0, 0}, {100, 101}}, true, false, "y must be in -100..100"},
        {{{0, 0}, {99, 0}}, true, false, "last point lies at x 100"},
        {{{0, 0}, {0, 5}, {100, 0}}, true, false, "between the ends lie at x 1..99"},
        {{{0, 0}, {60, 0}, {40, 0}, {100, 0}}, true, false, "must not decrease"},
    };
    for (const Case& c : cases) {
        std::string name;
        // The points are joined as "x,y;" only to label the trace.
        for (const IntPoint& p : c.points) name += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
        SCOPED_TRACE(name);
        std::string why;
        EXPECT_EQ(CheckLayoutPoints(c.points, &why), c.layout) << why;
        why.clear();
        EXPECT_EQ(CheckShapePoints(c.points, &why), c.shape) << why;
        if (!c.shape) {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        }
    }
}

// Six numbers become three pairs: (centre x, centre y), (x radius, y radius), (begin angle, move
// angle). The ranges are -200..200, 5..200, -179..180 and 0..360, as the refusal texts below
// state.
TEST(Circles, SixNumbersInTheCircleBoxesRanges) {
    std::vector<IntPoint> points;
    std::string why;
    ASSERT_TRUE(ParseCircle("50,50,73,73,0,360", &points, &why)) << why;
    EXPECT_EQ(points, (std::vector<IntPoint>{{50, 50}, {73, 73}, {0, 360}}));
    ASSERT_TRUE(ParseCircle("-200,200,5,200,-179,0", &points, &why)) << why;
    EXPECT_EQ(points, (std::vector<IntPoint>{{-200, 200}, {5, 200}, {-179, 0}}));
    // Each refused text is paired with part of its message. A letter in the second place is
    // reported as "centre y", so a message names the number that failed.
    const std::map<std::string, std::string> refused = {
        {"50,50,73,73,0", "six whole numbers"},
        {"50,50,73,73,0,360,1", "six whole numbers"},
        {"201,50,73,73,0,360", "centre x must be a whole number in -200..200"},
        {"50,50,4,73,0,360", "x radius must be a whole number in 5..200"},
        {"50,50,73,201,0,360", "y radius"},
        {"50,50,73,73,-180,360", "begin angle must be a whole number in -179..180"},
        {"50,50,73,73,0,-90", "move angle must be a whole number in 0..360"},
        {"50,50,73,73,0,361", "move angle"},
        {"50,x,73,73,0,360", "centre y"},
    };
    for (const auto& [text, says] : refused) {
        // `why` is shared across the cases, so it is emptied to keep one case's message from
        // matching another.
        why.clear();
        EXPECT_FALSE(ParseCircle(text, &points, &why)) << text;
        EXPECT_NE(why.find(says), std::string::npos) << text << ": " << why;
    }
}

TEST(Json, StringsAreEscapedAndAlwaysUtf8) {
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("t\tn\n\x01", 5)), "\"t\\u0009n\\u000a\\u0001\"");
    EXPECT_EQ(JsonString("集中線"), "\"集中線\"");
    // Each byte that does not start or finish valid UTF-8 becomes its own U+FFFD. The cut-off
    // sequence after 'a' therefore gives two of them.
    EXPECT_EQ(JsonString("\xff" "a\xe3\x81"), "\"\\ufffda\\ufffd\\ufffd\"") << "bytes that are not UTF-8";
}

// The JSON holds raw stored numbers: DrawAngleAlongPath prints as -32768, and a wavering byte with
// no matching choice prints as 9. Names are escaped with JsonString.
TEST(Json, APresetHoldsEveryStoredNumber) {
    EffectParams p;
    p.layout.name = "ring \"2\"";
    p.shape.name = "spike";
    p.drawAngle = DrawAngleAlongPath;
    p.space = 5000;
    p.wavering = 9;  // a stored byte outside the choices comes out as it is
    // The third EntrySource member decides whether the file path is printed. When it is false,
    // "file" is null, as the check below shows.
    const std::string json = PresetJson(EntrySource{"x", "/m/preset/x.zelpreset", true}, p);
    for (const char* line : {"\"kind\": \"preset\"", "\"file\": \"/m/preset/x.zelpreset\"", "\"layout\": \"ring \\\"2\\\"\"",
                             "\"shape\": \"spike\"", "\"drawAngle\": -32768", "\"space\": 5000", "\"wavering\": 9",
                             "\"fixReleasePoint\": 1"}) {
        EXPECT_NE(json.find(line), std::string::npos) << line << "\n" << json;
    }
    EXPECT_NE(PresetJson(EntrySource{"latest", "/m/preset/latest.zelpreset", false}, p).find("\"file\": null"),
              std::string::npos);
}

// The list comes from LANGUAGE, a colon list, when it is non-empty. Otherwise it comes from the
// first of LC_ALL, LC_MESSAGES and LANG that is set. A locale gives "ll_RR" and then "ll", without
// its encoding or @ part. "C" adds nothing, and "en" closes the list unless it is already in it.
TEST(Languages, FromLanguageOrTheLocaleWithEnglishLast) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> want;
    } cases[] = {
        {{}, {"en"}},
        {{{"LANG", "C.UTF-8"}}, {"en"}},
        {{{"LANG", "ja_JP.UTF-8"}}, {"ja_JP", "ja", "en"}},
        {{{"LC_ALL", "de_DE@euro"}, {"LANG", "ja_JP"}}, {"de_DE", "de", "en"}},
        {{{"LC_MESSAGES", "fr_FR"}, {"LANG", "ja_JP"}}, {"fr_FR", "fr", "en"}},
        {{{"LANGUAGE", "ja:en_GB"}, {"LANG", "de_DE"}}, {"ja", "en_GB", "en"}},
        {{{"LANGUAGE", "en:ja"}}, {"en", "ja"}},
        {{{"LANGUAGE", ""}, {"LANG", "ja"}}, {"ja", "en"}},
    };
    const char* variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The four variables are saved here and put back at the end, so later tests in the same
    // process see the environment they started with.
    std::map<std::string, std::string> saved;
    for (const char* v : variables)
        if (const char* value = std::getenv(v)) saved[v] = value;
    for (const Case& c : cases) {
        // Everything is cleared before each case, so a variable set by an earlier case cannot win
        // the lookup.
        for (const char* v : variables) ::unsetenv(v);
        for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);
        EXPECT_EQ(WantedLanguages(), c.want) << (c.env.empty() ? "nothing set" : c.env.begin()->second);
    }
    for (const char* v : variables) ::unsetenv(v);
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
}  // namespace velmark::hostprog
