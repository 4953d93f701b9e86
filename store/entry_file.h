// Little-endian entry files: a bounds-checked reader, an all-or-nothing
// writer, and the u16-length-prefixed string record used inside them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmark {

// Reads an entry file. Every read checks that its bytes are there: after the
// first short read ok() is false for good and every later read yields zeros,
// so a truncated or damaged file can never make the reader run past its end.
class EntryReader {
public:
    EntryReader() = default;
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // False when the file cannot be opened for reading (or is not a file).
    bool Open(const std::string& path);
    void Close();

    bool ok() const { return ok_; }
    // Bytes between the read position and the end of the file.
    uint64_t Remaining() const { return size_ - pos_; }

    // Moves the read position back to the start and clears the error state.
    void Rewind();

    bool ReadBytes(void* out, size_t n);
    bool Skip(size_t n);
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
    bool ok_ = false;
};

// Writes an entry file as a whole: the bytes go to a temporary file beside
// the target, which replaces the target only when every byte was written and
// flushed. A failed save therefore leaves an existing entry as it was.
class EntryWriter {
public:
    EntryWriter() = default;
    ~EntryWriter();  // discards the temporary file when not committed
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // False when the temporary file cannot be created.
    bool Open(const std::string& path);
    void Bytes(const void* data, size_t n);
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Flushes, syncs and renames into place. False (and nothing replaced)
    // when any write failed.
    bool Commit();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string tempPath_;
    bool ok_ = false;
};

// String records: u16 byte count, then the bytes (no terminator).
// The module holds every text as UTF-8.
std::string ReadUtf8String(EntryReader& in);   // bytes as they are
std::string ReadAnsiString(EntryReader& in);   // bytes in the locale encoding, converted
void WriteUtf8String(EntryWriter& out, const std::string& text);  // at most 65535 bytes

// True when a regular file exists at path.
bool FileExists(const std::string& path);

}  // namespace velmark
