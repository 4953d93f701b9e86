/*
 * Converts between UTF-8 and the C library's current multibyte locale encoding. Utf8Sequence is
 * the one strict decoder; DecodeUtf8 folds its incomplete result into malformed, so IsValidUtf8
 * and Utf8ToLocale treat a truncated tail like any other bad byte. The locale conversions go one
 * character at a time through mbrtowc and wcrtomb with a shift state that is reset after each
 * failure, and fall back to a single Latin-1 byte so that no input byte is dropped.
 */
#include "store/text_encoding.h"

#include <climits>
#include <cwchar>

namespace velmark {

// Example: U+20AC becomes E2 82 AC and U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// n must be at least 1, since p[0] is read without a check.
int Utf8Sequence(const unsigned char* p, size_t n, char32_t* cp) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int len;
    char32_t v;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        v = c & 0x07;
    } else {
        // A stray continuation byte (80 to BF) or a lead byte of F8 or above.
        return 0;
    }
    for (int k = 1; k < len; ++k) {
        // Running out of bytes is reported before any later byte is looked at: E2 82 with n 2
        // gives -1, while E2 41 gives 0.
        if (static_cast<size_t>(k) >= n) return -1;
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values
    // above U+10FFFF, and the surrogate range (ED A0 80 decodes to 0xD800).
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not a complete, well-formed sequence.
size_t DecodeUtf8(const std::string& text, size_t i, char32_t* cp) {
    const int len = Utf8Sequence(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, cp);
    return len > 0 ? static_cast<size_t>(len) : 0;
}

}  // namespace

// An empty string counts as valid.
bool IsValidUtf8(const std::string& bytes) {
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = DecodeUtf8(bytes, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string LocaleToUtf8(const std::string& bytes) {
    std::string out;
    std::mbstate_t state{};
    size_t i = 0;
    while (i < bytes.size()) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, bytes.data() + i, bytes.size() - i, &state);
        // -1 is a byte the locale rejects and -2 an incomplete sequence at the end; either way one
        // byte is kept as its Latin-1 code point (E9 becomes C3 A9), and the state is reset
        // because it is unspecified after a failure.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // Not a character of the locale encoding: keep it as Latin-1.
            AppendUtf8(out, static_cast<unsigned char>(bytes[i]));
            state = std::mbstate_t{};
            ++i;
        } else if (n == 0) {
            AppendUtf8(out, 0);
            ++i;
        } else {
            AppendUtf8(out, static_cast<char32_t>(wc));
            i += n;
        }
    }
    return out;
}

std::string Utf8ToLocale(const std::string& text) {
    std::string out;
    std::mbstate_t state{};
    // MB_LEN_MAX is the most bytes wcrtomb writes for one character.
    char buf[MB_LEN_MAX];
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, &cp);
        // A malformed UTF-8 byte is copied unchanged.
        if (n == 0) {
            out += text[i];
            ++i;
            continue;
        }
        i += n;
        const size_t m = std::wcrtomb(buf, static_cast<wchar_t>(cp), &state);
        if (m == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            // A character the locale lacks: U+00E9 becomes the byte E9, U+20AC becomes '?'.
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        } else {
            out.append(buf, m);
        }
    }
    return out;
}

}  // namespace velmark
