// The table of the effect's settings: every field reachable through it at
// the ends of its range, and what a user may type for a setting.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/param_table.h"

namespace velmark {
namespace {

// Each entry's name must be unique. FindParam must return that entry's own address, not a copy.
// Setting a field to its minimum, maximum or default and reading it back must give the same
// number.
TEST(ParamTable, CoversEveryScalarOnceAndHoldsItsWholeRange) {
    std::set<std::string> names;
    for (const ParamSpec& spec : EffectParamTable()) {
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(names.insert(spec.name).second) << "declared twice";
        EXPECT_EQ(FindParam(spec.name), &spec);
        // The field keeps both ends of the range (no narrower type cuts them).
        for (int32_t v : {spec.minimum, spec.maximum, spec.defaultValue}) {
            // A fresh EffectParams for each value, so a value left over from the previous write
            // cannot make a broken setter look right.
            EffectParams p;
            spec.set(p, v);
            EXPECT_EQ(spec.get(p), v);
        }
        // The Reset test shows an angle's default is the along-path marker, which need not lie
        // inside the numeric range.
        if (spec.kind != ParamKind::kAngle) {
            EXPECT_GE(spec.defaultValue, spec.minimum);
            EXPECT_LE(spec.defaultValue, spec.maximum);
        }
        for (const ParamChoice& choice : spec.choices) {
            EXPECT_GE(choice.value, spec.minimum);
            EXPECT_LE(choice.value, spec.maximum);
        }
    }
    // Adding or removing a setting in the table means changing this count.
    EXPECT_EQ(names.size(), 16u);
    // Lookup is case-sensitive: "space" exists but "Space" does not.
    EXPECT_EQ(FindParam("Space"), nullptr) << "names are exact";
    EXPECT_EQ(FindParam("layout"), nullptr) << "entry names are not scalars";
}

TEST(ParamTable, ResetAppliesTheTableDefaults) {
    EffectParams p;
    // Every field is first pushed to its maximum, so any field that Reset skips still shows the
    // maximum instead of a default it happened to start with.
    for (const ParamSpec& spec : EffectParamTable()) spec.set(p, spec.maximum);
    p.Reset();
    for (const ParamSpec& spec : EffectParamTable()) EXPECT_EQ(spec.get(p), spec.defaultValue) << spec.name;
    // These fixed numbers pin a few table defaults, so editing the table's defaults also fails
    // here.
    EXPECT_EQ(p.direction, 1);
    EXPECT_EQ(p.drawAngle, DrawAngleAlongPath);
    EXPECT_EQ(p.length, 200);
    EXPECT_EQ(p.fixReleasePoint, 1);
}

// A failing case's value column is unused. Only the start of its error text is checked.
TEST(ParamTable, ReadsWhatUsersType) {
    struct Case {
        const char* field;
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"space", "25", true, 25},
        {"space", "+25", true, 25},
        {"space", "5000", true, 5000},
        {"space", "5001", false, 0},
        {"space", "0", false, 0},
        {"space", "2.5", false, 0},
        {"space", "25px", false, 0},
        {"space", "", false, 0},
        {"space", "0x10", false, 0},
        {"space", "99999999999999999999", false, 0},
        {"antialias", "on", true, 1},
        {"antialias", "OFF", true, 0},
        {"antialias", "1", true, 1},
        {"antialias", "2", false, 0},
        {"direction", "inside", true, 0},
        {"direction", "Outside", true, 1},
        {"direction", "line", true, 3},
        {"direction", "2", true, 2},
        {"direction", "4", false, 0},
        {"direction", "up", false, 0},
        {"drawAngle", "along", true, DrawAngleAlongPath},
        {"drawAngle", "-32768", true, DrawAngleAlongPath},
        {"drawAngle", "-179", true, -179},
        {"drawAngle", "180", true, 180},
        {"drawAngle", "181", false, 0},
        {"wavering", "stronger", true, 4},
        {"locationRelationship", "centre", true, 1},
        {"nib", "technical", true, 1},
        {"releasePosition", "0", true, 0},
        {"minLength", "0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = \"" + c.text + "\"");
        const ParamSpec* spec = FindParam(c.field);
        ASSERT_NE(spec, nullptr);
        // Seeded with -1 so that a successful parse which never writes the output is caught, since
        // no expected value here is -1.
        int32_t value = -1;
        std::string error;
        EXPECT_EQ(ParseParamValue(*spec, c.text, &value, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        } else {
            // rfind with position 0 is a starts-with test: the error for "space" must begin "space
            // must be ".
            EXPECT_EQ(error.rfind(std::string(c.field) + " must be ", 0), 0u) << error;
        }
    }
}

// For every value the table can produce (both ends, the default, each named choice, and the along
// marker for angles), the text offered for typing must parse back to the same number.
TEST(ParamTable, WhatItPrintsForTypingReadsBackAsTheSameValue) {
    for (const ParamSpec& spec : EffectParamTable()) {
        std::vector<int32_t> values = {spec.minimum, spec.maximum, spec.defaultValue};
        if (spec.kind == ParamKind::kAngle) values.push_back(DrawAngleAlongPath);
        for (const ParamChoice& choice : spec.choices) values.push_back(choice.value);
        for (int32_t v : values) {
            const std::string typed = ParamInputText(spec, v);
            int32_t back = -1;
            std::string error;
            EXPECT_TRUE(ParseParamValue(spec, typed, &back, &error)) << spec.name << "=" << typed << ": " << error;
            EXPECT_EQ(back, v) << spec.name << "=" << typed;
        }
    }
    EXPECT_EQ(ParamInputText(*FindParam("direction"), 0), "right");
    EXPECT_EQ(ParamInputText(*FindParam("drawAngle"), DrawAngleAlongPath), "along");
    EXPECT_EQ(ParamInputText(*FindParam("antialias"), 1), "on");
    // A stored number with no choice name is printed as plain digits, so it can still be typed
    // back.
    EXPECT_EQ(ParamInputText(*FindParam("antialias"), 7), "7") << "a stored byte that is no flag value";
    EXPECT_EQ(ParamInputText(*FindParam("wavering"), 9), "9");
}

TEST(ParamTable, SaysValuesInTheUsersTerms) {
    // Display labels differ from input words: direction 0 is typed as "right" but shown as "Right
    // / Inside".
    EXPECT_EQ(FormatParamValue(*FindParam("direction"), 0), "Right / Inside");
    EXPECT_EQ(FormatParamValue(*FindParam("drawAngle"), DrawAngleAlongPath), "Along path");
    EXPECT_EQ(FormatParamValue(*FindParam("drawAngle"), -45), "-45 degrees");
    EXPECT_EQ(FormatParamValue(*FindParam("nib"), 1), "Technical");
    EXPECT_EQ(FormatParamValue(*FindParam("fixReleasePoint"), 1), "on");
    EXPECT_EQ(FormatParamValue(*FindParam("wavering"), 9), "9") << "a stored value outside the choices";
    EXPECT_EQ(FormatParamValue(*FindParam("length"), 200), "200");
    // The range text is the minimum and maximum joined by two dots.
    EXPECT_EQ(ParamRangeText(*FindParam("length")), "5..10000");
}

}  // namespace
}  // namespace velmark
