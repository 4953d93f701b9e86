// What a filter module writes to standard error while the host calls it.
//
// Without a display the module's message boxes become lines "caption: text"
// on standard error; the module also writes its entry-path diagnostics
// ("folder : PATH, name : NAME <-", without a line break) and lines of its
// own ("velmark: ..."), and the toolkit it carries may log there. A host
// learns whether the module reported a problem by reading that stream
// during the module's calls: ModuleErrorCapture points the process's
// standard error at a pipe around each call, sorts what arrives and hands
// every piece to the host, which shows or hides it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::hostkit {

enum class ModuleText {
    kPathDiagnostic,  // "folder : PATH, name : NAME <-", with the line break that ends it, if any
    kModuleNote,      // a line "velmark: ..." the module writes about itself; empty lines
    kToolkitLog,      // a log line of the GUI toolkit or of the libraries below it
    kMessage,         // anything else: a message box the module showed without a display
};

// The kind of one complete line (without its line break). Lines that are
// neither the module's own notes nor a known log format count as messages,
// so that nothing the module tells the user passes unnoticed.
ModuleText ClassifyModuleLine(std::string_view line);

// Cuts a byte stream into pieces: path diagnostics (they end at " <-", plus
// one directly following line break) and lines (with their line break).
// Concatenated, the pieces handed out are exactly the bytes fed in.
class ModuleTextSplitter {
public:
    using Emit = std::function<void(ModuleText kind, std::string_view piece)>;

    // Appends bytes and hands out every piece that is complete.
    void Feed(std::string_view bytes, const Emit& emit);
    // The stream ended: hands out what is left, complete or not.
    void Finish(const Emit& emit);

private:
    // Hands out pieces from the front of pending_; with `final`, also an
    // incomplete rest.
    void Cut(bool final, const Emit& emit);

    std::string pending_;
    bool afterDiagnostic_ = false;  // the last piece was a diagnostic
};

// Captures the process's standard error (file descriptor 2) between Begin
// and End, typically around each call of the module. A reader thread drains
// the pipe while the module runs, so the module never blocks on a full pipe,
// and hands every piece to the sink as soon as it is complete. End restores
// descriptor 2 and returns only after every byte written before it has been
// handed to the sink. One capture at a time per process; Begin and End on
// one thread. The host's own messages during a capture must go to the
// original standard error (the descriptor TerminalFd() names), not to
// descriptor 2.
class ModuleErrorCapture {
public:
    // sink: runs on the reader thread (and in End), one piece at a time.
    explicit ModuleErrorCapture(ModuleTextSplitter::Emit sink);
    ~ModuleErrorCapture();  // ends a capture that is still running
    ModuleErrorCapture(const ModuleErrorCapture&) = delete;
    ModuleErrorCapture& operator=(const ModuleErrorCapture&) = delete;

    // Starts capturing. False (and nothing changed) when the pipe or the
    // thread cannot be made; *why says what failed.
    bool Begin(std::string* why);
    // Stops capturing; every piece has been handed to the sink on return.
    void End();
    bool Capturing() const;

    // Pieces of each kind handed out so far, and the message lines (without
    // their line break).
    int Count(ModuleText kind) const;
    std::vector<std::string> Messages() const;

    // A duplicate of the standard error this process had when the first
    // capture began (or descriptor 2 before that): where the host writes.
    static int TerminalFd();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmark::hostkit
