/*
 * Helpers shared by tests: a temporary folder removed with all it holds, an environment variable
 * changed for a scope, and loopback ports a test can bind without racing other test processes.
 * There is also a server that accepts requests and never answers, a polling wait, and file
 * reading, writing and corpus replay. freePort keeps a reservation socket open for the life of the
 * process, so parallel test processes do not get the same port. SilentServer takes its port from
 * freePort and bounds its blocking calls with the hang deadline.
 */
#include "testing/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sv-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder
    // readable only by its owner.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw, so a removal that fails in a destructor cannot end the
    // program.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

// A null value unsets the variable; whether it was set is kept apart from its value, so an empty
// earlier value comes back as empty, not as unset.
ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    m_old = old ? old : "";
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        setenv(m_name, m_old.c_str(), 1);
    else
        unsetenv(m_name);
}

namespace {

// Address and port are both in network byte order, and the address is always 127.0.0.1.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// The ports the kernel picks from for a bind to port 0 and for outgoing connections.
std::pair<int, int> kernelPortRange() {
    // If the file cannot be opened, these values stand.
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    return {low, high};
}

bool bindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopbackAddress(port);
    // The socket is bound and closed at once: this tells only that nobody holds the port right
    // now.
    const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// A name in the abstract socket namespace for `port`: whoever binds it first holds the port
// for the tests until its process ends.
int reserve(int port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = "sv-test-port-" + std::to_string(port);
    // The zero byte that {} leaves at the start of sun_path makes the name abstract, living in no
    // folder and gone when its socket closes; size counts the name alone, without trailing zeros.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// A port that was merely free when asked for can be taken by another process before the test
// binds it: the kernel hands it out again for a bind to port 0 or an outgoing connection. So
// the port comes from outside the kernel's range, and is reserved against the other test
// processes for the life of this one.
int freePort() {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    const std::lock_guard<std::mutex> lock(mutex);
    const auto [low, high] = kernelPortRange();
    // Ports come from 20000 up to just below the kernel's range, e.g. 20000 to 32767 with a range
    // starting at 32768; if that span holds 1000 ports or fewer, they come from above the range up
    // to 65535 instead.
    int first = 20000, last = low - 1;
    if (last - first < 1000) {
        first = high + 1;
        last = 65535;
    }
    const int span = last - first + 1;
    // A random start spreads parallel processes over the span; max keeps the modulus at least 1
    // for an empty span, which then gives -1.
    const int start = static_cast<int>(random() % static_cast<unsigned>(std::max(span, 1)));
    for (int i = 0; i < span; ++i) {
        const int port = first + (start + i) % span;
        const int held = reserve(port);
        if (held == -1)
            continue;
        // The reservation comes first, then a check that no unrelated program has bound the TCP
        // port itself.
        if (bindable(port))
            return port; // `held` stays open until the process ends
        ::close(held);
    }
    return -1;
}

bool connectLoopback(int fd, int port) {
    sockaddr_in addr = loopbackAddress(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

void receiveAsATest(int fd) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kHangDeadline);
    // Only whole seconds are kept, so any fraction of kHangDeadline is dropped.
    const timeval wait{static_cast<time_t>(seconds.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

SilentServer::SilentServer() : m_listen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int port = freePort();
    sockaddr_in addr = loopbackAddress(port);
    // A backlog of 16 lets clients connect before takeRequest accepts them; they wait there
    // unanswered.
    if (m_listen >= 0 && ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(m_listen, 16) == 0)
        m_port = port;
    receiveAsATest(m_listen); // bounds accept() too
}

SilentServer::~SilentServer() {
    for (int fd : m_taken)
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

std::string SilentServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Accepts one connection and reads up to the blank line that ends an HTTP head, leaving the
// connection open and unanswered in m_taken; gives false on a timeout, an error, or a close before
// the head ends.
bool SilentServer::takeRequest() {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    m_taken.push_back(fd);
    receiveAsATest(fd);
    std::string head;
    char buffer[1024];
    for (ssize_t got; head.find("\r\n\r\n") == std::string::npos;) {
        if ((got = ::recv(fd, buffer, sizeof buffer, 0)) <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Reads each taken connection until its client closes it (recv gives 0); a timeout or error on any
// one of them gives false, so true means every client has hung up.
bool SilentServer::clientsLeft() {
    char buffer[1024];
    for (int fd : m_taken) {
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        }
        if (got < 0)
            return false;
    }
    return true;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // A last check after the deadline counts a condition that has only just become true.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int replayCorpus(const std::string& dir, const std::function<void(const std::uint8_t*, std::size_t)>& input) {
    int seeds = 0;
    // The entries come in the directory's order, which is not sorted, and every entry is read as a
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string bytes = readFile(entry.path().string());
        input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++seeds;
    }
    return seeds;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // trunc replaces any earlier content; a failure to open or write is not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace testing_support
