/*
 * Checks a gettext message catalogue held in memory, finds catalogue files on disk, and looks
 * translations up in catalogues that have been checked. A small reader class decodes the
 * catalogue's 32-bit numbers in either byte order and tests ranges against the buffer.
 * CheckCatalog validates the buffer in a fixed order: header, magic number, revision, table
 * bounds, each string, then the plural-forms parentheses. ReadCatalogFile loads a file and passes
 * the bytes through CheckCatalog. FindInCatalog repeats the table bounds checks itself before it
 * scans the strings.
 */
#include "host/catalog_check.h"

#include <fstream>
#include <iterator>
#include <string_view>

namespace velmark {

namespace {

constexpr uint32_t kMagic = 0x950412de;
// Seven 32-bit header numbers at 4 bytes each make 28 bytes.
constexpr size_t kHeaderSize = 28;

// Reads the catalogue's 32-bit numbers in its own byte order.
class Numbers {
public:
    // Starts in little-endian order until SetBigEndian switches it.
    Numbers(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The number at `offset`; the caller has checked offset + 4 <= size.
    uint32_t At(uint64_t offset) const {
        const uint8_t* p = data_ + offset;
        const uint32_t little = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        const uint32_t big = p[3] | (p[2] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[0]) << 24);
        // Both orders are assembled, and the flag picks one; bytes 01 00 00 00 give 1
        // little-endian and 0x01000000 big-endian.
        return bigEndian_ ? big : little;
    }
    void SetBigEndian(bool big) { bigEndian_ = big; }
    // True when [offset, offset + length) lies inside the data.
    bool Inside(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

private:
    const uint8_t* data_;
    size_t size_;
    bool bigEndian_ = false;
};

// Always returns false, so a check can `return Fail(...)`; `why` may be null.
bool Fail(std::string* why, std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
}

// The "Plural-Forms:" field of the header, up to the end of its line (the
// toolkit looks for it anywhere in the header); empty when there is none.
std::string_view PluralForms(std::string_view header) {
    constexpr std::string_view kField = "Plural-Forms:";
    const size_t start = header.find(kField);
    if (start == std::string_view::npos) return {};
    const std::string_view rest = header.substr(start + kField.size());
    // When the field has no newline after it, find gives npos and the whole rest is returned.
    return rest.substr(0, rest.find('\n'));
}

}  // namespace

bool CheckCatalog(const uint8_t* data, size_t size, std::string* why) {
    if (data == nullptr || size < kHeaderSize) return Fail(why, "shorter than a catalogue's header");
    Numbers numbers(data, size);
    // Little-endian is tried first; once big-endian matches, it governs every later read.
    if (numbers.At(0) != kMagic) {
        numbers.SetBigEndian(true);
        if (numbers.At(0) != kMagic) return Fail(why, "not a message catalogue (wrong magic number)");
    }
    const uint32_t revision = numbers.At(4);
    // Only the high 16 bits, the major revision, are tested; 0x00010001 passes and 0x00020000
    // fails.
    if ((revision >> 16) > 1) return Fail(why, "unknown revision " + std::to_string(revision >> 16));
    // Widened to 64 bits, so count * 8 and table + i * 8 cannot wrap for any 32-bit input.
    const uint64_t count = numbers.At(8);
    const uint64_t originals = numbers.At(12);
    const uint64_t translations = numbers.At(16);
    const uint64_t hashSize = numbers.At(20);
    const uint64_t hashOffset = numbers.At(24);
    for (const uint64_t table : {originals, translations}) {
        if (table % 4 != 0) return Fail(why, "a string table at an unaligned offset");
        // Each entry is 8 bytes, a length and then an offset, so every At() in the string loop
        // stays inside.
        if (!numbers.Inside(table, count * 8)) return Fail(why, "a string table reaches past the end");
    }
    // With a hash size of 0, the hash offset is not checked.
    if (hashSize != 0 && !numbers.Inside(hashOffset, hashSize * 4))
        return Fail(why, "the hash table reaches past the end");

    std::string_view header;
    for (uint64_t i = 0; i < count; ++i) {
        for (const uint64_t table : {originals, translations}) {
            const uint64_t length = numbers.At(table + i * 8);
            const uint64_t offset = numbers.At(table + i * 8 + 4);
            // length + 1 covers the NUL, so data[offset + length] below is inside the buffer.
            if (!numbers.Inside(offset, length + 1))
                return Fail(why, "string " + std::to_string(i) + " reaches past the end");
            if (data[offset + length] != 0)
                return Fail(why, "string " + std::to_string(i) + " has no terminating NUL");
            // The header entry: the translation of the empty original.
            if (i == 0 && table == translations && numbers.At(originals) == 0)
                header = std::string_view(reinterpret_cast<const char*>(data + offset), length);
        }
    }

    // "((n))" peaks at depth 2 and ends at 0; the 33rd nested '(' fails.
    int depth = 0;
    for (char c : PluralForms(header)) {
        if (c == '(' && ++depth > kCatalogPluralDepth)
            return Fail(why, "the plural forms nest deeper than " + std::to_string(kCatalogPluralDepth));
        // ")(" fails at the first character, when depth drops to -1.
        if (c == ')' && --depth < 0) return Fail(why, "the plural forms have unbalanced parentheses");
    }
    // Catches '(' left unclosed at the end.
    if (depth != 0) return Fail(why, "the plural forms have unbalanced parentheses");
    return true;
}

std::vector<std::string> CatalogPaths(const std::string& folder, const std::string& domain, const std::string& lang) {
    // A '/' in lang would add path components, so such a value yields no candidates.
    if (lang.empty() || lang.find('/') != std::string::npos) return {};
    return {folder + "/" + lang + "/LC_MESSAGES/" + domain + ".mo", folder + "/" + lang + "/" + domain + ".mo"};
}

CatalogFile ReadCatalogFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
    // Opened at the end, so tellg() reports the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return CatalogFile::kAbsent;
    const std::streamoff size = in.tellg();
    // A negative tellg() means the size could not be read.
    if (size < 0 || static_cast<uint64_t>(size) > kLargestCatalog) {
        Fail(why, "larger than a message catalogue");
        return CatalogFile::kRefused;
    }
    in.seekg(0);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // On a read error `*bytes` may hold a partial file, which is reported as absent.
    if (in.bad()) return CatalogFile::kAbsent;
    return CheckCatalog(bytes->data(), bytes->size(), why) ? CatalogFile::kRead : CatalogFile::kRefused;
}

bool FindInCatalog(const uint8_t* data, size_t size, const std::string& key, std::string* out) {
    if (data == nullptr || size < kHeaderSize) return false;
    Numbers numbers(data, size);
    // Without testing the magic number again, any mismatch falls back to big-endian.
    if (numbers.At(0) != kMagic) numbers.SetBigEndian(true);
    const uint64_t count = numbers.At(8);
    const uint64_t originals = numbers.At(12);
    const uint64_t translations = numbers.At(16);
    // Bounds are checked again, so that a catalogue that was never checked
    // still cannot make the lookup read outside the bytes.
    if (!numbers.Inside(originals, count * 8) || !numbers.Inside(translations, count * 8)) return false;
    // Linear scan; the first original equal to `key` decides the result.
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = numbers.At(originals + i * 8);
        const uint64_t offset = numbers.At(originals + i * 8 + 4);
        // An original that lies outside the buffer is skipped rather than failing the lookup.
        if (length != key.size() || !numbers.Inside(offset, length)) continue;
        if (key.compare(0, key.size(), reinterpret_cast<const char*>(data + offset), length) != 0) continue;
        const uint64_t textLength = numbers.At(translations + i * 8);
        const uint64_t textOffset = numbers.At(translations + i * 8 + 4);
        // An empty or out-of-range translation ends the search with false, even if a later entry
        // matches.
        if (textLength == 0 || !numbers.Inside(textOffset, textLength)) return false;
        out->assign(reinterpret_cast<const char*>(data + textOffset), textLength);
        return true;
    }
    return false;
}

}  // namespace velmark
