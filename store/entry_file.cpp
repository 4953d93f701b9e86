/*
 * Implements the entry-file reader and writer and the length-prefixed string record on top of
 * stdio and POSIX calls. EntryReader takes the file's size once at Open and checks every read and
 * skip against that size before it touches the stream, zero-filling the output on failure; only
 * Rewind, Close or a new Open clear the failed state. EntryWriter needs the order Open, writes,
 * Commit: writes only gather a failure flag, and the target name is touched solely by the rename
 * at the end of a successful Commit. The string functions build on both classes and on the locale
 * conversion in text_encoding.
 */
#include "store/entry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "store/text_encoding.h"

namespace velmark {

// stat follows symbolic links, so a link to a regular file counts; an empty path is refused before
// stat is called.
bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// --------------------------------------------------------------------------
// EntryReader

EntryReader::~EntryReader() { Close(); }

// Closing first lets one reader be reopened; fstat works on the opened stream rather than the
// path, so the size and type checked belong to the file actually read.
bool EntryReader::Open(const std::string& path) {
    Close();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    file_ = f;
    // Every later bound check compares against this size, so growth of the file after Open is not
    // seen.
    size_ = static_cast<uint64_t>(st.st_size);
    pos_ = 0;
    ok_ = true;
    return true;
}

void EntryReader::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    ok_ = false;
    size_ = pos_ = 0;
}

void EntryReader::Rewind() {
    if (file_ == nullptr) return;
    std::rewind(file_);
    pos_ = 0;
    ok_ = true;
}

// A zero-length read reports the current state and leaves out alone. Checking Remaining before
// fread makes a short file fail without a partial read, and the zero fill makes U16 and U32 yield
// 0 on failure.
bool EntryReader::ReadBytes(void* out, size_t n) {
    if (n == 0) return ok_;
    if (!ok_ || n > Remaining()) {
        ok_ = false;
        std::memset(out, 0, n);
        return false;
    }
    const size_t got = std::fread(out, 1, n, file_);
    if (got != n) {
        ok_ = false;
        std::memset(out, 0, n);
        return false;
    }
    pos_ += n;
    return true;
}

bool EntryReader::Skip(size_t n) {
    // The bound check runs first, so fseek is never asked to move past the end.
    if (!ok_ || n > Remaining() || std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0) {
        ok_ = false;
        return false;
    }
    pos_ += n;
    return true;
}

uint8_t EntryReader::U8() {
    uint8_t b = 0;
    ReadBytes(&b, 1);
    return b;
}

uint16_t EntryReader::U16() {
    uint8_t b[2];
    ReadBytes(b, 2);
    // Little-endian: the bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t EntryReader::U32() {
    uint8_t b[4];
    ReadBytes(b, 4);
    // Each byte is widened before its shift, since a byte promoted to int and shifted left by 24
    // could overflow when its top bit is set.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// --------------------------------------------------------------------------
// EntryWriter

EntryWriter::~EntryWriter() {
    // file_ is non-null only between a successful Open and Commit, so only an uncommitted
    // temporary file is removed here.
    if (file_ != nullptr) {
        std::fclose(file_);
        ::unlink(tempPath_.c_str());
    }
}

bool EntryWriter::Open(const std::string& path) {
    path_ = path;
    // The temporary file sits in the target's folder (so that the rename
    // stays on one file system) under a short hidden name (so that a long
    // entry name still leaves room for it).
    const size_t slash = path.find_last_of('/');
    // For "/data/a.ent" this gives "/data/.velmark-save-XXXXXX"; a path without a slash puts it in
    // the working folder. mkstemp replaces the six X characters in place.
    tempPath_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".velmark-save-XXXXXX";
    int fd = ::mkstemp(tempPath_.data());
    if (fd < 0) return false;
    // Entry files are shared by every user of the module: 0666 less umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    // When fdopen fails the descriptor is still open and must be closed here.
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(tempPath_.c_str());
        return false;
    }
    ok_ = true;
    return true;
}

void EntryWriter::Bytes(const void* data, size_t n) {
    // After one failed write later ones are dropped, and Commit sees the failure.
    if (!ok_ || n == 0) return;
    if (std::fwrite(data, 1, n, file_) != n) ok_ = false;
}

void EntryWriter::U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
}

void EntryWriter::U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
}

bool EntryWriter::Commit() {
    if (file_ == nullptr) return false;
    bool ok = ok_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // fclose is written first so it runs even when an earlier step failed. Clearing file_ keeps
    // the destructor from closing or unlinking again, and a second Commit returns false.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    // fsync before the rename puts the new bytes on disk before they replace the target.
    if (ok && std::rename(tempPath_.c_str(), path_.c_str()) == 0) return true;
    ::unlink(tempPath_.c_str());
    return false;
}

// --------------------------------------------------------------------------
// String records

std::string ReadUtf8String(EntryReader& in) {
    const uint16_t n = in.U16();
    // With the reader already failed, or a count beyond the bytes left (count 10 with 4 left),
    // Skip fails and leaves the reader failed.
    if (!in.ok() || n > in.Remaining()) {
        in.Skip(n);  // marks the reader failed
        return std::string();
    }
    // Example: 03 00 61 62 63 reads as "abc"; a count of 0 gives an empty string.
    std::string s(n, '\0');
    in.ReadBytes(s.data(), n);
    return s;
}

std::string ReadAnsiString(EntryReader& in) { return LocaleToUtf8(ReadUtf8String(in)); }

void WriteUtf8String(EntryWriter& out, const std::string& text) {
    size_t n = text.size();
    if (n > 0xFFFF) {
        n = 0xFFFF;
        // Do not cut a character in two.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    out.U16(static_cast<uint16_t>(n));
    out.Bytes(text.data(), n);
}

}  // namespace velmark
