// XDisplay against stand-ins for Xvfb on PATH: it waits as long as the server takes to name
// its display, through signals the test process gets meanwhile, tells an ended server from a
// missing one, and asks for numbers of a range of its own.
#include "testing/XDisplay.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

using testing_support::TempDir;

struct FakeXvfb {
    const char* what;
    const char* script; // run as "Xvfb :<number> -displayfd 3 ..."
    const char* name;   // what XDisplay must give
    const char* error;
};

void PrintTo(const FakeXvfb& fake, std::ostream* out) {
    *out << fake.what;
}

// A slow server: seconds longer than a busy machine's usual start, while the test process
// keeps getting a signal (as when a child of a test ends).
const char* const kSlowAndInterrupting =
    "#!/bin/sh\n"
    "i=0\n"
    "while [ $i -lt 24 ]; do kill -USR1 $PPID; sleep 0.5; i=$((i+1)); done\n"
    "echo 57 >&3\n"
    "exec sleep 300\n";

// Writes `script` as Xvfb into `dir`; the PATH that finds it first.
std::string serverOnPath(const TempDir& dir, const std::string& script) {
    testing_support::writeFile(dir.file("Xvfb"), script);
    EXPECT_EQ(::chmod(dir.file("Xvfb").c_str(), 0700), 0);
    const char* system = std::getenv("PATH");
    return dir.path() + ":" + (system ? system : "");
}

class XDisplayStart : public ::testing::TestWithParam<FakeXvfb> {};

void ignoreSignal(int) {}

TEST_P(XDisplayStart, WaitsForTheServersAnswer) {
    struct sigaction interrupting {};
    interrupting.sa_handler = ignoreSignal; // no SA_RESTART: a wait under way is interrupted
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &old), 0);

    TempDir dir;
    std::string path = dir.path();
    if (GetParam().script)
        path = serverOnPath(dir, GetParam().script);
    testing_support::ScopedEnv onPath("PATH", path);
    {
        testing_support::XDisplay display;
        EXPECT_EQ(display.name(), GetParam().name);
        EXPECT_EQ(display.error(), GetParam().error);
    }
    ::sigaction(SIGUSR1, &old, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Servers, XDisplayStart,
                         ::testing::Values(FakeXvfb{"SlowAndInterrupting", kSlowAndInterrupting, ":57", ""},
                                           FakeXvfb{"EndsAtOnce", "#!/bin/sh\nexit 1\n", "",
                                                    "Xvfb ended or hung without naming a display"},
                                           FakeXvfb{"Missing", nullptr, "", "Xvfb is not installed"}),
                         [](const ::testing::TestParamInfo<FakeXvfb>& info) {
                             return std::string(info.param.what);
                         });

// The numbers asked for lie in a range far above those of people's sessions (which a server
// left to choose would take: the lowest free one), and a number taken meanwhile, for which the
// server ends at once, makes it ask for another.
TEST(XDisplayNumber, ComesFromARangeOfItsOwnAndPassesOverATakenOne) {
    TempDir dir;
    const std::string asked = dir.file("asked");
    const std::string script = "#!/bin/sh\n"
                               "echo \"${1#:}\" >>'" +
                               asked +
                               "'\n"
                               "[ \"$(wc -l <'" +
                               asked +
                               "')\" -ge 2 ] || exit 1\n"
                               "echo \"${1#:}\" >&3\n"
                               "exec sleep 300\n";
    testing_support::ScopedEnv onPath("PATH", serverOnPath(dir, script));
    testing_support::XDisplay display;
    const std::string numbers = testing_support::readFile(asked);
    const auto newline = numbers.find('\n');
    ASSERT_NE(newline, std::string::npos) << numbers;
    const int first = std::stoi(numbers.substr(0, newline));
    const int second = std::stoi(numbers.substr(newline + 1));
    EXPECT_GE(first, 100);
    EXPECT_GE(second, 100);
    EXPECT_NE(first, second);
    EXPECT_EQ(display.name(), ":" + std::to_string(second));
    EXPECT_EQ(display.error(), "");
}

} // namespace
