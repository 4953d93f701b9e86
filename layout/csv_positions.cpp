// The CSV position file of the layout editor: one point per line, x before
// the first comma and y after it.
//
// The file is never held in memory as a whole: it is read in chunks of a
// fixed size, decoded to characters, and each line is parsed while it
// streams past, so a huge file (or a huge line) costs time but no memory
// beyond the points it yields.
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "layout/layout_data.h"
#include "store/text_encoding.h"

namespace velmark {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
// Bytes of an unfinished character carried into the next chunk at most.
constexpr size_t kMaxCarry = 16;

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be, kLocale };

// Reads a file in fixed-size chunks, keeping up to `carry` undecoded bytes of
// the previous chunk in front of the next one.
class ChunkReader {
public:
    explicit ChunkReader(std::FILE* file) : file_(file), buffer_(kChunkBytes + kMaxCarry) {}

    // Moves the `keep` last bytes of the current window to the front and
    // reads more after them. Returns the number of bytes now in the window;
    // *atEnd is set when the file has no more bytes.
    size_t Next(size_t keep, bool* atEnd) {
        if (keep > 0) {
            for (size_t i = 0; i < keep; ++i) buffer_[i] = buffer_[size_ - keep + i];
        }
        const size_t got = std::fread(buffer_.data() + keep, 1, kChunkBytes, file_);
        size_ = keep + got;
        *atEnd = got == 0;
        return size_;
    }
    const unsigned char* data() const { return buffer_.data(); }

private:
    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    size_t size_ = 0;
};

// True when every byte from the file's current position on is well-formed
// UTF-8.
bool RestIsUtf8(std::FILE* file) {
    ChunkReader reader(file);
    size_t keep = 0;
    for (;;) {
        bool atEnd = false;
        const size_t n = reader.Next(keep, &atEnd);
        if (atEnd) return keep == 0;  // a sequence cut off by the end of the file
        const unsigned char* p = reader.data();
        size_t i = 0;
        keep = 0;
        while (i < n) {
            char32_t cp;
            const int len = Utf8Sequence(p + i, n - i, &cp);
            if (len == 0) return false;
            if (len < 0) {
                keep = n - i;
                break;
            }
            i += static_cast<size_t>(len);
        }
    }
}

// Parses one field of a line as it streams past: leading white space, an
// optional sign, then base-10 digits and nothing else. Anything else (also
// white space after the digits), an empty field or a value outside the
// signed 32-bit range gives 0.
class IntegerField {
public:
    void Put(char32_t c) {
        switch (state_) {
            case State::kLeading:
                if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return;
                if (c == '+' || c == '-') {
                    negative_ = c == '-';
                    state_ = State::kSign;
                    return;
                }
                [[fallthrough]];
            case State::kSign:
            case State::kDigits:
                if (c >= '0' && c <= '9') {
                    state_ = State::kDigits;
                    if (magnitude_ <= kLimit) magnitude_ = magnitude_ * 10 + (c - '0');
                    return;
                }
                state_ = State::kInvalid;
                return;
            case State::kInvalid:
                return;
        }
    }

    int32_t Value() const {
        if (state_ != State::kDigits) return 0;
        const int64_t v = negative_ ? -magnitude_ : magnitude_;
        if (v > INT32_MAX || v < INT32_MIN) return 0;
        return static_cast<int32_t>(v);
    }

    void Clear() { *this = IntegerField(); }

private:
    enum class State { kLeading, kSign, kDigits, kInvalid };
    // Once the magnitude passes this it is out of range for good; it stops
    // growing so that it cannot overflow however many digits follow.
    static constexpr int64_t kLimit = int64_t{1} << 32;
    State state_ = State::kLeading;
    bool negative_ = false;
    int64_t magnitude_ = 0;
};

// Splits the character stream into lines (\n, \r\n or \r) and each line at
// its first comma; appends one point per line that holds a comma.
class LineParser {
public:
    explicit LineParser(std::vector<IntPoint>& points) : points_(points) {}

    bool Full() const { return points_.size() >= kMaxCsvPoints; }

    void Put(char32_t c) {
        if (c == '\n' && afterCr_) {
            afterCr_ = false;  // the second half of \r\n
            return;
        }
        afterCr_ = c == '\r';
        if (c == '\n' || c == '\r') {
            EndLine();
            return;
        }
        if (!hasComma_) {
            if (c == ',') {
                hasComma_ = true;
            } else {
                x_.Put(c);
            }
        } else {
            y_.Put(c);
        }
    }

    // The last line needs no line break.
    void Finish() { EndLine(); }

private:
    void EndLine() {
        if (hasComma_ && !Full()) points_.push_back(IntPoint{x_.Value(), y_.Value()});
        hasComma_ = false;
        x_.Clear();
        y_.Clear();
    }

    std::vector<IntPoint>& points_;
    IntegerField x_, y_;
    bool hasComma_ = false;
    bool afterCr_ = false;
};

// Decodes the rest of the file in `encoding` and feeds the characters to the
// parser. Bytes that do not decode become single characters that are not
// part of any number (so the field they stand in reads as 0).
void DecodeInto(std::FILE* file, Encoding encoding, LineParser& parser) {
    ChunkReader reader(file);
    size_t keep = 0;
    std::mbstate_t state{};
    for (;;) {
        bool atEnd = false;
        const size_t n = reader.Next(keep, &atEnd);
        const unsigned char* p = reader.data();
        size_t i = 0;
        keep = 0;
        while (i < n && !parser.Full()) {
            const size_t left = n - i;
            switch (encoding) {
                case Encoding::kUtf8: {
                    char32_t cp = 0xFFFD;
                    const int len = Utf8Sequence(p + i, left, &cp);
                    if (len < 0 && !atEnd) {
                        keep = left;
                        break;
                    }
                    if (len <= 0) {
                        parser.Put(0xFFFD);
                        i += 1;
                    } else {
                        parser.Put(cp);
                        i += static_cast<size_t>(len);
                    }
                    break;
                }
                case Encoding::kUtf16Le:
                case Encoding::kUtf16Be: {
                    if (left < 2) {
                        if (!atEnd) {
                            keep = left;
                        } else {
                            parser.Put(0xFFFD);  // an odd byte at the end
                            i = n;
                        }
                        break;
                    }
                    const char32_t unit = encoding == Encoding::kUtf16Le
                                              ? static_cast<char32_t>(p[i] | (p[i + 1] << 8))
                                              : static_cast<char32_t>((p[i] << 8) | p[i + 1]);
                    // Surrogate halves are never digits, signs, commas or
                    // line breaks; each counts as one other character.
                    parser.Put(unit);
                    i += 2;
                    break;
                }
                case Encoding::kLocale: {
                    wchar_t wc = 0;
                    const std::mbstate_t before = state;
                    const size_t len =
                        std::mbrtowc(&wc, reinterpret_cast<const char*>(p + i), left, &state);
                    if (len == static_cast<size_t>(-2) && !atEnd && left < kMaxCarry) {
                        state = before;
                        keep = left;
                        break;
                    }
                    if (len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2)) {
                        // Not a character of the locale encoding: taken as
                        // Latin-1, as elsewhere in the module.
                        state = std::mbstate_t{};
                        parser.Put(p[i]);
                        i += 1;
                    } else if (len == 0) {
                        parser.Put(0);
                        i += 1;
                    } else {
                        parser.Put(static_cast<char32_t>(wc));
                        i += len;
                    }
                    break;
                }
            }
            if (keep > 0) break;
        }
        if (atEnd || parser.Full()) break;
    }
    parser.Finish();
}

// Reads the byte-order mark, if any, and leaves the file positioned after
// it; without a mark the file is positioned at its start.
Encoding DetectEncoding(std::FILE* file) {
    unsigned char head[3] = {0, 0, 0};
    const size_t got = std::fread(head, 1, 3, file);
    if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return Encoding::kUtf8;
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        std::fseek(file, 2, SEEK_SET);
        return Encoding::kUtf16Le;
    }
    if (got >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        std::fseek(file, 2, SEEK_SET);
        return Encoding::kUtf16Be;
    }
    std::rewind(file);
    const bool utf8 = RestIsUtf8(file);
    std::rewind(file);
    return utf8 ? Encoding::kUtf8 : Encoding::kLocale;
}

}  // namespace

bool ReadCsvPositions(const std::string& path, LayoutData& layout) {
    layout.circleMode = false;
    layout.points.clear();

    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        layout.Reset();
        return false;
    }
    std::vector<IntPoint> points;
    const Encoding encoding = DetectEncoding(file);
    LineParser parser(points);
    DecodeInto(file, encoding, parser);
    std::fclose(file);

    if (points.size() < 2) {
        layout.Reset();
        return false;
    }
    layout.points = std::move(points);
    return true;
}

}  // namespace velmark
