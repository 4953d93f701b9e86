// The two resources the host reads, compared byte by byte with tables
// written out here by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/filter_api.h"
#include "host/resources.h"

namespace {

using Table = std::vector<unsigned char>;

// Appends a text's characters.
void Text(Table& t, const char* s) {
    // Stops at the terminating NUL and appends no terminator or length byte, so each caller adds
    // its own length prefix and zero padding around the text.
    for (; *s != '\0'; ++s) t.push_back(static_cast<unsigned char>(*s));
}

// The expected property list is a fixed header followed by the properties in this order, and each
// declared data length already counts the zero bytes that pad the data; every length here (4, 12,
// 32, 76, 28) is a multiple of four.
Table ExpectedPipl() {
    Table t = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00};
    // Each property: 'M','I','B','8' (vendor), key reversed, id 0, length.
    // kind = '8BFM'
    t.insert(t.end(), {'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'M', 'F', 'B', '8'});
    // name = "Quorrel", length 12
    t.insert(t.end(), {'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 12, 0, 0, 0, 7});
    // A length-prefixed string: the prefix byte 7, seven characters, then four zeros, so 1 + 7 + 4
    // = 12 bytes as declared.
    Text(t, "Quorrel");
    t.insert(t.end(), {0, 0, 0, 0});
    // catg = "Pelmary", length 12
    t.insert(t.end(), {'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 12, 0, 0, 0, 7});
    Text(t, "Pelmary");
    t.insert(t.end(), {0, 0, 0, 0});
    // vers = 1.0
    t.insert(t.end(), {'M', 'I', 'B', '8', 's', 'r', 'e', 'v', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x00, 0x01, 0x00});
    // wx86 = "PluginMain", length 12
    t.insert(t.end(), {'M', 'I', 'B', '8', '6', '8', 'x', 'w', 0, 0, 0, 0, 12, 0, 0, 0});
    // Unlike name and catg, this text has no length byte: ten characters plus two zeros make the
    // declared 12.
    Text(t, "PluginMain");
    t.insert(t.end(), {0, 0});
    // hstm, length 32: version 0, 'qrel', 'qrel', 16000, "BELMORANQUORREL"
    t.insert(t.end(), {'M', 'I', 'B', '8', 'm', 't', 's', 'h', 0, 0, 0, 0, 32, 0, 0, 0});
    // Version word, the two four-character codes stored reversed, two bytes of value, then fifteen
    // characters and three zeros: 4 + 4 + 4 + 2 + 15 + 3 = 32.
    t.insert(t.end(), {0, 0, 0, 0, 'l', 'e', 'r', 'q', 'l', 'e', 'r', 'q', 0x80, 0x3E});
    Text(t, "BELMORANQUORREL");
    t.insert(t.end(), {0, 0, 0});
    // mode
    t.insert(t.end(), {'M', 'I', 'B', '8', 'e', 'd', 'o', 'm', 0, 0, 0, 0, 4, 0, 0, 0, 0x5E, 0x00, 0x00, 0x00});
    // enbl, length 76
    t.insert(t.end(), {'M', 'I', 'B', '8', 'l', 'b', 'n', 'e', 0, 0, 0, 0, 76, 0, 0, 0});
    // The condition text is 71 characters; the five zeros after it bring the data to the declared
    // 76.
    Text(t, "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)");
    t.insert(t.end(), {0, 0, 0, 0, 0});
    // fici, length 28
    t.insert(t.end(), {'M', 'I', 'B', '8', 'i', 'c', 'i', 'f', 0, 0, 0, 0, 28, 0, 0, 0});
    // Seven identical four-byte groups make the declared 28 bytes.
    for (int i = 0; i < 7; ++i) t.insert(t.end(), {0x01, 0x01, 0x06, 0x00});
    return t;
}

// The expected terminology uses length-prefixed strings throughout, and its four-character codes
// are stored reversed, as in the property list.
Table ExpectedAete() {
    Table t = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    t.push_back(7);
    Text(t, "Pelmary");
    t.push_back(15);
    Text(t, "Pelmary Quorrel");
    t.insert(t.end(), {'l', 'e', 'r', 'q', 1, 0, 1, 0, 1, 0});
    t.push_back(15);
    Text(t, "Pelmary Quorrel");
    t.push_back(15);
    Text(t, "Pelmary Quorrel");
    t.insert(t.end(), {'l', 'e', 'r', 'q', 'l', 'e', 'r', 'q', 'l', 'l', 'u', 'n', 0, 0, 0});
    t.insert(t.end(), {'R', 'm', 'I', '#', 0, 0x00, 0xB0, 1, 0});
    t.push_back(6);
    Text(t, "Preset");
    t.insert(t.end(), {'t', 's', 'r', 'p', 'T', 'X', 'E', 'T'});
    t.push_back(15);
    Text(t, "Preset Filename");
    t.insert(t.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    return t;
}

// The size is checked before any byte is read, so the loop never reads past got; the first
// mismatch stops the test and reports its index.
void ExpectSameBytes(const unsigned char* got, unsigned int size, const Table& want) {
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(size, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(static_cast<int>(got[i]), static_cast<int>(want[i])) << "byte " << i;
    }
}

TEST(Resources, PropertyListMatchesTheTableByteForByte) {
    unsigned int size = 0;
    const unsigned char* bytes = velmark::FindResource(resourceTypePIPL, 16000, &size);
    // 338 is the header's 10 bytes plus each property's 16-byte heading and its padded data.
    EXPECT_EQ(size, 338u);
    ExpectSameBytes(bytes, size, ExpectedPipl());
}

TEST(Resources, TerminologyMatchesTheTableByteForByte) {
    unsigned int size = 0;
    const unsigned char* bytes = velmark::FindResource(resourceTypeAETE, 16000, &size);
    ExpectSameBytes(bytes, size, ExpectedAete());
}

// A wrong id, a wrong type code and a null size pointer each give null, and a miss overwrites the
// caller's size (seeded with 99) with 0.
TEST(Resources, OtherTypesAndIdsAreAbsent) {
    unsigned int size = 99;
    EXPECT_EQ(velmark::FindResource(resourceTypePIPL, 16001, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(velmark::FindResource(0x50495050 /* 'PIPP' */, 16000, &size), nullptr);
    EXPECT_EQ(velmark::FindResource(resourceTypeAETE, 0, nullptr), nullptr);
    // The type code is the big-endian value of the four characters.
    EXPECT_EQ(resourceTypePIPL, 0x5049504Cu);
}

}  // namespace
