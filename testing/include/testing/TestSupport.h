#pragma once
// Helpers for tests: a temporary folder removed afterwards, a free loopback port,
// and waiting on a condition with a deadline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Sets (or removes) an environment variable for its lifetime, then restores or removes it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    // A null value removes the variable for the lifetime.
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    std::string m_old;
};

// A TCP port on 127.0.0.1 that nothing listens on, which no other caller of freePort() in any
// process gets while this process lives, and which the kernel never gives a bind to port 0 or
// an outgoing connection: it stays free until the test binds it.
int freePort();

// Connects the TCP socket `fd` to 127.0.0.1:`port`; false when that fails.
bool connectLoopback(int fd, int port);

// The one limit of every wait in the tests for something that must come: only a hang reaches
// it. On a machine whose every core is busy ten times over, what comes within milliseconds
// when idle can take tens of seconds; a test waits for the event itself, never for a time.
inline constexpr std::chrono::milliseconds kHangDeadline = std::chrono::seconds(120);
// The same for Qt's waits, which take milliseconds as an int.
inline constexpr int kHangDeadlineMs = static_cast<int>(kHangDeadline.count());

// Gives an HTTP client of a test (cpp-httplib's) that limit for connecting, sending and
// reading, in place of the library's few seconds.
template <class HttpClient> void waitAsATest(HttpClient& client) {
    client.set_connection_timeout(kHangDeadline);
    client.set_read_timeout(kHangDeadline);
    client.set_write_timeout(kHangDeadline);
}
// Gives the blocking receives on socket `fd` that limit.
void receiveAsATest(int fd);

// A network peer that takes requests and never answers them: it listens on a free loopback
// port, accepts, and keeps each connection open until it is destroyed.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // Waits for the next connection and the head of its request; false when none came.
    bool takeRequest();
    // Waits until the client has closed each connection taken; false when one stays open.
    bool clientsLeft();

private:
    int m_listen = -1;
    int m_port = -1;
    std::vector<int> m_taken;
};

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kHangDeadline);

std::string readFile(const std::string& path);
// Hands every file of a fuzz seed corpus to `input`; returns how many there were.
int replayCorpus(const std::string& dir, const std::function<void(const std::uint8_t*, std::size_t)>& input);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace testing_support
