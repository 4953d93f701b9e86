// Conversions between UTF-8 (how the module holds every text) and the C
// library's current locale encoding (the "system code page" of older files
// and of the host's scripting strings).
#pragma once

#include <cstddef>
#include <string>

namespace velmark {

// Decodes bytes in the locale encoding to UTF-8. A byte that does not
// convert is taken as Latin-1, so no name is lost.
std::string LocaleToUtf8(const std::string& bytes);

// Encodes UTF-8 text in the locale encoding. A character the encoding lacks
// becomes its Latin-1 byte when it has one, else '?'. Invalid UTF-8 bytes
// are passed through unchanged.
std::string Utf8ToLocale(const std::string& text);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(const std::string& bytes);

// Length of the UTF-8 sequence at p, of which n bytes are available: its
// length when it is well formed (*cp holds the code point), 0 when it is
// malformed, -1 when it could be complete only with bytes that follow.
int Utf8Sequence(const unsigned char* p, size_t n, char32_t* cp);

// Appends the UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace velmark
