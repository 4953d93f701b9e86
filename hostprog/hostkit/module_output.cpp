/*
 * Sorts what a filter module writes to standard error and captures that stream around the module's
 * calls. ClassifyModuleLine recognizes blank lines, the module's own "velmark: " notes and the
 * GLib and toolkit log formats, and calls everything else a message. ModuleTextSplitter buffers
 * bytes and cuts them into diagnostic pieces and lines, holding an incomplete tail until more
 * bytes arrive or Finish is called. ModuleErrorCapture points descriptor 2 at a pipe whose reader
 * thread feeds the splitter; each piece is counted, message lines are stored under a mutex, and
 * the piece then goes to the sink. End restores descriptor 2, wakes the reader through an eventfd
 * and joins it.
 */
#include "hostprog/hostkit/module_output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace velmark::hostkit {

namespace {

// A path diagnostic begins with the first marker, contains the second after it, and ends at the
// first third marker after the second.
constexpr std::string_view kDiagnosticStart = "folder : ";
constexpr std::string_view kDiagnosticName = ", name : ";
constexpr std::string_view kDiagnosticEnd = " <-";
// A piece that grows beyond this without ending is handed out as it is.
constexpr size_t kLongestPiece = size_t{64} << 10;

// Characters allowed in a log domain; '-' is among them, so a domain such as "GLib-GIO" may
// contain dashes.
bool IsDomainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '+';
}

// "Gtk-WARNING **", "GLib-GIO-Message", "WARNING **", "Gdk-CRITICAL **": the
// head of a GLib log line before its first ':'.
bool IsLogHead(std::string_view head) {
    // Example: "Gtk-WARNING **" loses " **" and ends with "WARNING", which leaves the domain
    // "Gtk-"; its dash is removed and "Gtk" is checked character by character.
    if (head.ends_with(" **")) head.remove_suffix(3);
    for (std::string_view level : {"ERROR", "CRITICAL", "WARNING", "Message", "INFO", "DEBUG"}) {
        if (!head.ends_with(level)) continue;
        std::string_view domain = head.substr(0, head.size() - level.size());
        // A bare level such as "WARNING" counts as a head with no domain.
        if (domain.empty()) return true;
        // The first level that matches the end decides: it must follow a dash with at least one
        // character before it, so "XWARNING" fails here without trying the other levels.
        if (domain.back() != '-' || domain.size() < 2) return false;
        domain.remove_suffix(1);
        for (char c : domain)
            if (!IsDomainChar(c)) return false;
        return true;
    }
    return false;
}

// GLib's log lines: "(prog:123): Gtk-WARNING **: 12:00:00.000: text",
// "Gtk-Message: 12:00:00.000: text", "** (prog:123): WARNING **: text".
bool IsGlibLog(std::string_view s) {
    if (s.starts_with("** ")) s.remove_prefix(3);
    // The optional "(prog:pid): " prefix must end in a colon followed by one or more digits;
    // "(prog:123)" gives inside "prog:123" and the digits "123".
    if (s.starts_with('(')) {
        const size_t close = s.find("): ");
        if (close == std::string_view::npos) return false;
        const std::string_view inside = s.substr(1, close - 1);
        const size_t colon = inside.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == inside.size()) return false;
        for (char c : inside.substr(colon + 1))
            if (c < '0' || c > '9') return false;
        s.remove_prefix(close + 3);
    }
    // The text before the first ':' of what remains must be a log head; "Gtk-Message:
    // 12:00:00.000: text" gives "Gtk-Message".
    const size_t colon = s.find(':');
    return colon != std::string_view::npos && colon > 0 && IsLogHead(s.substr(0, colon));
}

// The GUI toolkit's own log lines: "12:00:00: text".
bool IsToolkitLog(std::string_view s) {
    // Only the exact form "dd:dd:dd: " at the start is accepted, so the line needs at least these
    // 10 characters.
    if (s.size() < 10) return false;
    auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    return digit(0) && digit(1) && s[2] == ':' && digit(3) && digit(4) && s[5] == ':' && digit(6) && digit(7) &&
           s[8] == ':' && s[9] == ' ';
}

}  // namespace

ModuleText ClassifyModuleLine(std::string_view line) {
    // A line that is empty or holds only spaces, tabs and carriage returns counts as a note, so it
    // is never stored among the messages.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return ModuleText::kModuleNote;
    if (line.starts_with("velmark: ")) return ModuleText::kModuleNote;
    if (IsGlibLog(line) || IsToolkitLog(line)) return ModuleText::kToolkitLog;
    return ModuleText::kMessage;
}

// ---------------------------------------------------------------------------

void ModuleTextSplitter::Feed(std::string_view bytes, const Emit& emit) {
    // Bytes accumulate in pending_ until Cut can hand out a complete piece.
    pending_.append(bytes);
    Cut(false, emit);
}

void ModuleTextSplitter::Finish(const Emit& emit) {
    Cut(true, emit);
    // A diagnostic at the end of one stream cannot take a line break from a later stream.
    afterDiagnostic_ = false;
}

void ModuleTextSplitter::Cut(bool final, const Emit& emit) {
    // pending_ is erased once, after the loop, so the views handed to emit point into unchanged
    // storage while they are emitted.
    size_t at = 0;  // start of the rest of pending_
    while (at < pending_.size()) {
        const std::string_view rest(pending_.data() + at, pending_.size() - at);
        // The line break the module writes before its next line ends the
        // diagnostic's line.
        if (afterDiagnostic_ && rest.front() == '\n') {
            // The break becomes its own one-byte diagnostic piece, because the diagnostic text was
            // handed out already.
            emit(ModuleText::kPathDiagnostic, rest.substr(0, 1));
            afterDiagnostic_ = false;
            at += 1;
            continue;
        }
        // Any other first byte ends the chance of attaching a line break to the previous
        // diagnostic.
        afterDiagnostic_ = false;
        // While fewer bytes are pending than the start marker holds, a rest that is a prefix of it
        // may still become a diagnostic: "fol" waits, "foo" does not.
        const bool mayBeDiagnostic = rest.size() < kDiagnosticStart.size()
                                         ? kDiagnosticStart.starts_with(rest)
                                         : rest.starts_with(kDiagnosticStart);
        if (mayBeDiagnostic) {
            // Example: "folder : /a, name : f <-" finds the name marker at 11 and " <-" at 21, so
            // the piece is 24 bytes.
            const size_t name = rest.find(kDiagnosticName, kDiagnosticStart.size());
            const size_t end = name == std::string_view::npos ? name : rest.find(kDiagnosticEnd, name);
            if (end != std::string_view::npos) {
                const size_t length = end + kDiagnosticEnd.size();
                emit(ModuleText::kPathDiagnostic, rest.substr(0, length));
                afterDiagnostic_ = true;
                at += length;
                continue;
            }
            // Not complete yet: wait for the rest, unless the stream ended or
            // the piece is too long to be a diagnostic.
            if (!final && rest.size() <= kLongestPiece) break;
        }
        const size_t newline = rest.find('\n');
        if (newline == std::string_view::npos) {
            // A line without its break waits for more bytes; once it grows past kLongestPiece, or
            // the stream ends, it is handed out whole and classified as it stands.
            if (!final && rest.size() <= kLongestPiece) break;
            emit(ClassifyModuleLine(rest), rest);
            at = pending_.size();
            break;
        }
        // Classification sees the line without '\n', but the piece keeps it, so the pieces
        // concatenated still equal the input.
        emit(ClassifyModuleLine(rest.substr(0, newline)), rest.substr(0, newline + 1));
        at += newline + 1;
    }
    pending_.erase(0, at);
}

// ---------------------------------------------------------------------------

struct ModuleErrorCapture::State {
    // When sink is empty, pieces are only counted and stored.
    ModuleTextSplitter::Emit sink;
    mutable std::mutex mutex;  // guards counts and messages
    // One slot per ModuleText value, indexed by its numeric value.
    std::array<int, 4> counts{};
    std::vector<std::string> messages;

    // Set only after descriptor 2 points at the pipe; cleared by End.
    bool capturing = false;
    int savedFd = -1;  // descriptor 2 as it was before Begin
    int readFd = -1;   // the pipe's reading end (non-blocking)
    int wakeFd = -1;   // End's signal to the reader: drain and stop
    ModuleTextSplitter splitter;
    std::thread reader;

    void Hand(ModuleText kind, std::string_view piece) {
        {
            // The lock is released before the sink runs, so Count and Messages on another thread
            // do not wait for the sink.
            std::lock_guard<std::mutex> lock(mutex);
            ++counts[static_cast<size_t>(kind)];
            if (kind == ModuleText::kMessage) {
                std::string line(piece);
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                messages.push_back(std::move(line));
            }
        }
        if (sink) sink(kind, piece);
    }

    // Reads what is in the pipe now; false at its end.
    bool Drain(const ModuleTextSplitter::Emit& emit) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(readFd, buffer, sizeof buffer);
            if (n > 0) {
                splitter.Feed(std::string_view(buffer, static_cast<size_t>(n)), emit);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // True only when the pipe is empty for now (EAGAIN on the non-blocking end); end of
            // file (read returns 0) and any other error give false, which Read treats as the pipe
            // being closed.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void Read() {
        const ModuleTextSplitter::Emit emit = [this](ModuleText kind, std::string_view piece) { Hand(kind, piece); };
        bool open = true;
        for (;;) {
            // Waits on the pipe and the eventfd together, with no timeout.
            pollfd fds[2] = {{readFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Once End has written to the eventfd the loop stops; the pipe's remaining bytes are
            // read by the Drain after the loop.
            if (fds[1].revents != 0) break;
            if (open && fds[0].revents != 0) open = Drain(emit);
            if (!open) {
                // Every writer closed the pipe; wait for End only.
                pollfd wake{wakeFd, POLLIN, 0};
                // A poll interrupted by a signal is retried; any other poll failure also ends the
                // wait.
                while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
                }
                break;
            }
        }
        // Descriptor 2 is restored: what is in the pipe now is everything
        // that was written during the capture.
        if (open) Drain(emit);
        // Finish hands out an incomplete rest, so a diagnostic or line without its end still
        // reaches the sink before End returns.
        splitter.Finish(emit);
    }
};

ModuleErrorCapture::ModuleErrorCapture(ModuleTextSplitter::Emit sink) : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
}

// A capture still running at destruction has descriptor 2 restored and the reader joined before
// State is freed.
ModuleErrorCapture::~ModuleErrorCapture() { End(); }

int ModuleErrorCapture::TerminalFd() {
    static const int fd = [] {
        // The minimum of 3 keeps the copy off descriptors 0 to 2; on failure descriptor 2 itself
        // is used.
        const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        return copy >= 0 ? copy : STDERR_FILENO;
    }();
    return fd;
}

bool ModuleErrorCapture::Begin(std::string* why) {
    State& s = *state_;
    if (s.capturing) return true;
    // The first call must happen while descriptor 2 is still the original, because the static
    // keeps whatever it duplicates then.
    TerminalFd();  // taken before descriptor 2 first changes
    // Text stdio still buffers is sent to the original destination, not into the pipe.
    std::fflush(stderr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a pipe for the module's messages: ") + std::strerror(errno);
        return false;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Only the reading end is made non-blocking; the writing end that becomes descriptor 2 stays
    // blocking, so a writer waits on a full pipe instead of losing bytes.
    if (wake < 0 || saved < 0 || ::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
        *why = std::string("cannot read the module's messages: ") + std::strerror(errno);
        for (int fd : {fds[0], fds[1], wake, saved})
            if (fd >= 0) ::close(fd);
        return false;
    }
    s.readFd = fds[0];
    s.wakeFd = wake;
    s.savedFd = saved;
    // The reader takes no signals: they stay with the host's own thread.
    sigset_t all, previous;
    sigfillset(&all);
    // The new thread inherits the full mask at creation; the caller's own mask is restored right
    // after.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        s.reader = std::thread([&s] { s.Read(); });
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        *why = std::string("cannot read the module's messages: ") + e.what();
        // All four descriptors are still open here, since descriptor 2 has not been touched.
        for (int fd : {fds[0], fds[1], wake, saved}) ::close(fd);
        s.readFd = s.wakeFd = s.savedFd = -1;
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    s.capturing = true;
    return true;
}

void ModuleErrorCapture::End() {
    State& s = *state_;
    if (!s.capturing) return;
    // Text stdio still buffers goes into the pipe while descriptor 2 still points there.
    std::fflush(stderr);
    ::dup2(s.savedFd, STDERR_FILENO);
    ::close(s.savedFd);
    // Descriptor 2 was restored before the wake, so once the reader wakes, no further writes to
    // descriptor 2 reach the pipe, and its final Drain reads all that was written during the
    // capture.
    const uint64_t one = 1;
    while (::write(s.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // join returns only after the reader's last pieces have reached the sink.
    s.reader.join();
    ::close(s.readFd);
    ::close(s.wakeFd);
    s.readFd = s.wakeFd = s.savedFd = -1;
    s.capturing = false;
}

bool ModuleErrorCapture::Capturing() const { return state_->capturing; }

int ModuleErrorCapture::Count(ModuleText kind) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->counts[static_cast<size_t>(kind)];
}

std::vector<std::string> ModuleErrorCapture::Messages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A copy is returned, taken under the lock while the reader may still be appending.
    return state_->messages;
}

}  // namespace velmark::hostkit
