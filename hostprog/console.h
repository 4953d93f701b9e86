// velmark-host's messages and progress bar on standard error.
//
// Everything velmark-host shows goes to the standard error it was started
// with, through one writer that remembers the last byte written, so that
// every message of ours starts on a fresh line. While the module runs, its
// standard error is a pipe the host reads (hostkit::ModuleErrorCapture); the
// host's own messages and the module's lines it passes on are written here.
// Whatever else writes to `stderr` (the libraries of this process) goes
// through a stream that tracks the last byte too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmark::hostprog {

// Routes the process's `stderr` through the tracking stream (once).
void TrackStandardError();

// True when nothing has been written yet or the last byte was a line break.
bool AtLineStart();

// One line "velmark-host: TEXT" on standard error, on a fresh line.
void Say(const std::string& text);

// Ends the line on standard error when something left it open.
void EndLine();

// Text of the module, passed on as it is (after a line break when the
// progress bar holds the line). Safe on any thread.
void PassOn(std::string_view text);

// A progress bar on standard error, drawn only when standard error is a
// terminal and the bar is enabled.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();
    // Shows `label` at done / total (a new label starts a new line).
    void Show(const std::string& label, int64_t done, int64_t total);
    // Ends the bar's line, if one is drawn.
    void Finish();

private:
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    int lastPercent_ = -1;
};

}  // namespace velmark::hostprog
