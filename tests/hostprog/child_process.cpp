/*
 * Runs a program in a forked child with a rebuilt environment, optional resource limits and
 * standard input from /dev/null, capturing standard output and standard error through two pipes.
 * RunChild prepares the argument and environment arrays in the parent, so the child only
 * redirects, sets limits and calls execve. The parent polls both pipes until they close, enforcing
 * a deadline and optionally sending a signal once given text appears on standard error. It then
 * reaps the child to record its exit code or signal. Lines and LinesStartingWith split the
 * captured text for checks.
 */
#include "tests/hostprog/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace velmark::test {

namespace {

// Unset names are removed before options.env is applied, so a name in both lists ends up set.
// Entries without '=' are dropped, and the map yields the result sorted by name.
std::vector<std::string> BuildEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& name : options.unsetEnv) vars.erase(name);
    for (const auto& [name, value] : options.env) vars[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

ChildResult RunChild(const ChildOptions& options) {
    ChildResult result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes every original pipe end on execve. The dup2 copies on descriptors 1 and 2
    // do not carry the flag, so the program keeps only those.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
    const std::vector<std::string> env = BuildEnvironment(options);
    std::vector<char*> argv, envp;
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        // Ignored signals stay ignored across execve, so both are reset in case the test process
        // ignores them.
        signal(SIGINT, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (options.fileSizeLimit) {
            // Ignored, a write beyond the limit fails with EFBIG instead.
            if (options.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are equal, so the child cannot raise them.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // execve does not search PATH, so args[0] must be a path. 127 reports that the exec
        // failed.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Without closing its write ends, the parent would never see end-of-file and the loop would
    // only end at the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        // The 200 ms timeout lets the deadline be checked even while the child is silent.
        const int ready = poll(fds, 2, 200);
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? outOpen : errOpen;
            // POLLHUP and POLLERR also lead to a read, whose 0 or -1 marks that pipe closed.
            if (!open || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
        // Matching against all of err so far catches text split across reads; interrupted makes
        // the signal go out once.
        if (options.interruptWhenStderrHas && !result.interrupted &&
            result.err.find(*options.interruptWhenStderrHas) != std::string::npos) {
            kill(pid, options.interruptSignal);
            result.interrupted = true;
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// A trailing newline adds no empty last line; "a\n\nb" gives "a", "", "b", and empty text gives
// none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An empty prefix matches every line.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (std::string& line : Lines(text))
        if (line.rfind(prefix, 0) == 0) lines.push_back(std::move(line));
    return lines;
}

}  // namespace velmark::test
