#include "hostprog/console.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "hostprog/hostkit/module_output.h"

namespace velmark::hostprog {

namespace {

std::atomic<int> g_lastByte{'\n'};  // '\n' also means "nothing written yet"
bool g_tracking = false;
std::mutex g_writeMutex;            // one writer at a time on the terminal

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

bool SameFile(int a, int b) {
    struct stat sa{}, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// `stderr` of this process. While the module's messages are captured,
// descriptor 2 is the capture's pipe: the bytes are not the terminal's, and
// the write must not wait for the writer's lock, which the capture's reader
// takes to pass them on (it would never drain a full pipe).
ssize_t TrackedWrite(void* /*cookie*/, const char* data, size_t size) {
    if (size == 0) return 0;
    const int terminal = hostkit::ModuleErrorCapture::TerminalFd();
    if (terminal != STDERR_FILENO && !SameFile(terminal, STDERR_FILENO)) {
        WriteAll(STDERR_FILENO, data, size);
        return static_cast<ssize_t>(size);
    }
    std::lock_guard<std::mutex> lock(g_writeMutex);
    WriteAll(STDERR_FILENO, data, size);
    g_lastByte.store(static_cast<unsigned char>(data[size - 1]));
    return static_cast<ssize_t>(size);
}

// Writes to the terminal; with `fresh`, on a new line. `remember`: the
// byte to note as the last one instead of the real last byte.
void Put(std::string_view text, bool fresh, int remember = -1) {
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::string out;
    if (fresh && g_lastByte.load() != '\n') out += '\n';
    out += text;
    if (out.empty()) return;
    WriteAll(hostkit::ModuleErrorCapture::TerminalFd(), out.data(), out.size());
    g_lastByte.store(remember >= 0 ? remember : static_cast<unsigned char>(out.back()));
}

}  // namespace

void TrackStandardError() {
    if (g_tracking) return;
    hostkit::ModuleErrorCapture::TerminalFd();
    cookie_io_functions_t functions{};
    functions.write = &TrackedWrite;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return;  // keep the plain stream
    setvbuf(stream, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = stream;  // glibc's standard streams are assignable
    g_tracking = true;
}

bool AtLineStart() { return g_lastByte.load() == '\n'; }

void Say(const std::string& text) { Put("velmark-host: " + text + "\n", true); }

void EndLine() { Put("", true); }

void PassOn(std::string_view text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::string out;
    if (g_lastByte.load() == '\r') out += '\n';  // the progress bar's line
    out += text;
    WriteAll(hostkit::ModuleErrorCapture::TerminalFd(), out.data(), out.size());
    g_lastByte.store(static_cast<unsigned char>(out.back()));
}

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled && ::isatty(hostkit::ModuleErrorCapture::TerminalFd()) == 1) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Show(const std::string& label, int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    if (done < 0) done = 0;
    if (done > total) done = total;
    const int percent = static_cast<int>(done * 100 / total);
    if (label == label_ && percent == lastPercent_ && drawn_) return;
    std::string out;
    if (label != label_ && drawn_) out += '\n';
    // Someone else wrote on the bar's line: start a new one.
    else if (drawn_ ? g_lastByte.load() != '\r' && !AtLineStart() : !AtLineStart()) out += '\n';
    label_ = label;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    char line[128];
    std::snprintf(line, sizeof line, "\rvelmark-host: %-12s [%.*s%*s] %3d%%", label.c_str(), filled,
                  "##############################", kWidth - filled, "", percent);
    out += line;
    // The bar's line ends with '\r' pending; remember it as ours.
    Put(out, false, '\r');
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (!drawn_) return;
    Put("\n", false);
    drawn_ = false;
    label_.clear();
    lastPercent_ = -1;
}

}  // namespace velmark::hostprog
