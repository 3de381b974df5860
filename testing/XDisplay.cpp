#include "testing/XDisplay.h"
#include "testing/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {
namespace {

// Reads the first line of `fd` (the display number Xvfb writes when it is ready); `closed`
// tells whether the writer closed it first.
std::string readLine(int fd, std::chrono::milliseconds timeout, bool& closed) {
    closed = false;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0)
            return {};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) // a child of the test ended meanwhile
            continue;
        if (ready <= 0)
            return {};
        char chunk[32];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        closed = n == 0;
        if (n <= 0)
            return {};
        line.append(chunk, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

// The display numbers a run tries: a range of its own far above those of people's sessions
// and of other programs' servers, which take the lowest free ones.
constexpr int kFirstDisplay = 200;
constexpr int kDisplayRange = 800;
constexpr int kTries = 16;

bool displayTaken(int number) {
    return ::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0;
}

} // namespace

XDisplay::XDisplay(const std::string& screen) {
    const int first = kFirstDisplay + static_cast<int>(::getpid() % kDisplayRange);
    for (int tried = 0, number = first; tried < kTries && m_name.empty(); ++number) {
        const int candidate = kFirstDisplay + (number - kFirstDisplay) % kDisplayRange;
        if (displayTaken(candidate) && number - first < kDisplayRange)
            continue;
        ++tried;
        m_error.clear();
        if (!start(candidate, screen))
            return; // Xvfb is missing, or hung without naming a display
    }
}

// Starts Xvfb on display `number`; false when trying another number is no use.
bool XDisplay::start(int number, const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe for Xvfb to name its display";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3); // dup2 clears close-on-exec
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{
        "Xvfb", ":" + std::to_string(number), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        m_error = spawned == ENOENT ? "Xvfb is not installed" : "Xvfb could not be started";
        return false;
    }
    // Xvfb writes the number once it listens, or ends and closes the pipe (the display was
    // taken meanwhile, say): only a hung server reaches the limit.
    bool closed = false;
    const std::string named = readLine(fds[0], kHangDeadline, closed);
    ::close(fds[0]);
    m_pid = pid;
    if (!named.empty()) {
        m_name = ":" + named;
        return true;
    }
    m_error = "Xvfb ended or hung without naming a display";
    if (!closed || !waitUntil([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }))
        return false; // hung: it goes with the object
    m_pid = -1;
    return true; // it ended: another number may do
}

XDisplay::~XDisplay() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::unique_ptr<XDisplay> benchDisplay() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen)
        return nullptr;
    auto display = std::make_unique<XDisplay>();
    if (display->name().empty())
        return nullptr;
    ::setenv("DISPLAY", display->name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return display;
}

void printBenchPlatform(const std::string& qtPlatformName) {
    const char* display = std::getenv("DISPLAY");
    if (qtPlatformName == "xcb")
        std::printf("platform: xcb on display %s\n", display ? display : "(none)");
    else
        std::printf("platform: %s (stalls of drawing and layout may not show)\n", qtPlatformName.c_str());
    std::fflush(stdout);
}

} // namespace testing_support
