// The structure check of compiled message catalogues: sound ones in either
// byte order pass, and every kind of damage the toolkit's parser would
// trust is refused with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fuzz/harnesses.h"
#include "host/catalog_check.h"
#include "tests/support/test_support.h"

namespace velmark {
namespace {

// The keys are in ascending byte order; the empty key is the header entry, whose translation
// carries the charset and plural-forms fields.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n"},
    {"Information", "Information"},
    {"TransLockMsg", "The transparency of this layer is locked."},
};

// Passes why through so that a test can check the reason for a refusal; nullptr when it does not
// care.
bool Check(const std::string& bytes, std::string* why = nullptr) {
    return CheckCatalog(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), why);
}

// A catalogue's bytes with its numbers read and written in its byte order.
struct Catalogue {
    std::string bytes;
    bool big = false;

    // Writes v at byte at, most significant byte first when big: 0x00010000 at 4 becomes 00 00 01
    // 00 little-endian and 00 01 00 00 big-endian.
    void Put(size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (big ? 24 - 8 * k : 8 * k));
    }
    // The inverse of Put in the same byte order, used to find table offsets inside the header.
    uint32_t Get(size_t at) const {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t byte = static_cast<uint8_t>(bytes[at + k]);
            v |= byte << (big ? 24 - 8 * k : 8 * k);
        }
        return v;
    }
};

// The header entry's translation with another plural-forms field.
std::string WithPluralForms(const std::string& field, bool big = false) {
    auto entries = kEntries;
    entries[0].second = "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: " + field + "\n";
    // Damage cases pass their catalogue's byte order, so the rebuilt bytes match what Put and Get
    // expect.
    return fuzz::MakeCatalog(entries, big);
}

TEST(CatalogCheck, SoundCataloguesPass) {
    EXPECT_TRUE(Check(fuzz::MakeCatalog(kEntries, false)));
    EXPECT_TRUE(Check(fuzz::MakeCatalog(kEntries, true)));
    // A catalogue without entries still has a whole header and passes.
    EXPECT_TRUE(Check(fuzz::MakeCatalog({}, false)));
    EXPECT_TRUE(Check(WithPluralForms("nplurals=3; plural=(n==1 ? 0 : (n%10>=2 && (n%100<10 || n%100>=20)) ? 1 : 2);")));
    // Revision 1: the same layout, with optional tables the toolkit does
    // not read.
    Catalogue revision1{fuzz::MakeCatalog(kEntries, false)};
    // The revision word sits at offset 4; its upper half, 1 here, is what the check reads as the
    // revision, as the revision 2 case below shows.
    revision1.Put(4, 0x00010000);
    EXPECT_TRUE(Check(revision1.bytes));
}

TEST(CatalogLookup, FindsTranslationsInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::string bytes = fuzz::MakeCatalog(kEntries, big);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        std::string text = "unchanged";
        EXPECT_TRUE(FindInCatalog(data, bytes.size(), "TransLockMsg", &text));
        EXPECT_EQ(text, "The transparency of this layer is locked.");
        text = "unchanged";
        // After a miss text keeps its earlier value.
        EXPECT_FALSE(FindInCatalog(data, bytes.size(), "TransLock", &text)) << "a prefix is no key";
        EXPECT_FALSE(FindInCatalog(data, bytes.size(), "Missing", &text));
        EXPECT_EQ(text, "unchanged");
        // Cut anywhere, the lookup stays inside the bytes and finds nothing
        // it cannot read whole.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            std::string found;
            // Passing cut as the length makes each prefix look like a whole catalogue; the lookup
            // may find nothing, but it must never return other text.
            if (FindInCatalog(data, cut, "TransLockMsg", &found)) {
                EXPECT_EQ(found, "The transparency of this layer is locked.");
            }
        }
    }
}

TEST(CatalogFiles, ReadOnlySoundCataloguesFromTheirPlaces) {
    test::ScopedModuleFolder folder;
    // The LC_MESSAGES place comes first; an empty language or one containing ".." gives no place
    // to read.
    EXPECT_EQ(CatalogPaths("/m", "rarur", "ja"),
              (std::vector<std::string>{"/m/ja/LC_MESSAGES/rarur.mo", "/m/ja/rarur.mo"}));
    EXPECT_TRUE(CatalogPaths("/m", "rarur", "").empty());
    EXPECT_TRUE(CatalogPaths("/m", "rarur", "../x").empty());

    const std::string sound = fuzz::MakeCatalog(kEntries, false);
    folder.WriteFile("sound.mo", sound);
    // Three bytes off the end cut into the last string, so the check reports it reaching past the
    // end.
    folder.WriteFile("damaged.mo", sound.substr(0, sound.size() - 3));
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_EQ(ReadCatalogFile(folder.path() + "/sound.mo", &bytes, &why), CatalogFile::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), sound);
    EXPECT_EQ(ReadCatalogFile(folder.path() + "/none.mo", &bytes, &why), CatalogFile::kAbsent);
    EXPECT_NE(ReadCatalogFile(folder.path(), &bytes, &why), CatalogFile::kRead) << "a folder";
    EXPECT_EQ(ReadCatalogFile(folder.path() + "/damaged.mo", &bytes, &why), CatalogFile::kRefused);
    EXPECT_NE(why.find("past the end"), std::string::npos) << why;
    // A file larger than any catalogue of ours is refused without being read.
    const std::string big = folder.path() + "/big.mo";
    folder.WriteFile("big.mo", sound);
    // resize_file pads with zero bytes, so only the size makes the file unacceptable.
    std::filesystem::resize_file(big, kLargestCatalog + 1);
    EXPECT_EQ(ReadCatalogFile(big, &bytes, &why), CatalogFile::kRefused);
    EXPECT_EQ(why, "larger than a message catalogue");
}

TEST(CatalogCheck, DamageIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(Catalogue&)> damage;
        const char* why;
    };
    // The header is seven 32-bit numbers, 28 bytes, so 27 is too short: magic at 0, revision at 4,
    // string count at 8, the key and translation tables' offsets at 12 and 16, and the hash
    // table's size and offset at 20 and 24. Each table row is 8 bytes, length then offset, so
    // Get(16) + 12 is string 1's translation offset and Get(12) + 16 is string 2's key length. A
    // count of 0xFFFFFFFF times 8 does not fit in 32 bits. The file's last byte ends string 2.
    const Case cases[] = {
        {"shorter than the header", [](Catalogue& c) { c.bytes.resize(27); }, "shorter than a catalogue's header"},
        {"wrong magic", [](Catalogue& c) { c.Put(0, 0x950412df); }, "wrong magic number"},
        {"revision 2", [](Catalogue& c) { c.Put(4, 0x00020000); }, "unknown revision 2"},
        {"table at an odd offset", [](Catalogue& c) { c.Put(12, 29); }, "unaligned"},
        {"table beyond the end", [](Catalogue& c) { c.Put(12, 0x7FFFFFF0); }, "a string table reaches past the end"},
        {"count beyond the tables", [](Catalogue& c) { c.Put(8, 0x0FFFFFFF); }, "a string table reaches past the end"},
        {"largest count", [](Catalogue& c) { c.Put(8, 0xFFFFFFFF); }, "a string table reaches past the end"},
        {"string beyond the end", [](Catalogue& c) { c.Put(c.Get(16) + 8 + 4, 0xFFFFFFF0); },
         "string 1 reaches past the end"},
        {"length beyond the end", [](Catalogue& c) { c.Put(c.Get(12) + 16, 0xFFFFFFFF); },
         "string 2 reaches past the end"},
        {"no terminating NUL", [](Catalogue& c) { c.bytes.back() = 'x'; }, "string 2 has no terminating NUL"},
        {"hash table beyond the end",
         [](Catalogue& c) {
             // Seven four-byte slots starting eight bytes before the end reach 20 bytes past it.
             c.Put(20, 7);
             c.Put(24, static_cast<uint32_t>(c.bytes.size()) - 8);
         },
         "the hash table reaches past the end"},
        {"plural forms nested too deep",
         [](Catalogue& c) {
             // One level of parentheses more than kCatalogPluralDepth allows.
             c.bytes = WithPluralForms("nplurals=2; plural=" + std::string(kCatalogPluralDepth + 1, '(') + "n" +
                                           std::string(kCatalogPluralDepth + 1, ')') + ";",
                                       c.big);
         },
         "nest deeper than 32"},
        {"plural forms unbalanced", [](Catalogue& c) { c.bytes = WithPluralForms("nplurals=2; plural=(n != 1;", c.big); },
         "unbalanced"},
        {"plural forms closed first", [](Catalogue& c) { c.bytes = WithPluralForms("nplurals=2; plural=)n(;", c.big); },
         "unbalanced"},
    };
    for (const bool big : {false, true}) {
        for (const Case& c : cases) {
            // The Catalogue gets the same byte order as its bytes, so Put and Get agree with them.
            Catalogue catalogue{fuzz::MakeCatalog(kEntries, big), big};
            c.damage(catalogue);
            std::string why;
            EXPECT_FALSE(Check(catalogue.bytes, &why)) << c.name << (big ? " (big-endian)" : "");
            // The reason only has to contain the expected words.
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

TEST(CatalogCheck, EveryTruncationIsRefused) {
    const std::string sound = fuzz::MakeCatalog(kEntries, false);
    // Every proper prefix, from 0 bytes up to one byte short of the whole.
    for (size_t size = 0; size < sound.size(); ++size)
        EXPECT_FALSE(Check(sound.substr(0, size))) << size << " of " << sound.size() << " bytes";
}

}  // namespace
}  // namespace velmark
