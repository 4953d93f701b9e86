// Runs a program as a child process for the end-to-end tests: arguments,
// environment, resource limits, captured output, and Ctrl-C at a chosen
// moment.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmark::test {

struct ChildOptions {
    std::vector<std::string> args;             // args[0] is the program
    std::map<std::string, std::string> env;     // added to (or replacing in) the environment
    std::vector<std::string> unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::optional<rlim_t> fileSizeLimit;        // RLIMIT_FSIZE
    bool ignoreFileSizeSignal = true;           // SIGXFSZ ignored (else its default action)
    std::optional<rlim_t> addressSpaceLimit;    // RLIMIT_AS
    // When standard error first contains this text, the child gets
    // interruptSignal.
    std::optional<std::string> interruptWhenStderrHas;
    int interruptSignal = SIGINT;
    // On expiry the child is killed (SIGKILL) and timedOut is set.
    int timeoutSeconds = 120;
};

struct ChildResult {
    int exitCode = -1;        // -1 when it did not exit normally
    int signal = 0;           // the signal that ended it, if any
    bool interrupted = false; // interruptSignal was sent
    bool timedOut = false;
    std::string out;
    std::string err;
};

ChildResult RunChild(const ChildOptions& options);

// The lines of `text`, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace velmark::test
