// The structure of a compiled message catalogue (a gettext ".mo" file),
// checked before the GUI toolkit parses it: the toolkit's own parser trusts
// the offsets and lengths it finds and reads wherever they point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace velmark
