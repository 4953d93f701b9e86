// velmark-host's messages and progress bar on standard error.
//
// The filter module writes to the same standard error stream, sometimes
// without ending its line. Standard error is therefore routed through a
// stream that remembers the last byte written, so every message of ours can
// start on a fresh line.
#pragma once

#include <cstdint>
#include <string>

namespace velmark::hostprog {

// Routes the process's `stderr` through the tracking stream (once).
void TrackStandardError();

// True when nothing has been written yet or the last byte was a line break.
bool AtLineStart();

// One line "velmark-host: TEXT" on standard error, on a fresh line.
void Say(const std::string& text);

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
