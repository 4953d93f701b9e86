// The property list and terminology decoders: the module's own resources
// field by field, and damaged bytes that must give a clear error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/resources.h"
#include "hostprog/hostkit/resource_decoder.h"

namespace velmark::hostkit {
namespace {

using Bytes = std::vector<uint8_t>;

// Packs the four characters big-endian, so the first character lands in bits 24 to 31. For
// example, Code("prst") has 'p' in the top byte and 't' in the bottom byte. Each character passes
// through uint8_t first, so a character with its high bit set cannot sign-extend into the upper
// bits.
constexpr uint32_t Code(const char (&c)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

// Writes v little-endian, low byte first, into b[at] to b[at+3]. For example, 0x7FFFFFFF becomes
// FF FF FF 7F. The caller must leave at+4 within the vector, because operator[] is not checked.
void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
// Reads the four bytes back in the same little-endian order as PutU32. The top byte is widened to
// uint32_t before the 24-bit shift, because a byte of 0x80 or more shifted as an int would
// overflow.
uint32_t GetU32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Offset of a property's key field in the property list ('name' is stored
// as the bytes e m a n).
size_t KeyOffset(const Bytes& pipl, const char (&key)[5]) {
    // The key bytes are reversed, matching how the four-character code sits in the file when
    // written little-endian.
    const uint8_t stored[4] = {static_cast<uint8_t>(key[3]), static_cast<uint8_t>(key[2]),
                               static_cast<uint8_t>(key[1]), static_cast<uint8_t>(key[0])};
    // Only offsets that are a whole number of 4-byte steps past byte 10 count as a match. The
    // header ends at byte 10, after the property count at offset 6. This alignment check keeps the
    // same four bytes inside string data from being taken for a key.
    for (size_t i = 10; i + 4 <= pipl.size(); ++i)
        if (std::memcmp(&pipl[i], stored, 4) == 0 && (i - 10) % 4 == 0) return i;
    // The failure is recorded but the test goes on. The returned 0 only keeps the caller running.
    ADD_FAILURE() << "no property " << key;
    return 0;
}

TEST(PiplDecoder, DecodesTheModulesPropertyList) {
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(DecodePipl(PiplResource(), &info, &error)) << error;
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.listVersion, 0);
    // The count is asserted first, so the per-property loop below never passes over a silently
    // shorter list.
    ASSERT_EQ(info.properties.size(), 9u);
    for (const PiplProperty& p : info.properties) EXPECT_EQ(p.vendor, Code("8BIM"));
    EXPECT_EQ(info.kind, Code("8BFM"));
    EXPECT_EQ(info.name, "Quorrel");
    EXPECT_EQ(info.category, "Pelmary");
    EXPECT_EQ(info.interfaceVersion, 0x00010000);
    EXPECT_EQ(info.entryPoint, "PluginMain");
    ASSERT_TRUE(info.terminology.has_value());
    EXPECT_EQ(info.terminology->classId, Code("qrel"));
    EXPECT_EQ(info.terminology->eventId, Code("qrel"));
    EXPECT_EQ(info.terminology->terminologyId, 16000);
    EXPECT_EQ(info.terminology->scopeName, "BELMORANQUORREL");
    EXPECT_EQ(info.modes, 0x5E00);
    // ModeNames turns the mode bit mask into the list of five mode names that the enabling
    // condition names.
    EXPECT_EQ(ModeNames(*info.modes), "GrayScale, RGB, CMYK, HSL, HSB");
    EXPECT_EQ(info.enablingCondition,
              "in (PSHOP_ImageMode, GrayScaleMode, RGBMode,CMYKMode, HSLMode, HSBMode)");
    // There are seven filter cases, and every one has the same handling and flag bytes.
    ASSERT_EQ(info.filterCases.size(), 7u);
    for (const FilterCaseInfo& c : info.filterCases) {
        EXPECT_EQ(c.inputHandling, 1);
        EXPECT_EQ(c.outputHandling, 1);
        EXPECT_EQ(c.flags1, 0x06);
        EXPECT_EQ(c.flags2, 0);
    }
    // FormatPipl is checked only for two substrings, so the layout of its other lines can change
    // without breaking this test.
    const std::string text = FormatPipl(info);
    EXPECT_NE(text.find("name: \"Quorrel\""), std::string::npos);
    EXPECT_NE(text.find("entry point: \"PluginMain\""), std::string::npos);
}

TEST(AeteDecoder, DecodesTheModulesTerminology) {
    AeteInfo info;
    std::string error;
    ASSERT_TRUE(DecodeAete(AeteResource(), &info, &error)) << error;
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 0);
    // A trailingBytes value of zero means the decoder consumed the whole resource.
    EXPECT_EQ(info.trailingBytes, 0u);
    ASSERT_EQ(info.suites.size(), 1u);
    const AeteSuite& s = info.suites[0];
    EXPECT_EQ(s.name, "Pelmary");
    EXPECT_EQ(s.description, "Pelmary Quorrel");
    EXPECT_EQ(s.code, Code("qrel"));
    EXPECT_EQ(s.level, 1);
    EXPECT_EQ(s.version, 1);
    ASSERT_EQ(s.events.size(), 1u);
    const AeteEvent& e = s.events[0];
    EXPECT_EQ(e.name, "Pelmary Quorrel");
    EXPECT_EQ(e.eventClass, Code("qrel"));
    EXPECT_EQ(e.eventId, Code("qrel"));
    EXPECT_EQ(e.replyType, Code("null"));
    EXPECT_EQ(e.replyDescription, "");
    EXPECT_EQ(e.directType, Code("#ImR"));
    EXPECT_EQ(e.directFlags, 0xB000);
    ASSERT_EQ(e.parameters.size(), 1u);
    EXPECT_EQ(e.parameters[0].name, "Preset");
    EXPECT_EQ(e.parameters[0].key, Code("prst"));
    EXPECT_EQ(e.parameters[0].type, Code("TEXT"));
    EXPECT_EQ(e.parameters[0].description, "Preset Filename");
    EXPECT_EQ(e.parameters[0].flags, 0);
    EXPECT_TRUE(s.classes.empty());
    EXPECT_TRUE(s.comparisons.empty());
    EXPECT_TRUE(s.enumerations.empty());
}

// Every proper prefix of a resource is a truncation and must be reported as
// such, never read beyond.
TEST(ResourceDecoders, EveryTruncationIsAnError) {
    // The values of n run from 0, the empty input, up to one short of the full size. Each prefix
    // must fail, and the error must start with "PIPL: ". Calling rfind with position 0 works as a
    // starts-with test.
    const Bytes pipl = PiplResource(), aete = AeteResource();
    for (size_t n = 0; n < pipl.size(); ++n) {
        PiplInfo info;
        std::string error;
        const Bytes cut(pipl.begin(), pipl.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(DecodePipl(cut, &info, &error)) << n;
        EXPECT_EQ(error.rfind("PIPL: ", 0), 0u) << n << ": " << error;
    }
    for (size_t n = 0; n < aete.size(); ++n) {
        AeteInfo info;
        std::string error;
        const Bytes cut(aete.begin(), aete.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(DecodeAete(cut, &info, &error)) << n;
        EXPECT_EQ(error.rfind("AETE: ", 0), 0u) << n << ": " << error;
    }
}

// Each Damage entry is a named change made to a fresh copy of a resource, plus a piece of text the
// resulting error must contain.
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* expected;  // part of the error
};

TEST(PiplDecoder, DamagedBytesGiveClearErrors) {
    // In the first case, 0x7FFFFFFF is written over the count at offset 6, and the decoder must
    // echo it as 2147483647. In the next two cases, the length field 8 bytes past a key and the
    // first data byte 12 past it are used. That first byte of 'name' is its string's length, and
    // 200 exceeds the property's data.
    const std::vector<Damage> cases = {
        {"property count beyond the bytes", [](Bytes& b) { PutU32(b, 6, 0x7FFFFFFF); }, "property count 2147483647"},
        {"data length beyond the end",
         [](Bytes& b) { PutU32(b, KeyOffset(b, "enbl") + 8, 0xFFFFFFF0u); }, "truncated"},
        {"name string longer than its data",
         [](Bytes& b) { b[KeyOffset(b, "name") + 12] = 200; }, "runs past the property's data"},
        {"entry point without terminator",
         [](Bytes& b) {
             // The data length is read from the 4 bytes just before the data. The whole data is
             // then filled with 'x', so no zero byte is left to end the string.
             const size_t data = KeyOffset(b, "wx86") + 12;
             std::memset(&b[data], 'x', GetU32(b, data - 4));
         },
         "no terminating zero"},
        {"scope name without terminator",
         [](Bytes& b) {
             const size_t data = KeyOffset(b, "hstm") + 12;
             const uint32_t len = GetU32(b, data - 4);
             // The first 14 bytes of the data stay intact and only the scope name is overwritten.
             // This relies on the data being longer than 14 bytes.
             std::memset(&b[data + 14], 'x', len - 14);
         },
         "scope name has no terminating zero"},
        {"kind shorter than a code",
         [](Bytes& b) {
             const size_t at = KeyOffset(b, "kind");
             PutU32(b, at + 8, 2);
             // The declared length drops to 2, and two data bytes are erased to match. Declared
             // and actual sizes stay in step, so the only fault is the 2-byte code.
             b.erase(b.begin() + static_cast<ptrdiff_t>(at + 12 + 2), b.begin() + static_cast<ptrdiff_t>(at + 12 + 4));
         },
         "needs 4 bytes, has 2"},
        {"filter case info not in fours",
         [](Bytes& b) {  // the last property: cut its data to 26 bytes
             // Seven cases of 4 bytes make 28 bytes. Declaring 26 and erasing the last 2 bytes
             // leaves 26 % 4 = 2.
             PutU32(b, KeyOffset(b, "fici") + 8, 26);
             b.erase(b.end() - 2, b.end());
         },
         "not a multiple of 4"},
        {"bytes after the last property", [](Bytes& b) { b.insert(b.end(), {1, 2, 3, 4}); },
         "4 bytes after the last property"},
    };
    // Every case starts from a fresh copy, so damage never accumulates from one case to the next.
    for (const Damage& d : cases) {
        Bytes bytes = PiplResource();
        d.apply(bytes);
        PiplInfo info;
        std::string error;
        EXPECT_FALSE(DecodePipl(bytes, &info, &error)) << d.what;
        EXPECT_NE(error.find(d.expected), std::string::npos) << d.what << ": " << error;
    }
}

TEST(AeteDecoder, DamagedBytesGiveClearErrors) {
    // Offsets in the module's terminology: 0 version, 2-3 format, 4
    // language, 6 script, 8 suite count, 10 the suite's name.
    const size_t eventCount = [] {
        const Bytes a = AeteResource();
        size_t at = 10;
        // The name and description are each a length byte followed by that many characters. For
        // example, 10 + (1 + 7) for "Pelmary" + (1 + 15) for "Pelmary Quorrel" gives 34. Adding
        // the 4-byte code and the two 2-byte fields gives 42.
        at += 1 + a[at];  // name
        at += 1 + a[at];  // description
        return at + 4 + 2 + 2;
    }();
    const std::vector<Damage> cases = {
        {"negative suite count", [](Bytes& b) { b[8] = 0xFF; b[9] = 0xFF; }, "the suite count is negative (-1)"},
        {"more suites than bytes", [](Bytes& b) { b[8] = 2; }, "truncated"},
        {"suite name past the end", [](Bytes& b) { b[10] = 0xFF; }, "the name of suite 1"},
        {"negative event count", [&](Bytes& b) { b[eventCount] = 0x00; b[eventCount + 1] = 0x80; },
         "the event count of suite 1 is negative"},
        // The tail: parameter count, "Preset", 'prst', 'TEXT', "Preset
        // Filename", flags, then three zero counts: the count is 41 bytes
        // from the end.
        {"more parameters than bytes", [](Bytes& b) { b[b.size() - 41] = 0x7F; }, "truncated"},
        {"classes that are not there", [](Bytes& b) { b[b.size() - 6] = 3; }, "class 1 of suite 1"},
    };
    for (const Damage& d : cases) {
        Bytes bytes = AeteResource();
        d.apply(bytes);
        AeteInfo info;
        std::string error;
        EXPECT_FALSE(DecodeAete(bytes, &info, &error)) << d.what;
        EXPECT_NE(error.find(d.expected), std::string::npos) << d.what << ": " << error;
    }
}

// Any single damaged byte either decodes or is reported; never anything
// else (the sanitizer builds check that no read leaves the bytes).
TEST(ResourceDecoders, SingleByteDamageNeverEscapesTheBytes) {
    // The two resources are told apart later by address. This needs each call of PiplResource() to
    // return a reference to the same object.
    for (const Bytes* original : {&PiplResource(), &AeteResource()}) {
        for (size_t i = 0; i < original->size(); ++i) {
            // The four values are zero, the largest and smallest signed byte, and all ones. These
            // are the edges for length, count and sign handling, tried at every position.
            for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
                Bytes b = *original;
                b[i] = v;
                std::string error;
                bool ok;
                if (original == &PiplResource()) {
                    PiplInfo info;
                    ok = DecodePipl(b, &info, &error);
                } else {
                    AeteInfo info;
                    ok = DecodeAete(b, &info, &error);
                }
                // A false result with an empty error fails the test, and so does any crash.
                EXPECT_TRUE(ok || !error.empty()) << i;
            }
        }
    }
}

TEST(ResourceDecoders, CodeTextShowsUnprintableBytes) {
    EXPECT_EQ(CodeText(Code("prst")), "'prst'");
    // The bytes 0x00 and 0x0A are not printable, so CodeText shows them as \x followed by two
    // uppercase hex digits. The printable 'A' and 'B' stay as they are.
    EXPECT_EQ(CodeText(0x41000A42), "'A\\x00\\x0AB'");
}

}  // namespace
}  // namespace velmark::hostkit
