// The structure of a compiled message catalogue (a gettext ".mo" file),
// checked before the GUI toolkit parses it: the toolkit's own parser trusts
// the offsets and lengths it finds and reads wherever they point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmark {

// True when the `size` bytes at `data` hold a well-formed catalogue:
//  - the magic number 0x950412de, in either byte order (which then holds
//    for every number of the file);
//  - a major revision of 0 or 1;
//  - the tables of original and translated strings (count entries of
//    length and offset each) inside the data, at offsets that are
//    multiples of 4;
//  - every string inside the data, followed by its terminating NUL;
//  - the hash table, if there is one, inside the data;
//  - a "Plural-Forms" expression in the header entry, if there is one,
//    with balanced parentheses nested at most kCatalogPluralDepth deep.
// Otherwise false, and *why (when given) names the first fault. Reads only
// the `size` bytes at `data`.
inline constexpr int kCatalogPluralDepth = 32;
bool CheckCatalog(const uint8_t* data, size_t size, std::string* why);

// The translation of `key` in a catalogue that CheckCatalog accepted: true
// and *out set when an original equals `key` and its translation is not
// empty. Reads only the `size` bytes at `data`. (The module's toolkit reads
// its catalogues itself; a program that uses the module's texts without the
// toolkit looks them up here.)
bool FindInCatalog(const uint8_t* data, size_t size, const std::string& key, std::string* out);

// The files that may hold catalogue `domain` of language `lang` under
// `folder`, in the order they are tried: <lang>/LC_MESSAGES/<domain>.mo,
// then <lang>/<domain>.mo. None for an empty `lang` or one holding '/'.
std::vector<std::string> CatalogPaths(const std::string& folder, const std::string& domain, const std::string& lang);

// Catalogues larger than this are not message catalogues of ours.
inline constexpr uint64_t kLargestCatalog = uint64_t{16} << 20;

enum class CatalogFile {
    kAbsent,   // no file, or one that cannot be read
    kRefused,  // larger than kLargestCatalog, or refused by CheckCatalog (*why says why)
    kRead,     // *bytes hold a sound catalogue
};
CatalogFile ReadCatalogFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why);

}  // namespace velmark
