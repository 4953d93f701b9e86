// velmark-host's console while the module's standard error is captured:
// whatever the module writes through `stderr` reaches the terminal whole,
// however much it is, and the host's own lines start on a fresh line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostprog/console.h"
#include "hostprog/hostkit/module_output.h"
#include "tests/support/test_support.h"

namespace velmark::hostprog {
namespace {

TEST(Console, AModuleWritingMoreThanAPipeHoldsIsPassedOnWhole) {
    // A writer that waits for a pipe nobody drains never returns: the
    // alarm ends the test program then.
    ::alarm(60);
    // The "terminal" is a file: descriptor 2 points there before the
    // console first looks at it.
    char path[] = "/tmp/velmark-console-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
    TrackStandardError();

    hostkit::ModuleErrorCapture capture([](hostkit::ModuleText kind, std::string_view piece) {
        if (kind != hostkit::ModuleText::kPathDiagnostic) PassOn(piece);
    });
    std::string module = "folder : /m/preset/a.zelpreset, name : a <-\n";
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "Caption: message " + std::to_string(i) + "\n";
        module += line;
        expected += line;
    }
    std::string why;
    ASSERT_TRUE(capture.Begin(&why)) << why;
    // One write of several pipe buffers through the process's `stderr`,
    // as the module writes.
    std::fputs(module.c_str(), stderr);
    std::fputs("unfinished", stderr);
    capture.End();
    Say("done");
    expected += "unfinished\nvelmark-host: done\n";

    ::alarm(0);
    EXPECT_EQ(capture.Count(hostkit::ModuleText::kMessage), 20001);
    EXPECT_EQ(test::ReadFileBytes(path), expected);
    ::unlink(path);
}

}  // namespace
}  // namespace velmark::hostprog
