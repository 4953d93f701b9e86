// Presets: the record's defaults, the .zelpreset file in the current and the
// older layout, and what a failed read falls back to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/effect_params.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

using test::Bytes;
using test::MessageRecorder;
using test::ScopedModuleFolder;

// Every scalar away from its default.
EffectParams Unusual() {
    // Each scalar here differs from the default block checked in FreshRecordHoldsTheDefaults, so a
    // comparison against Unusual shows whether a load changed the record.
    EffectParams p;
    // "ring" and "wave" load only after SaveNamedLayoutAndShape has written those entries; without
    // them the layout reports itself missing, as MissingLayoutReportsOnceThroughTheLayout shows.
    p.layout.name = "ring";
    p.shape.name = "wave";
    p.antialias = 1;
    p.createFromMask = 1;
    p.direction = 3;
    // A negative angle, so the U16 cast in ScalarBlock stores its two's-complement bits and the
    // signed value must come back through a 16-bit field.
    p.drawAngle = -45;
    p.space = 4321;
    p.wavering = 4;
    p.sticking = 17;
    p.locationRelationship = 2;
    p.nib = 1;
    p.height = 999;
    p.length = 9876;
    p.minLength = 12;
    p.thickness = 345;
    p.minThickness = 56;
    p.releasePosition = 78;
    p.fixReleasePoint = 0;
    return p;
}

// Serialises the scalars in file order at their stored widths (1,1,1,2,4,1,4,1,1,4,4,1,4,1,1,1
// bytes, 32 in all), so it serves both as the expected tail of a file and as a single comparison
// of every scalar.
std::string ScalarBlock(const EffectParams& p) {
    return Bytes()
        .U8(p.antialias).U8(p.createFromMask).U8(p.direction).U16(static_cast<uint16_t>(p.drawAngle))
        .U32(static_cast<uint32_t>(p.space)).U8(p.wavering).U32(static_cast<uint32_t>(p.sticking))
        .U8(p.locationRelationship).U8(p.nib).U32(static_cast<uint32_t>(p.height))
        .U32(static_cast<uint32_t>(p.length)).U8(p.minLength).U32(static_cast<uint32_t>(p.thickness))
        .U8(p.minThickness).U8(p.releasePosition).U8(p.fixReleasePoint)
        .out;
}

// Compares through the byte block, so each field is compared at its stored width and a failure
// shows the differing bytes.
void ExpectSameScalars(const EffectParams& a, const EffectParams& b) {
    EXPECT_EQ(ScalarBlock(a), ScalarBlock(b));
}

// Saves layout "ring" and shape "wave" so that presets naming them load.
void SaveNamedLayoutAndShape() {
    // The circle layout and the three-point curved shape differ from the default record, so
    // circleMode and curve after a load show that the named files were read.
    LayoutData ring;
    ring.SetCircleDefaults();
    ASSERT_TRUE(ring.Save("ring", false));
    ShapeData wave;
    wave.points = {{0, 0}, {50, 80}, {100, 0}};
    wave.curve = true;
    ASSERT_TRUE(wave.Save("wave", false));
}

TEST(EffectParams, FreshRecordHoldsTheDefaults) {
    EffectParams p;
    // The expected default block; the draw angle's default is stored as 0x8000.
    EXPECT_EQ(ScalarBlock(p),
              Bytes().U8(0).U8(0).U8(1).U16(0x8000).U32(10).U8(0).U32(0).U8(0).U8(0).U32(40).U32(200)
                  .U8(70).U32(10).U8(100).U8(50).U8(1).out);
    EXPECT_EQ(p.layout.name, "latest");
    EXPECT_FALSE(p.layout.circleMode);
    EXPECT_EQ(p.shape.points.size(), 2u);
}

TEST(EffectParams, MissingPresetLoadsTheDefaultsSilently) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    EffectParams p = Unusual();
    // A name with no file counts as success: the record is reset to the defaults rather than
    // keeping the Unusual values, and no box is raised.
    EXPECT_TRUE(p.Load("nothing here"));
    ExpectSameScalars(p, EffectParams());
    EXPECT_EQ(p.layout.name, "latest");
    EXPECT_TRUE(messages.requests().empty());
}

TEST(EffectParams, SaveWritesTheExactBytesAndLoadRestoresEveryField) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    SaveNamedLayoutAndShape();
    const EffectParams saved = Unusual();
    EffectParams writer = saved;
    // With false the file takes the given name; with true it goes to "latest" whatever the name,
    // see SaveAsLatestAndRefusals.
    ASSERT_TRUE(writer.Save("focus", false));
    const std::string bytes = test::ReadFileBytes(module.Entry("preset", "focus.zelpreset"));
    // The 32-byte scalar block plus 9 tag bytes and 2 version bytes leave 12 bytes for the two
    // names, four characters each.
    EXPECT_EQ(bytes.size(), 47u + 4 + 4);
    // Current layout: the bare tag "zelpreset", version 2000, the layout name, the shape name,
    // then the scalar block.
    EXPECT_EQ(bytes, Bytes().Raw("zelpreset").U16(2000).Str("ring").Str("wave").out + ScalarBlock(saved));

    EffectParams loaded;
    ASSERT_TRUE(loaded.Load("focus"));
    ExpectSameScalars(loaded, saved);
    EXPECT_EQ(loaded.layout.name, "ring");
    // circleMode and curve live in the layout and shape files, so Load fetches each by the name
    // stored in the preset.
    EXPECT_TRUE(loaded.layout.circleMode);
    EXPECT_EQ(loaded.shape.name, "wave");
    EXPECT_TRUE(loaded.shape.curve);
    EXPECT_TRUE(messages.requests().empty());

    // "Along path" survives as its 16 bits.
    EffectParams along;
    along.drawAngle = DrawAngleAlongPath;
    ASSERT_TRUE(along.Save("along", false));
    // Starts from Unusual, whose angle is -45, so a match proves the value came from the file.
    EffectParams back = Unusual();
    ASSERT_TRUE(back.Load("along"));
    EXPECT_EQ(back.drawAngle, DrawAngleAlongPath);
}

TEST(EffectParams, SaveAsLatestAndRefusals) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    EffectParams p = Unusual();
    p.layout.name = p.shape.name = "latest";
    // With true the file is latest.zelpreset even though the name given is "whatever".
    ASSERT_TRUE(p.Save("whatever", true));
    EXPECT_TRUE(std::filesystem::exists(module.Entry("preset", "latest.zelpreset")));
    // The name "latest" is reserved for the true form; asking for it by name fails and raises
    // exactly one box reading "UsePluginMsg".
    EXPECT_FALSE(p.Save("latest", false)) << "the reserved name";
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text, "UsePluginMsg");

    ASSERT_TRUE(p.Save("mine", false));
    const std::string before = test::ReadFileBytes(module.Entry("preset", "mine.zelpreset"));
    // Changes a scalar so that an overwrite would change the file's bytes.
    p.space = 1;
    // The next box is answered cancel: saving over the existing entry asks, and cancel makes Save
    // return false and leaves the old bytes in place.
    messages.Answer(kMsgCancel);
    EXPECT_FALSE(p.Save("mine", false));
    EXPECT_EQ(test::ReadFileBytes(module.Entry("preset", "mine.zelpreset")), before);
}

TEST(EffectParams, VersionsUpTo3000Load) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    const EffectParams want = Unusual();
    // Versions 0, 2000 and 3000 all take the same body after the header; 3001 is refused in the
    // next test.
    for (unsigned version : {0u, 2000u, 3000u}) {
        module.WriteFile("preset/v.zelpreset",
                         Bytes().Raw("zelpreset").U16(version).Str("latest").Str("latest").out + ScalarBlock(want));
        EffectParams p;
        EXPECT_TRUE(p.Load("v")) << version;
        ExpectSameScalars(p, want);
    }
    EXPECT_TRUE(messages.requests().empty());
}

TEST(EffectParams, NewerVersionIsRefusedAndLatestTakesOver) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    EffectParams latest = Unusual();
    latest.layout.name = latest.shape.name = "latest";
    // Writes latest.zelpreset with the Unusual values so that the fallback after a refusal can be
    // seen.
    ASSERT_TRUE(latest.Save("", true));
    module.WriteFile("preset/new.zelpreset",
                     Bytes().Raw("zelpreset").U16(3001).Str("latest").Str("latest").out + ScalarBlock(EffectParams()));
    EffectParams p;
    // A refused version makes Load return false and raise one box naming the file's path, and the
    // record then holds the content of "latest".
    EXPECT_FALSE(p.Load("new"));
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text, module.Entry("preset", "new.zelpreset") + "\nWrongVersionMsg");
    EXPECT_EQ(messages.requests()[0].caption, "File read error");
    ExpectSameScalars(p, latest);
}

TEST(EffectParams, OlderHeaderLoadsAndItsSkippedFieldsDoNothing) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    SaveNamedLayoutAndShape();
    const EffectParams want = Unusual();
    // Older layout: ".zelpreset" written as a Str, four skipped bytes, the layout and shape names,
    // four more skipped bytes, then the scalars; all-zero and all-0xFF filler give the same
    // result, so the skipped bytes are not interpreted.
    for (const char* skipped : {"\0\0\0\0", "\xFF\xFF\xFF\xFF"}) {
        const std::string junk(skipped, 4);
        module.WriteFile("preset/old.zelpreset", Bytes().Str(".zelpreset").Raw(junk).Str("ring").Str("wave")
                                                     .Raw(junk).out + ScalarBlock(want));
        EffectParams p;
        ASSERT_TRUE(p.Load("old"));
        ExpectSameScalars(p, want);
        EXPECT_EQ(p.layout.name, "ring");
        EXPECT_EQ(p.shape.name, "wave");
    }
    EXPECT_TRUE(messages.requests().empty());
}

TEST(EffectParams, DamagedPresetsFallBack) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    EffectParams latest = Unusual();
    latest.layout.name = latest.shape.name = "latest";
    // A valid "latest" that each failed case below falls back to.
    ASSERT_TRUE(latest.Save("", true));

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"unknown header", "not a preset at all, really"},
        {"older header with another extension", Bytes().Str(".zellayout").U32(0).Str("latest").Str("latest").U32(0).out +
                                                   ScalarBlock(EffectParams())},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        // Cleared so that each case counts only its own box.
        messages.Clear();
        module.WriteFile("preset/bad.zelpreset", c.bytes);
        EffectParams p;
        // An empty or unrecognised file is a read failure with a box, unlike a missing file, which
        // loads the defaults silently.
        EXPECT_FALSE(p.Load("bad")) << c.what;
        ASSERT_EQ(messages.requests().size(), 1u) << c.what;
        EXPECT_EQ(messages.requests()[0].text, module.Entry("preset", "bad.zelpreset") + "\nNotSupportMsg");
        ExpectSameScalars(p, latest);  // the content of "latest"
    }

    // A damaged "latest" itself: the box adds "LoadDefaultMsg", then defaults.
    messages.Clear();
    module.WriteFile("preset/latest.zelpreset", "garbage");
    EffectParams p = Unusual();
    // When "latest" itself fails there is nothing further to fall back on: one box carries both
    // messages and the record is reset to the defaults, replacing the Unusual values.
    EXPECT_FALSE(p.Load("latest"));
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text,
              module.Entry("preset", "latest.zelpreset") + "\nNotSupportMsg\nLoadDefaultMsg");
    ExpectSameScalars(p, EffectParams());
}

TEST(EffectParams, TruncatedFilesAreNotSupportedAtEveryLength) {
    ScopedModuleFolder module;
    SaveNamedLayoutAndShape();
    EffectParams writer = Unusual();
    ASSERT_TRUE(writer.Save("full", false));
    const std::string full = test::ReadFileBytes(module.Entry("preset", "full.zelpreset"));
    // The same names and scalars, built by hand in the older layout.
    const std::string older = Bytes().Str(".zelpreset").U32(0).Str("ring").Str("wave").U32(0).out + ScalarBlock(writer);
    for (const std::string* file : {&full, &older}) {
        // Every prefix from 0 bytes up to one byte short must fail, so no cut-off point reads as a
        // complete preset.
        for (size_t length = 0; length < file->size(); ++length) {
            module.WriteFile("preset/cut.zelpreset", file->substr(0, length));
            // A fresh recorder for each length, so each prefix must raise exactly one box.
            MessageRecorder messages;
            EffectParams p = Unusual();
            EXPECT_FALSE(p.Load("cut")) << length;
            ASSERT_EQ(messages.requests().size(), 1u) << length;
            EXPECT_NE(messages.requests()[0].text.find("NotSupportMsg"), std::string::npos) << length;
            ExpectSameScalars(p, EffectParams());  // no "latest" here: the defaults
        }
    }
}

TEST(EffectParams, MissingLayoutReportsOnceThroughTheLayout) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    // The layout name "gone" has no file in this folder.
    module.WriteFile("preset/p.zelpreset",
                     Bytes().Raw("zelpreset").U16(2000).Str("gone").Str("latest").out + ScalarBlock(Unusual()));
    EffectParams p;
    EXPECT_FALSE(p.Load("p"));
    ASSERT_EQ(messages.requests().size(), 1u);
    // The only box comes from the layout's own load and names layout/gone.zellayout; the preset
    // load adds none of its own.
    EXPECT_EQ(messages.requests()[0].text, module.Entry("layout", "gone.zellayout") + "\nFileNotFoundMsg");
    EXPECT_EQ(p.layout.name, "latest") << "the layout fell back by itself";
    ExpectSameScalars(p, EffectParams());  // the scalars were not read
}

TEST(EffectParams, FourByteFieldsKeepTheirLow16Bits) {
    ScopedModuleFolder module;
    EffectParams big;
    // As 32 bits, 70000 is 0x11170, 65736 is 0x100C8 and -70000 is 0xFFFEEE90.
    big.space = 70000;
    big.length = 65536 + 200;
    big.thickness = -70000;
    ASSERT_TRUE(big.Save("big", false));
    EffectParams p;
    ASSERT_TRUE(p.Load("big"));
    // Only the low 16 bits survive, read back as signed: 0x1170 is 4464, 0x00C8 is 200, 0xEE90 is
    // -4464.
    EXPECT_EQ(p.space, 4464);
    EXPECT_EQ(p.length, 200);
    EXPECT_EQ(p.thickness, -4464);
}

TEST(EffectParams, UnopenableFileChangesNothingAndSaysNothing) {
    ScopedModuleFolder module;
    MessageRecorder messages;
    std::filesystem::create_directories(module.Entry("preset", "dir.zelpreset"));
    EffectParams p = Unusual();
    // A folder with the entry's name exists but is not a file: no entry.
    EXPECT_TRUE(p.Load("dir"));
    module.WriteFile("preset/locked.zelpreset", "zelpreset");
    ::chmod(module.Entry("preset", "locked.zelpreset").c_str(), 0);
    // Runs only where the permission change really blocks reading, which it may not for a
    // privileged user; an unreadable file makes Load fail, leaves every scalar as it was and
    // raises no box.
    if (::access(module.Entry("preset", "locked.zelpreset").c_str(), R_OK) != 0) {
        EffectParams q = Unusual();
        EXPECT_FALSE(q.Load("locked"));
        ExpectSameScalars(q, Unusual());
    }
    EXPECT_TRUE(messages.requests().empty());
}

}  // namespace
}  // namespace velmark
