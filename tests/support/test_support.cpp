/*
 * ScopedModuleFolder makes a fresh folder with mkdtemp, switches the module folder to it, and on
 * destruction switches back and deletes the folder. MessageRecorder installs its static Record as
 * the message function and finds its own object through a file-level pointer, so only one recorder
 * should exist at a time. The two file helpers read and write whole files in binary mode.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/host_session.h"

namespace velmark::test {

namespace {
// Record is a plain static function with no context argument, so this pointer is how it reaches
// the live recorder; messages must arrive only while a recorder exists.
MessageRecorder* g_recorder = nullptr;
}

ScopedModuleFolder::ScopedModuleFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed and then used as the path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmark-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = made;
    // The earlier folder is saved before switching so the destructor can put it back.
    previous_ = ModuleFolder();
    SetModuleFolder(path_);
}

ScopedModuleFolder::~ScopedModuleFolder() {
    SetModuleFolder(previous_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ScopedModuleFolder::Entry(const std::string& folder, const std::string& file) const {
    return path_ + "/" + folder + "/" + file;
}

void ScopedModuleFolder::WriteFile(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    WriteFileBytes(p.string(), bytes);
}

MessageRecorder::MessageRecorder() {
    g_recorder = this;
    previous_ = SetMessageFunction(&MessageRecorder::Record);
}

MessageRecorder::~MessageRecorder() {
    SetMessageFunction(previous_);
    g_recorder = nullptr;
}

int MessageRecorder::Record(const MessageRequest& request) {
    MessageRecorder* self = g_recorder;
    self->requests_.push_back(request);
    // Scripted answers are used first in, first out; once they run out each request gets
    // SafeAnswer for its style.
    if (!self->answers_.empty()) {
        const int answer = self->answers_.front();
        self->answers_.pop_front();
        return answer;
    }
    return SafeAnswer(request.style);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty stream and so an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmark::test
