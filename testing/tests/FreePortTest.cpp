// freePort() under parallel runs: the port it hands out must stay free until the test binds
// it, whatever other processes bind or connect meanwhile.
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

namespace {

using testing_support::freePort;

// The port the kernel gives a bind to port 0 on loopback.
int kernelsChoice() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

TEST(FreePort, NoBindToPortZeroGetsAPortHandedOut) {
    std::set<int> handedOut;
    for (int i = 0; i < 50; ++i) {
        const int port = freePort();
        ASSERT_GT(port, 0);
        handedOut.insert(port);
    }
    EXPECT_EQ(handedOut.size(), 50u) << "a port handed out twice";
    for (int i = 0; i < 3000; ++i) {
        const int port = kernelsChoice();
        ASSERT_GT(port, 0);
        ASSERT_EQ(handedOut.count(port), 0u) << port << " went to a bind to port 0";
    }
}

// Processes running at once each take many ports: no port goes to two of them.
TEST(FreePort, ProcessesRunningAtOnceNeverShareAPort) {
    constexpr int kProcesses = 3, kPorts = 300;
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    std::vector<int> reports;
    for (int p = 0; p < kProcesses; ++p) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            ::close(report[0]);
            ::close(release[1]);
            for (int i = 0; i < kPorts; ++i) {
                const int port = freePort();
                if (::write(report[1], &port, sizeof port) != sizeof port)
                    ::_exit(1);
            }
            ::close(report[1]);
            char end;
            ::_exit(static_cast<int>(::read(release[0], &end, 1))); // holds its ports until released
        }
        ::close(report[1]);
        children.push_back(pid);
        reports.push_back(report[0]);
    }
    ::close(release[0]);
    std::set<int> seen;
    int taken = 0;
    for (const int fd : reports) {
        int port = 0;
        while (::read(fd, &port, sizeof port) == sizeof port) {
            EXPECT_GT(port, 0);
            EXPECT_TRUE(seen.insert(port).second) << port << " handed out twice";
            ++taken;
        }
        ::close(fd);
    }
    ::close(release[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(taken, kProcesses * kPorts);
}

} // namespace
