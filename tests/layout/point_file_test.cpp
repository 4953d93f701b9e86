// Layout (.zellayout) and shape (.zelshape) entry files: exact bytes on
// save, the headers and versions accepted on load, the low-16-bit rule, the
// fallbacks and messages of a failed load, damaged and truncated files, the
// refusals of a save, and CopyTo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "layout/layout_data.h"
#include "shape/shape_data.h"
#include "store/data_store.h"
#include "tests/layout/allocation_probe.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

using test::AllocationProbe;
using test::Bytes;
using test::MessageRecorder;
using test::ReadFileBytes;
using test::ScopedModuleFolder;

// The two kinds of point files side by side.
struct Kind {
    // Label is only used in trace text. Kind picks which fixture object a case works on. Folder
    // and extension locate the entry on disk. Magic is the leading text CurrentFile writes, which
    // is what Load checks to tell a layout file from a shape file.
    const char* label;
    int kind;
    const char* folder;
    const char* extension;
    const char* magic;
};
const Kind kLayout{"layout", kLayoutKind, "layout", ".zellayout", "zellayout"};
const Kind kShape{"shape", kShapeKind, "shape", ".zelshape", "zelshape"};

using PointList = std::vector<IntPoint>;

// Raw 32-bit fields of one point as they stand in a file.
struct RawPoint {
    // Unsigned, so a case can store any 32-bit pattern, such as 0xFFFFFFFF, and check how Load
    // turns it into a signed coordinate.
    uint32_t x, y;
};

// Builds the part after the header: one mode byte, a 32-bit point count, then an x and y field per
// point. The count is passed separately from the list so a file can claim more points than it
// holds, as OverclaimedCountAllocatesOnlyWhatTheFileHolds needs.
std::string Body(unsigned mode, uint32_t count, const std::vector<RawPoint>& points) {
    Bytes b;
    b.U8(mode).U32(count);
    for (const RawPoint& p : points) b.U32(p.x).U32(p.y);
    return b.out;
}

// A current-format file is the magic, a 16-bit version (2000 unless given), then the body. That
// makes the header 9 + 2 + 1 + 4 = 16 bytes for a layout and 8 + 2 + 1 + 4 = 15 for a shape.
// SaveRefusals compares saved files against this, so it must match Save byte for byte.
std::string CurrentFile(const Kind& k, unsigned mode, const std::vector<RawPoint>& points,
                        unsigned version = 2000) {
    return Bytes().Raw(k.magic).U16(version).out +
           Body(mode, static_cast<uint32_t>(points.size()), points);
}

// An older-format file starts with a text tag and a fixed 32-bit word before the body.
// HeadersAndVersions shows Load accepts this word when the tag matches the kind.
std::string OlderFile(const std::string& text, unsigned mode, const std::vector<RawPoint>& points) {
    return Bytes().Str(text).U32(0xA5A5A5A5u).out +
           Body(mode, static_cast<uint32_t>(points.size()), points);
}

// Fixture shared by every test. It holds one layout and one shape object, a module folder, and a
// recorder that captures each message box that Load or Save requests.
class PointFileTest : public ::testing::Test {
protected:
    // Prepares the layout and shape kind folders before each test, so Save and Write have
    // somewhere to put entries.
    void SetUp() override {
        KindFolder("layout");
        KindFolder("shape");
    }

    // The full path of an entry. Tests use it both to read files back and to build the exact text
    // a read-error message must show.
    std::string Path(const Kind& k, const std::string& name) const {
        return folder.Entry(k.folder, name + k.extension);
    }
    void Write(const Kind& k, const std::string& name, const std::string& bytes) const {
        test::WriteFileBytes(Path(k, name), bytes);
    }

    // Returns the matching object through its LineData base, so one loop body can exercise both
    // kinds.
    LineData& Data(const Kind& k) {
        return k.kind == kLayoutKind ? static_cast<LineData&>(layout) : static_cast<LineData&>(shape);
    }
    // The flag carried by the mode byte: circleMode for a layout, curve for a shape.
    bool Mode(const Kind& k) const { return k.kind == kLayoutKind ? layout.circleMode : shape.curve; }
    void SetMode(const Kind& k, bool on) {
        if (k.kind == kLayoutKind) {
            layout.circleMode = on;
        } else {
            shape.curve = on;
        }
    }
    // Puts recognisable content into the object of kind k.
    void Scribble(const Kind& k) {
        // Gives the object content that no test file and no default holds. A later check can then
        // tell whether Load left the object alone, took a file's content, or reset it.
        Data(k).points = {{7, 8}, {9, 10}, {11, 12}};
        Data(k).name = "scribbled";
        SetMode(k, true);
    }
    // True when the object of kind k holds its defaults.
    bool IsReset(const Kind& k) {
        // The defaults are the name "latest" with the mode off. Points are (0, 0), (0, 100) for a
        // layout and (0, 0), (100, 0) for a shape.
        if (k.kind == kLayoutKind) {
            return layout.name == "latest" && !layout.circleMode &&
                   layout.points == PointList{{0, 0}, {0, 100}};
        }
        return shape.name == "latest" && !shape.curve && shape.points == PointList{{0, 0}, {100, 0}};
    }
    void ExpectReadError(const MessageRequest& m, const std::string& path, const std::string& key,
                         bool withDefault) {
        // A read error always shows the entry path and the message key on separate lines.
        // "LoadDefaultMsg" is added as a third line only when the failing entry is "latest"
        // itself, as FailingLatestResetsAfterThreeLines shows.
        EXPECT_EQ(m.caption, "File read error");
        EXPECT_EQ(m.style, kMsgOK | kMsgIconExclamation);
        EXPECT_EQ(m.text, path + "\n" + key + (withDefault ? "\nLoadDefaultMsg" : ""));
    }

    // The recorder answers Cancel unless told otherwise (SaveRefusals), so any overwrite prompt
    // declines by default.
    ScopedModuleFolder folder;
    MessageRecorder messages;
    LayoutData layout;
    ShapeData shape;
};

// SetCircleDefaults stores centre (50, 50), radii (73, 73) and, in the third point, begin 0 and
// move 360. That is the same layout CircleLayout uses in the picture tests.
TEST_F(PointFileTest, FreshObjectsHoldTheDefaults) {
    EXPECT_TRUE(IsReset(kLayout));
    EXPECT_TRUE(IsReset(kShape));
    EXPECT_TRUE(shape.technicalNib);
    EXPECT_FALSE(shape.fixReleasePoint);
    EXPECT_EQ(shape.releasePosition, 50.0);
    EXPECT_EQ(shape.lengthPercent, 100.0);
    layout.SetCircleDefaults();
    EXPECT_TRUE(layout.circleMode);
    EXPECT_EQ(layout.points, (PointList{{50, 50}, {73, 73}, {0, 360}}));
}

// Each case checks the full file against hand-laid bytes. For example -500 is 0xFFFFFE0C, stored
// low byte first as 0C FE FF FF, and 70000 is 0x00011170, stored as 70 11 01 00. Save must also
// leave the object's name untouched.
TEST_F(PointFileTest, SaveWritesEveryByteAsLaidOut) {
    struct Case {
        const Kind* kind;
        bool mode;
        PointList points;
        std::vector<unsigned char> want;
    } cases[] = {
        {&kLayout, true, {{-500, 499}, {70000, -1}, {0, 100}},
         {'z', 'e', 'l', 'l', 'a', 'y', 'o', 'u', 't',  // magic
          0xD0, 0x07,                                   // version 2000
          0x01,                                         // Circle
          0x03, 0x00, 0x00, 0x00,                       // 3 points
          0x0C, 0xFE, 0xFF, 0xFF, 0xF3, 0x01, 0x00, 0x00,  // -500, 499
          0x70, 0x11, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // 70000 (all 32 bits), -1
          0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00}},  // 0, 100
        {&kLayout, false, {{0, 0}, {0, 100}},
         {'z', 'e', 'l', 'l', 'a', 'y', 'o', 'u', 't', 0xD0, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00,
          0x00, 0x00}},
        {&kShape, true, {{0, 0}, {100, -100}},
         {'z', 'e', 'l', 's', 'h', 'a', 'p', 'e',  // magic
          0xD0, 0x07,                              // version 2000
          0x01,                                    // curve
          0x02, 0x00, 0x00, 0x00,                  // 2 points
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, 0
          0x64, 0x00, 0x00, 0x00, 0x9C, 0xFF, 0xFF, 0xFF}},  // 100, -100
        {&kShape, false, {},
         {'z', 'e', 'l', 's', 'h', 'a', 'p', 'e', 0xD0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        const Kind& k = *c.kind;
        SCOPED_TRACE(std::string(k.label) + " with " + std::to_string(c.points.size()) + " points");
        Data(k).points = c.points;
        SetMode(k, c.mode);
        Data(k).name = "unchanged";
        // The second argument false means an ordinary named save; true writes "latest" instead
        // (SaveRefusals).
        ASSERT_TRUE(Data(k).Save("saved", false));
        EXPECT_EQ(Data(k).name, "unchanged");
        const std::string got = ReadFileBytes(Path(k, "saved"));
        const size_t header = k.kind == kLayoutKind ? 16 : 15;
        EXPECT_EQ(got.size(), header + 8 * c.points.size());
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(static_cast<unsigned char>(got[i]), c.want[i]) << "byte " << i;
        }
        // Removed so the next case of the same kind does not meet an existing "saved" and get an
        // overwrite prompt, which the recorder would cancel.
        std::filesystem::remove(Path(k, "saved"));
    }
    EXPECT_TRUE(messages.requests().empty());
}

// Reset between Save and Load makes sure the checked values come from the file, not from leftovers
// in the object. Load also renames the object to the entry it read.
TEST_F(PointFileTest, SaveAndLoadRoundTrip) {
    for (const Kind* kp : {&kLayout, &kShape}) {
        const Kind& k = *kp;
        SCOPED_TRACE(k.label);
        Data(k).points = {{-500, 499}, {70000, -70000}, {32767, -32768}};
        SetMode(k, true);
        ASSERT_TRUE(Data(k).Save("trip", false));
        Data(k).Reset();
        ASSERT_TRUE(Data(k).Load("trip"));
        EXPECT_TRUE(Mode(k));
        EXPECT_EQ(Data(k).name, "trip");
        EXPECT_EQ(Data(k).points, (PointList{{-500, 499}, {70000, -70000}, {32767, -32768}}));
    }
    EXPECT_TRUE(messages.requests().empty());
}

// The file holds only the mode and the points. The nib, release and length values set after Reset
// must therefore survive the Load unchanged.
TEST_F(PointFileTest, ShapeLoadKeepsThePerLineValues) {
    shape.points = {{0, 10}, {60, -20}, {100, 0}};
    shape.curve = true;
    ASSERT_TRUE(shape.Save("bend", false));
    shape.Reset();
    shape.technicalNib = false;
    shape.fixReleasePoint = true;
    shape.releasePosition = 12.5;
    shape.lengthPercent = 80.0;
    ASSERT_TRUE(shape.Load("bend"));
    EXPECT_TRUE(shape.curve);
    EXPECT_EQ(shape.points, (PointList{{0, 10}, {60, -20}, {100, 0}}));
    EXPECT_FALSE(shape.technicalNib);
    EXPECT_TRUE(shape.fixReleasePoint);
    EXPECT_EQ(shape.releasePosition, 12.5);
    EXPECT_EQ(shape.lengthPercent, 80.0);
}

// The rules these cases pin down: any version from 0 to 3000 loads, and anything above gives
// WrongVersionMsg. The magic and the older tag are case-sensitive. A file of the other kind, a
// text file or an empty file gives NotSupportMsg. A shape also accepts the ".zelruler" older tag.
TEST_F(PointFileTest, HeadersAndVersions) {
    const std::vector<RawPoint> two = {{1, 2}, {3, 4}};
    const PointList twoPoints = {{1, 2}, {3, 4}};
    struct Case {
        const char* what;
        const Kind* kind;
        std::string bytes;
        const char* message;  // null: loads
    } cases[] = {
        {"current layout", &kLayout, CurrentFile(kLayout, 1, two), nullptr},
        {"layout version 3000", &kLayout, CurrentFile(kLayout, 1, two, 3000), nullptr},
        {"layout version 0", &kLayout, CurrentFile(kLayout, 1, two, 0), nullptr},
        {"layout version 3001", &kLayout, CurrentFile(kLayout, 1, two, 3001), "WrongVersionMsg"},
        {"layout version 65535", &kLayout, CurrentFile(kLayout, 1, two, 65535), "WrongVersionMsg"},
        {"older layout header", &kLayout, OlderFile(".zellayout", 1, two), nullptr},
        {"older header of a shape in a layout", &kLayout, OlderFile(".zelshape", 1, two),
         "NotSupportMsg"},
        {"layout with a shape's magic", &kLayout, CurrentFile(kShape, 1, two), "NotSupportMsg"},
        {"layout magic in another case", &kLayout,
         Bytes().Raw("ZELLAYOUT").U16(2000).out + Body(1, 2, two), "NotSupportMsg"},
        {"older layout header in another case", &kLayout, OlderFile(".ZELLAYOUT", 1, two),
         "NotSupportMsg"},
        {"current shape", &kShape, CurrentFile(kShape, 1, two), nullptr},
        {"shape version 3000", &kShape, CurrentFile(kShape, 1, two, 3000), nullptr},
        {"shape version 3001", &kShape, CurrentFile(kShape, 1, two, 3001), "WrongVersionMsg"},
        {"older shape header", &kShape, OlderFile(".zelshape", 1, two), nullptr},
        {"older ruler header", &kShape, OlderFile(".zelruler", 1, two), nullptr},
        {"older layout header in a shape", &kShape, OlderFile(".zellayout", 1, two),
         "NotSupportMsg"},
        {"shape with a layout's magic", &kShape, CurrentFile(kLayout, 1, two), "NotSupportMsg"},
        {"text file", &kShape, "x,y\n1,2\n", "NotSupportMsg"},
        {"empty file", &kLayout, "", "NotSupportMsg"},
    };
    for (const Case& c : cases) {
        const Kind& k = *c.kind;
        SCOPED_TRACE(c.what);
        messages.Clear();
        Write(k, "entry", c.bytes);
        Scribble(k);
        const bool loaded = Data(k).Load("entry");
        // A successful load replaces points, mode and name and shows nothing.
        if (c.message == nullptr) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(messages.requests().empty());
            EXPECT_EQ(Data(k).points, twoPoints);
            EXPECT_TRUE(Mode(k));
            EXPECT_EQ(Data(k).name, "entry");
        } else {
            // A failed named load shows exactly one box without the default line, then falls back
            // to "latest".
            EXPECT_FALSE(loaded);
            ASSERT_EQ(messages.requests().size(), 1u);
            ExpectReadError(messages.requests()[0], Path(k, "entry"), c.message, false);
            // "latest" does not exist: the fallback resets.
            EXPECT_TRUE(IsReset(k));
        }
    }
}

// Only a zero byte turns the mode off; 1, 2 and 255 all read as on.
TEST_F(PointFileTest, ModeByteAnyNonZeroValueIsOn) {
    for (const Kind* kp : {&kLayout, &kShape}) {
        for (unsigned mode : {0u, 1u, 2u, 255u}) {
            Write(*kp, "m", CurrentFile(*kp, mode, {{0, 0}, {1, 1}, {2, 2}}));
            ASSERT_TRUE(Data(*kp).Load("m"));
            EXPECT_EQ(Mode(*kp), mode != 0) << kp->label << " mode " << mode;
        }
    }
}

// Every raw field is read as a full signed 32-bit value. For example 0xFFFFFFFF - i becomes -1 -
// i, 0xFFFEEE90 becomes -70000, and 0x0001FFFF stays 131071 instead of being cut to 16 bits.
TEST_F(PointFileTest, CountAndCoordinatesUseAll32Bits) {
    std::vector<RawPoint> many;
    PointList manyWant;
    for (uint32_t i = 0; i < 40000; ++i) {
        many.push_back({i, 0xFFFFFFFFu - i});
        manyWant.push_back({static_cast<int32_t>(i), -1 - static_cast<int32_t>(i)});
    }
    struct Case {
        const char* what;
        uint32_t count;
        std::vector<RawPoint> stored;
        PointList want;
    } cases[] = {
        {"a count beyond 32767 reads every point", 40000u, many, manyWant},
        {"coordinates beyond the 16-bit range", 3,
         {{0x0001FFFFu, 0x00008000u}, {0x00007FFFu, 0xFFFF0001u}, {70000u, 0xFFFEEE90u}},
         {{131071, 32768}, {32767, -65535}, {70000, -70000}}},
        {"values within 16 bits read as before", 2, {{0x00007FFFu, 0xFFFF8000u}, {0, 100}},
         {{32767, -32768}, {0, 100}}},
    };
    for (const Kind* kp : {&kLayout, &kShape}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kp->label) + ": " + c.what);
            // Written with mode 0, so Scribble's mode on is overwritten too. Only the points are
            // checked here.
            Write(*kp, "low", Bytes().Raw(kp->magic).U16(2000).out + Body(0, c.count, c.stored));
            Scribble(*kp);
            EXPECT_TRUE(Data(*kp).Load("low"));
            EXPECT_EQ(Data(*kp).points, c.want);
        }
    }
    EXPECT_TRUE(messages.requests().empty());
}

// Loading "latest" when it does not exist counts as first use: it succeeds silently with defaults.
// A missing named entry fails with FileNotFoundMsg and then takes "latest", or the defaults if
// that is missing as well.
TEST_F(PointFileTest, MissingEntries) {
    for (const Kind* kp : {&kLayout, &kShape}) {
        const Kind& k = *kp;
        SCOPED_TRACE(k.label);

        // No "latest" yet: first use, defaults, success, no message.
        messages.Clear();
        Scribble(k);
        EXPECT_TRUE(Data(k).Load("latest"));
        EXPECT_TRUE(IsReset(k));
        EXPECT_TRUE(messages.requests().empty());

        // A missing named entry: not-found box, then "latest" (missing: reset).
        Scribble(k);
        EXPECT_FALSE(Data(k).Load("gone"));
        ASSERT_EQ(messages.requests().size(), 1u);
        ExpectReadError(messages.requests()[0], Path(k, "gone"), "FileNotFoundMsg", false);
        EXPECT_TRUE(IsReset(k));

        // The same with a "latest" present: its content is taken.
        messages.Clear();
        // With a readable "latest", the fallback loads it fully, so name, mode and points all come
        // from that file even though Load reports failure.
        Write(k, "latest", CurrentFile(k, 1, {{5, 6}, {7, 8}}));
        Scribble(k);
        EXPECT_FALSE(Data(k).Load("gone"));
        ASSERT_EQ(messages.requests().size(), 1u);
        ExpectReadError(messages.requests()[0], Path(k, "gone"), "FileNotFoundMsg", false);
        EXPECT_EQ(Data(k).points, (PointList{{5, 6}, {7, 8}}));
        EXPECT_TRUE(Mode(k));
        EXPECT_EQ(Data(k).name, "latest");
    }
}

TEST_F(PointFileTest, NamesThatLeaveTheFolderAreNotFound) {
    // Sound files where each name would lead; a name read from a preset
    // must not reach them.
    for (const Kind* kp : {&kLayout, &kShape}) {
        const Kind& k = *kp;
        const std::string sound = CurrentFile(k, 1, {{1, 2}, {3, 4}});
        folder.WriteFile(std::string("outside") + k.extension, sound);
        // The file a literal ".." name plus extension would open inside the kind folder.
        folder.WriteFile(std::string(k.folder) + "/" + ".." + k.extension, sound);
        folder.WriteFile(std::string(k.folder) + "/a\\b" + k.extension, sound);
        for (const std::string& name :
             {std::string("../outside"), std::string(".."), std::string("a\\b"), std::string("x\0y", 3)}) {
            SCOPED_TRACE(std::string(k.label) + " " + name);
            messages.Clear();
            Scribble(k);
            EXPECT_FALSE(Data(k).Load(name));
            ASSERT_EQ(messages.requests().size(), 1u);
            // The message still shows the path as joined from the raw name, not wherever that path
            // would resolve.
            ExpectReadError(messages.requests()[0], Path(k, name), "FileNotFoundMsg", false);
            EXPECT_TRUE(IsReset(k));  // "latest" is missing
        }
    }
}

// Version 4000 is above the accepted 3000, so "latest" itself fails. It gets the extra default
// line and ends reset.
TEST_F(PointFileTest, FailingLatestResetsAfterThreeLines) {
    for (const Kind* kp : {&kLayout, &kShape}) {
        const Kind& k = *kp;
        SCOPED_TRACE(k.label);
        Write(k, "latest", CurrentFile(k, 1, {{5, 6}}, 4000));

        messages.Clear();
        Scribble(k);
        EXPECT_FALSE(Data(k).Load("latest"));
        ASSERT_EQ(messages.requests().size(), 1u);
        ExpectReadError(messages.requests()[0], Path(k, "latest"), "WrongVersionMsg", true);
        EXPECT_TRUE(IsReset(k));

        // A failing named entry whose fallback fails too: two boxes.
        messages.Clear();
        // "junk" fails the header check. The fallback to the broken "latest" then adds its own
        // box, so two boxes appear in order: the named entry first, then "latest".
        Write(k, "broken", "junk");
        Scribble(k);
        EXPECT_FALSE(Data(k).Load("broken"));
        ASSERT_EQ(messages.requests().size(), 2u);
        ExpectReadError(messages.requests()[0], Path(k, "broken"), "NotSupportMsg", false);
        ExpectReadError(messages.requests()[1], Path(k, "latest"), "WrongVersionMsg", true);
        EXPECT_TRUE(IsReset(k));
    }
}

// Each file is first shown to load whole, so every failure below comes from the cut alone. Every
// prefix, including the empty one, must give NotSupportMsg and a reset.
TEST_F(PointFileTest, EveryTruncationIsNotSupported) {
    const std::vector<RawPoint> pts = {{10, 20}, {30, 40}, {50, 60}};
    struct Case {
        const Kind* kind;
        std::string bytes;
    } cases[] = {
        {&kLayout, CurrentFile(kLayout, 1, pts)},
        {&kLayout, OlderFile(".zellayout", 1, pts)},
        {&kShape, CurrentFile(kShape, 1, pts)},
        {&kShape, OlderFile(".zelruler", 1, pts)},
    };
    for (const Case& c : cases) {
        const Kind& k = *c.kind;
        // The whole file loads ...
        Write(k, "cut", c.bytes);
        ASSERT_TRUE(Data(k).Load("cut"));
        ASSERT_EQ(Data(k).points.size(), 3u);
        // ... and every shorter prefix is refused.
        for (size_t length = 0; length < c.bytes.size(); ++length) {
            SCOPED_TRACE(std::string(k.label) + " cut at " + std::to_string(length) + " of " +
                         std::to_string(c.bytes.size()));
            messages.Clear();
            Write(k, "cut", c.bytes.substr(0, length));
            Scribble(k);
            EXPECT_FALSE(Data(k).Load("cut"));
            ASSERT_EQ(messages.requests().size(), 1u);
            ExpectReadError(messages.requests()[0], Path(k, "cut"), "NotSupportMsg", false);
            EXPECT_TRUE(IsReset(k));
        }
    }
}

// The probe records the largest allocation made during Load, which must stay below 16384 bytes.
// Reserving the claimed 32767 points up front would already need 262136 bytes, and 0xFFFFFFFF
// points about 34 GB. The count 0x00010002 also fails, although its low 16 bits are 2, the number
// of points present, so the full 32-bit count is used.
TEST_F(PointFileTest, OverclaimedCountAllocatesOnlyWhatTheFileHolds) {
    // The count says more points than the file holds (up to 34 GB of them).
    for (const Kind* kp : {&kLayout, &kShape})
    for (uint32_t count : {32767u, 0x00010002u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(std::string(kp->label) + " count " + std::to_string(count));
        messages.Clear();
        Write(*kp, "liar", Bytes().Raw(kp->magic).U16(2000).out + Body(0, count, {{1, 2}, {3, 4}}));
        size_t largest = 0;
        {
            AllocationProbe probe;
            EXPECT_FALSE(Data(*kp).Load("liar"));
            largest = probe.LargestRequest();
        }
        EXPECT_LT(largest, 16384u);
        ASSERT_EQ(messages.requests().size(), 1u);
        ExpectReadError(messages.requests()[0], Path(*kp, "liar"), "NotSupportMsg", false);
        EXPECT_TRUE(IsReset(*kp));
    }
}

// Lowers the soft limit of open files so that the next open fails, for the
// lifetime of the object.
class NoFreeFileDescriptors {
public:
    // dup returns the lowest free descriptor, and closing it frees that slot again. Setting the
    // soft limit to that number means every free slot is now at or above the limit, so the next
    // open fails. For example, with 0 to 5 open, dup gives 6 and the limit 6 leaves no room.
    NoFreeFileDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int probe = ::dup(0);
        ::close(probe);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(probe);  // the lowest free descriptor is out of range
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    // Restores the limit saved at construction, so later tests can open files again.
    ~NoFreeFileDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// Unlike a missing file, an entry that exists but cannot be opened fails with no message and no
// fallback. The object keeps the scribbled content.
TEST_F(PointFileTest, ExistingFileThatCannotBeOpenedChangesNothing) {
    for (const Kind* kp : {&kLayout, &kShape}) {
        SCOPED_TRACE(kp->label);
        Write(*kp, "locked", CurrentFile(*kp, 0, {{1, 2}, {3, 4}}));
        // The file itself is fine: it loads while descriptors are free.
        ASSERT_TRUE(Data(*kp).Load("locked"));
        Scribble(*kp);
        bool loaded = true;
        {
            NoFreeFileDescriptors exhausted;
            loaded = Data(*kp).Load("locked");
        }
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(messages.requests().empty());
        EXPECT_EQ(Data(*kp).points, (PointList{{7, 8}, {9, 10}, {11, 12}}));
        EXPECT_EQ(Data(*kp).name, "scribbled");
        EXPECT_TRUE(Mode(*kp));
    }
}

TEST_F(PointFileTest, UnreadablePermissionsChangeNothing) {
    // Root bypasses permission checks, so chmod 0 would not stop the read.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    for (const Kind* kp : {&kLayout, &kShape}) {
        Write(*kp, "locked", CurrentFile(*kp, 0, {{1, 2}, {3, 4}}));
        ::chmod(Path(*kp, "locked").c_str(), 0);
        Scribble(*kp);
        EXPECT_FALSE(Data(*kp).Load("locked"));
        EXPECT_TRUE(messages.requests().empty());
        EXPECT_EQ(Data(*kp).name, "scribbled");
    }
}

// "latest" typed as a name is refused with UsePluginMsg and nothing is written, but the check is
// case-sensitive.
TEST_F(PointFileTest, SaveRefusals) {
    for (const Kind* kp : {&kLayout, &kShape}) {
        const Kind& k = *kp;
        SCOPED_TRACE(k.label);
        Data(k).points = {{1, 1}, {2, 2}};

        // "latest" typed by the user.
        messages.Clear();
        EXPECT_FALSE(Data(k).Save("latest", false));
        ASSERT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(messages.requests()[0].text, "UsePluginMsg");
        EXPECT_EQ(messages.requests()[0].caption, "Information");
        EXPECT_EQ(messages.requests()[0].style, kMsgOK | kMsgIconInformation);
        EXPECT_FALSE(std::filesystem::exists(Path(k, "latest")));

        // "Latest" is an ordinary name.
        messages.Clear();
        EXPECT_TRUE(Data(k).Save("Latest", false));
        EXPECT_TRUE(messages.requests().empty());
        EXPECT_TRUE(std::filesystem::exists(Path(k, "Latest")));

        // Overwrite: declined keeps the old bytes, accepted replaces them.
        const std::string old = CurrentFile(k, 0, {{9, 9}});
        Write(k, "mine", old);
        messages.Clear();
        // An existing entry prompts with OverwriteMsg. With the default Cancel answer the old
        // bytes stay.
        EXPECT_FALSE(Data(k).Save("mine", false));  // the recorder answers Cancel
        ASSERT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(messages.requests()[0].text, "OverwriteMsg");
        EXPECT_EQ(messages.requests()[0].caption, "Confirm");
        EXPECT_EQ(messages.requests()[0].style, kMsgOK | kMsgCancel | kMsgIconQuestion);
        EXPECT_EQ(ReadFileBytes(Path(k, "mine")), old);

        messages.Clear();
        // Answering OK lets the same save replace the file with the current points.
        messages.Answer(kMsgOK);
        EXPECT_TRUE(Data(k).Save("mine", false));
        EXPECT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(ReadFileBytes(Path(k, "mine")), CurrentFile(k, 0, {{1, 1}, {2, 2}}));

        // Saving as "latest" never asks, whatever name is passed.
        Write(k, "latest", old);
        messages.Clear();
        // Passing true writes "latest" with no prompt even though it exists, and the given name is
        // not used for any file.
        EXPECT_TRUE(Data(k).Save("anything", true));
        EXPECT_TRUE(messages.requests().empty());
        EXPECT_EQ(ReadFileBytes(Path(k, "latest")), CurrentFile(k, 0, {{1, 1}, {2, 2}}));
        EXPECT_FALSE(std::filesystem::exists(Path(k, "anything")));
    }
}

TEST_F(PointFileTest, NamesAreCleaned) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"a/b:c?", "a_b_c_"},
        {"*?\\/:\"<>|", "_________"},
        {"plain name", "plain name"},
        {"l\xC3\xA4ngs", "l\xC3\xA4ngs"},  // non-ASCII stays
    };
    for (const Kind* kp : {&kLayout, &kShape}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kp->label) + ": " + c.typed);
            EXPECT_TRUE(Data(*kp).Save(c.typed, false));
            EXPECT_TRUE(std::filesystem::exists(Path(*kp, c.stored)));
            EXPECT_TRUE(Data(*kp).Load(c.stored));
        }
    }
    EXPECT_TRUE(messages.requests().empty());
}

// CopyTo replaces the target's name, mode and whole point list; the target's longer four-point
// list is not merged.
TEST_F(PointFileTest, CopyToCopiesEverything) {
    LayoutData source;
    source.name = "src";
    source.circleMode = true;
    source.points = {{50, 50}, {10, 20}, {-90, 180}};
    LayoutData target;
    target.points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    source.CopyTo(target);
    EXPECT_EQ(target.name, "src");
    EXPECT_TRUE(target.circleMode);
    EXPECT_EQ(target.points, source.points);

    // Through the base class, and onto an object of another kind (ignored).
    LayoutData viaBase;
    // Calling through base references still copies between two layouts. Onto a shape the call
    // leaves the target at its defaults.
    static_cast<const LineData&>(source).CopyTo(static_cast<LineData&>(viaBase));
    EXPECT_EQ(viaBase.points, source.points);
    ShapeData other;
    static_cast<const LineData&>(source).CopyTo(static_cast<LineData&>(other));
    EXPECT_EQ(other.points, (PointList{{0, 0}, {100, 0}}));
    EXPECT_EQ(other.name, "latest");
}

// Release position and length percent are limited to 0..100 on copy, for example 150 becomes 100
// and -1 becomes 0. In-range fractions pass through exactly, and every other field is copied as
// is.
TEST_F(PointFileTest, ShapeCopyToClampsThePercentages) {
    struct Case {
        double release, length;
        double wantRelease, wantLength;
    } cases[] = {
        {150, 100, 100, 100},
        {-5, 100, 0, 100},
        {30, 120, 30, 100},
        {30, -1, 30, 0},
        {0, 100, 0, 100},
        {42.5, 77.25, 42.5, 77.25},
    };
    for (const Case& c : cases) {
        ShapeData source;
        source.name = "s";
        source.curve = true;
        source.technicalNib = false;
        source.fixReleasePoint = true;
        source.releasePosition = c.release;
        source.lengthPercent = c.length;
        source.points = {{0, 5}, {40, -5}, {100, 0}};
        ShapeData target;
        source.CopyTo(target);
        EXPECT_EQ(target.releasePosition, c.wantRelease) << c.release;
        EXPECT_EQ(target.lengthPercent, c.wantLength) << c.length;
        EXPECT_EQ(target.name, "s");
        EXPECT_TRUE(target.curve);
        EXPECT_FALSE(target.technicalNib);
        EXPECT_TRUE(target.fixReleasePoint);
        EXPECT_EQ(target.points, source.points);
    }
}

// Files written while the file size limit is tiny: every write beyond it
// fails (SIGXFSZ ignored, the write reports EFBIG).
class TinyFileSizeLimit {
public:
    // Exceeding RLIMIT_FSIZE normally raises SIGXFSZ, which ends the process. Ignoring the signal
    // first makes the write call fail with EFBIG instead.
    explicit TinyFileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Restores the limit before the handler, in reverse order of setup.
    ~TinyFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// A save that cannot complete must report failure, keep the previous "latest" bytes, and leave no
// other file in the kind folder. The 12-byte limit is smaller than either header, so even the
// first write of the new content fails.
TEST_F(PointFileTest, FailedWriteKeepsTheExistingEntry) {
    struct Case {
        const char* what;
        std::function<void()> fail;  // runs the save under the failing condition
    };
    for (const Kind* kp : {&kLayout, &kShape}) {
        const Kind& k = *kp;
        const std::string old = CurrentFile(k, 1, {{9, 9}});
        Data(k).points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        bool saved = true;
        const Case cases[] = {
            {"disk full", [&] {
                 TinyFileSizeLimit limit(12);
                 saved = Data(k).Save("keep", true);
             }},
            {"no file descriptor for the new file", [&] {
                 NoFreeFileDescriptors exhausted;
                 saved = Data(k).Save("keep", true);
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.label) + ": " + c.what);
            Write(k, "latest", old);
            // Reset before each case so the check proves this Save returned false.
            saved = true;
            c.fail();
            EXPECT_FALSE(saved);
            EXPECT_EQ(ReadFileBytes(Path(k, "latest")), old);
            // Nothing is left behind beside the entry.
            size_t files = 0;
            // Any extra entry, such as a half-written file, fails the name check and raises the
            // count above one.
            for (const auto& e : std::filesystem::directory_iterator(folder.path() + "/" + k.folder)) {
                ++files;
                EXPECT_EQ(e.path().filename().string(), std::string("latest") + k.extension);
            }
            EXPECT_EQ(files, 1u);
        }
    }
}

}  // namespace
}  // namespace velmark
