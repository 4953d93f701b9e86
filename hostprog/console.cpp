#include "hostprog/console.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace velmark::hostprog {

namespace {

std::atomic<int> g_lastByte{'\n'};  // '\n' also means "nothing written yet"
bool g_tracking = false;

void WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

ssize_t TrackedWrite(void* /*cookie*/, const char* data, size_t size) {
    if (size == 0) return 0;
    WriteAll(data, size);
    g_lastByte.store(static_cast<unsigned char>(data[size - 1]));
    return static_cast<ssize_t>(size);
}

void Put(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void TrackStandardError() {
    if (g_tracking) return;
    cookie_io_functions_t functions{};
    functions.write = &TrackedWrite;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return;  // keep the plain stream
    setvbuf(stream, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = stream;  // glibc's standard streams are assignable
    g_tracking = true;
}

bool AtLineStart() { return !g_tracking || g_lastByte.load() == '\n'; }

void Say(const std::string& text) {
    std::string line;
    if (!AtLineStart()) line += '\n';
    line += "velmark-host: " + text + "\n";
    Put(line);
}

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO) == 1) {}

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
    Put(out);
    if (g_tracking) g_lastByte.store('\r');
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (!drawn_) return;
    Put("\n");
    drawn_ = false;
    label_.clear();
    lastPercent_ = -1;
}

}  // namespace velmark::hostprog
