// Shared test helpers: a temporary module folder and scripted answers to the
// module's message boxes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/messages.h"

namespace velmark::test {

// Creates a fresh temporary folder, makes it the module folder for the
// lifetime of the object, and removes it afterwards.
class ScopedModuleFolder {
public:
    ScopedModuleFolder();
    ~ScopedModuleFolder();
    const std::string& path() const { return path_; }
    // path()/kind/name+extension
    std::string Entry(const std::string& folder, const std::string& file) const;
    // Writes raw bytes to path()/relative (creating the folder).
    void WriteFile(const std::string& relative, const std::string& bytes) const;

private:
    std::string path_;
    std::string previous_;
};

// Records every message box and question; answers from a script (then the
// safe answer). Installs itself for its lifetime.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    void Answer(int answer) { answers_.push_back(answer); }
    const std::vector<MessageRequest>& requests() const { return requests_; }
    void Clear() { requests_.clear(); }

private:
    static int Record(const MessageRequest& request);
    std::vector<MessageRequest> requests_;
    std::deque<int> answers_;
    MessageFn previous_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes a whole file.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Little-endian byte string builder for hand-made test files.
class Bytes {
public:
    Bytes& Raw(const std::string& s) { out += s; return *this; }
    Bytes& U8(unsigned v) { out += static_cast<char>(v); return *this; }
    Bytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    Bytes& U32(unsigned long v) { return U16(v & 0xFFFF).U16((v >> 16) & 0xFFFF); }
    Bytes& Str(const std::string& s) { return U16(static_cast<unsigned>(s.size())).Raw(s); }
    std::string out;
};

}  // namespace velmark::test
