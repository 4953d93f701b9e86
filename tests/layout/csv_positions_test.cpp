// The CSV position file: fields, line endings, encodings, out-of-range
// values, the fallback to the default layout, and bounded memory on huge
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "layout/layout_data.h"
#include "tests/layout/allocation_probe.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

using test::AllocationProbe;
using test::ScopedModuleFolder;
using PointList = std::vector<IntPoint>;

// A failed read leaves exactly these two points, with circle mode off and the name "latest".
const PointList kResetPoints = {{0, 0}, {0, 100}};

// UTF-16 code units of an ASCII text, with a byte-order mark.
std::string Utf16(const std::string& ascii, bool littleEndian) {
    // The byte-order mark is FF FE for little-endian and FE FF for big-endian. Each character then
    // takes two bytes with a zero high byte, which is correct only for ASCII input.
    std::string out = littleEndian ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
    for (char c : ascii) {
        if (littleEndian) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

class CsvTest : public ::testing::Test {
protected:
    // Writes the bytes to a file and reads them into `layout`, which starts
    // out as a named Circle layout so that every change shows.
    bool Read(const std::string& bytes) {
        // Every call overwrites the same file and resets the layout first. Points left over from
        // an earlier case in a loop therefore cannot satisfy the next one.
        const std::string path = folder.path() + "/positions.csv";
        test::WriteFileBytes(path, bytes);
        layout.SetCircleDefaults();
        layout.name = "mine";
        return ReadCsvPositions(path, layout);
    }

    ScopedModuleFolder folder;
    LayoutData layout;
};

TEST_F(CsvTest, FieldsAndLines) {
    struct Case {
        const char* what;
        std::string bytes;
        PointList want;
    } cases[] = {
        {"the example: no comma skipped, trailing blank and empty field count 0",
         "5,7\nabc\n8 ,9\n,3\n", {{5, 7}, {0, 9}, {0, 3}}},
        {"text after a second comma belongs to y", "10,20,30\n1,2\n", {{10, 0}, {1, 2}}},
        {"a heading line is a point", "x,y\n4,5\n", {{0, 0}, {4, 5}}},
        {"leading white space and signs", " 5,\t-6\n+7, +8\n", {{5, -6}, {7, 8}}},
        {"white space after the digits", "5 ,6\t\n1,2\n", {{0, 0}, {1, 2}}},
        {"a sign alone, a split sign, a blank field", "-,+\n- 5,5\n , \n",
         {{0, 0}, {0, 5}, {0, 0}}},
        {"base 10 only, leading zeros fine", "0x10,1e3\n007,-0\n010,08\n",
         {{0, 0}, {7, 0}, {10, 8}}},
        {"32-bit limits", "2147483647,-2147483648\n2147483648,-2147483649\n",
         {{2147483647, -2147483648}, {0, 0}}},
        {"far beyond 32 bits", "99999999999999999999999999,1\n1,-99999999999999999999\n",
         {{0, 1}, {1, 0}}},
        {"values are not clamped", "-500,100000\n32768,-32769\n", {{-500, 100000}, {32768, -32769}}},
        {"lines without a comma and blank lines are skipped", "\n\nnothing\n1,2\n\n3,4\n\n",
         {{1, 2}, {3, 4}}},
        {"no line break at the end", "1,2\n3,4", {{1, 2}, {3, 4}}},
        {"a lone comma", ",\n,\n", {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Read(c.bytes));
        // A successful read always turns circle mode off and keeps the layout's name.
        EXPECT_FALSE(layout.circleMode);
        EXPECT_EQ(layout.points, c.want);
        EXPECT_EQ(layout.name, "mine");
    }
}

TEST_F(CsvTest, LineEndings) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"LF", "1,2\n3,4\n5,6\n"},
        {"CR LF", "1,2\r\n3,4\r\n5,6\r\n"},
        {"CR", "1,2\r3,4\r5,6\r"},
        {"mixed", "1,2\r\n3,4\r5,6\n"},
        {"CR LF with blank lines", "1,2\r\n\r\n3,4\r\n\r\n5,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Read(c.bytes));
        EXPECT_EQ(layout.points, (PointList{{1, 2}, {3, 4}, {5, 6}}));
    }
}

TEST_F(CsvTest, Encodings) {
    const std::string text = "x,y\r\n12,-34\r\n 5,6\r\n";
    const PointList want = {{0, 0}, {12, -34}, {5, 6}};
    struct Case {
        const char* what;
        std::string bytes;
        PointList want;
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "12,-34\n5,6\n", {{12, -34}, {5, 6}}},
        {"UTF-16 LE", Utf16(text, true), want},
        {"UTF-16 BE", Utf16(text, false), want},
        {"UTF-16 LE without a final line break", Utf16("1,2\r\n3,4", true), {{1, 2}, {3, 4}}},
        {"UTF-16 LE with an odd last byte", Utf16("1,2\n3,4", true) + "\x01", {{1, 2}, {3, 0}}},
        {"UTF-8 letters in a skipped line and in a field", "caf\xC3\xA9\n1,2\n\xC3\xA9,3\n",
         {{1, 2}, {0, 3}}},
        {"Latin-1 bytes (not UTF-8)", "caf\xE9\n1,2\n\xE9,3\n4,5\xE9\n", {{1, 2}, {0, 3}, {4, 0}}},
        {"a cut-off UTF-8 sequence at the end", "1,2\n3,4\n\xE2\x82", {{1, 2}, {3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Read(c.bytes));
        EXPECT_EQ(layout.points, c.want);
    }
}

TEST_F(CsvTest, UTF16LineBreaksAreCharactersNotBytes) {
    // U+0A31 and U+0D32 hold the bytes of LF and CR; in UTF-16 they are
    // ordinary letters inside the field, not line breaks.
    std::string bytes("\xFF\xFE", 2);
    for (char16_t u : std::u16string(u"1,2\n3,4\u0A31\n\u0D325,6\n")) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    EXPECT_TRUE(Read(bytes));
    EXPECT_EQ(layout.points, (PointList{{1, 2}, {3, 0}, {0, 6}}));
}

TEST_F(CsvTest, FewerThanTwoPointsResets) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one valid line", "1,2\n"},
        {"one line among lines without commas", "a\n1,2\nb\n"},
        {"empty file", ""},
        {"no commas at all", "1\n2\n3\n"},
        {"only a byte-order mark", "\xEF\xBB\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fewer than two points makes the read fail, and the layout falls back to the reset state.
        EXPECT_FALSE(Read(c.bytes));
        EXPECT_FALSE(layout.circleMode);
        EXPECT_EQ(layout.points, kResetPoints);
        EXPECT_EQ(layout.name, "latest");
    }
}

TEST_F(CsvTest, UnopenableFilesReset) {
    // The second path is the folder itself, which exists but cannot be read as a file.
    for (const std::string& path : {folder.path() + "/missing.csv", folder.path()}) {
        SCOPED_TRACE(path);
        layout.SetCircleDefaults();
        layout.name = "mine";
        EXPECT_FALSE(ReadCsvPositions(path, layout));
        EXPECT_FALSE(layout.circleMode);
        EXPECT_EQ(layout.points, kResetPoints);
        EXPECT_EQ(layout.name, "latest");
    }
}

TEST_F(CsvTest, HugeLinesAreStreamed) {
    // A 16 MiB field of blanks followed by digits still parses, and the
    // reader never asks for a buffer anywhere near the line's size.
    std::string bytes = "5,";
    bytes.append(size_t{16} << 20, ' ');
    bytes += "77\n";
    bytes += "1,";
    // Four MiB of leading zeros before the 9 must still give 9. This means zeros do not count
    // toward the 32-bit overflow.
    bytes.append(size_t{4} << 20, '0');
    bytes += "9\r\n";
    const std::string path = folder.path() + "/huge.csv";
    test::WriteFileBytes(path, bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    size_t largest = 0;
    bool ok = false;
    {
        // The probe covers only the read, so writing the file is not counted.
        AllocationProbe probe;
        ok = ReadCsvPositions(path, layout);
        largest = probe.LargestRequest();
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(layout.points, (PointList{{5, 77}, {1, 9}}));
    // The 1 MiB limit is well below both the 16 MiB and the 4 MiB field.
    EXPECT_LT(largest, size_t{1} << 20);
}

TEST_F(CsvTest, PointCountIsCapped) {
    const std::string path = folder.path() + "/many.csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Writing two more lines than kMaxCsvPoints still succeeds. Reading stops at the cap, so the
    // last point kept is (1, 2), and (3, 4) and (5, 6) are dropped.
    for (size_t i = 0; i < kMaxCsvPoints; ++i) std::fputs("1,2\n", f);
    std::fputs("3,4\n5,6\n", f);
    std::fclose(f);
    ASSERT_TRUE(ReadCsvPositions(path, layout));
    ASSERT_EQ(layout.points.size(), kMaxCsvPoints);
    EXPECT_EQ(layout.points.back(), (IntPoint{1, 2}));
}

}  // namespace
}  // namespace velmark
