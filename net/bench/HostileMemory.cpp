// Resident memory of a server built on Pellith while hostile clients work on it, and the round
// trip of a well-behaved client meanwhile. Each pattern runs against a fresh host process (this
// program with --host), whose memory is read from /proc:
//   answers: the host answers each small request with 64 KiB from its receive callback; one or
//            four clients send requests and read nothing, connecting again each time they are
//            dropped;
//   churn:   the host's owner sends 64 KiB frames without pause to every client that asks for
//            them; four clients connect, ask, read nothing and leave again, over and over.
// One line a pattern: the host's resident memory once idle, its peak, the aim (idle, 8 MiB a
// hostile client and 64 MiB), and the worst and 99th-percentile round trip of the client that
// reads.
//   pellith_hostile [--seconds N] [--check] [part of a pattern's name]
// --check makes a peak beyond its aim fail the run (exit 1).
#include "pellith/NetworkTcpServer.h"
#include "testing/TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

enum FrameType { kAsk = 10, kAnswer = 11, kPing = 12, kPong = 13, kFloodMe = 14 };
constexpr std::size_t kAnswerBytes = 64 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kRoundTripAimMs = 50;

std::string frameBytes(int type, const std::string& body) {
    std::string frame(Pellith::kHeaderSize, '\0');
    Pellith::writeHeader(&frame[0], static_cast<uint32_t>(body.size()), type);
    return frame + body;
}

// ---------------------------------------------------------------- the host (child process)

class Host : public INetwork {
public:
    explicit Host(NetworkTcpServer& server) : m_server(server), m_answer(kAnswerBytes, 'a') {}

    // The owner sending without pause: 64 KiB to each client that asked for a flood, round after round.
    void floodUntil(const std::atomic<bool>& stopped) {
        std::vector<int> targets;
        while (!stopped) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                targets = m_floodTargets;
            }
            if (targets.empty())
                std::this_thread::sleep_for(1ms);
            for (int id : targets)
                m_server.send(id, m_answer.data(), static_cast<int>(m_answer.size()), kAnswer);
        }
    }

private:
    void onRecvData(const void* body, int bodyLength, int type, ClientInfo client) override {
        if (type == kAsk) {
            m_server.send(client.id, m_answer.data(), static_cast<int>(m_answer.size()), kAnswer);
        } else if (type == kPing) {
            m_server.send(client.id, body, bodyLength, kPong);
        } else if (type == kFloodMe) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_floodTargets.push_back(client.id);
        }
    }
    void onReserved() override {}
    void onClientConnect(ClientInfo) override {}
    void onClientDisconnect(ClientInfo client) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_floodTargets.erase(std::remove(m_floodTargets.begin(), m_floodTargets.end(), client.id),
                             m_floodTargets.end());
    }

    NetworkTcpServer& m_server;
    const std::string m_answer;
    std::mutex m_mutex; // m_floodTargets
    std::vector<int> m_floodTargets;
};

// Serves until standard input ends (the driver closed it, or died); prints its port first.
int runHost() {
    Pellith::NetSettings settings; // the library's own bounds
    settings.logFile = "/dev/null";
    NetworkTcpServer server(settings);
    Host host(server);
    int port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        port = testing_support::freePort();
        server.init(&host, port);
        if (server.start() != 1)
            port = 0;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    if (port == 0)
        return 1;
    std::atomic<bool> stopped{false};
    std::thread owner([&] { host.floodUntil(stopped); });
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    stopped = true;
    owner.join();
    server.stop();
    return 0;
}

// ---------------------------------------------------------------- the driver

// A host process, ended when this goes.
class HostProcess {
public:
    HostProcess() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char self[] = "/proc/self/exe";
        char flag[] = "--host";
        char* argv[] = {self, flag, nullptr};
        if (posix_spawn(&m_pid, self, &actions, nullptr, argv, environ) != 0)
            fail("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        char text[16] = {};
        const ssize_t got = ::read(out[0], text, sizeof text - 1);
        ::close(out[0]);
        port = got > 0 ? std::atoi(text) : 0;
        if (port == 0)
            fail("host did not start");
    }
    ~HostProcess() {
        ::close(m_stdin);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    // Resident memory now, and its peak since the host started, in bytes.
    std::pair<double, double> memory() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        double rss = 0, peak = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::stod(line.substr(6)) * 1024;
            if (line.rfind("VmHWM:", 0) == 0)
                peak = std::stod(line.substr(6)) * 1024;
        }
        return {rss, peak};
    }
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "pellith_hostile: %s\n", what);
        std::exit(2);
    }
    int port = 0;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

int connectTo(int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval limit{0, 200 * 1000}; // a blocked send or receive looks at the stop flag again
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!testing_support::connectLoopback(fd, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// False once the connection failed; a time-out only looks at `stop` again.
bool sendAll(int fd, const std::string& bytes, const std::atomic<bool>& stop) {
    std::size_t at = 0;
    while (at < bytes.size() && !stop) {
        const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

bool recvAll(int fd, char* out, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, out, n, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR) && Clock::now() < deadline)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The well-behaved client: a request every few milliseconds, its answer read whole, the time
// between them kept.
class Prober {
public:
    Prober(int port, int ask) : m_fd(connectTo(port)), m_ask(ask) {
        if (m_fd == -1)
            HostProcess::fail("the prober cannot connect");
    }
    ~Prober() { ::close(m_fd); }
    void runUntil(const std::atomic<bool>& stop) {
        const std::string request = frameBytes(m_ask, "ping");
        std::vector<char> body;
        while (!stop) {
            const auto sent = Clock::now();
            if (!sendAll(m_fd, request, stop) || !readReply(body, sent + 2s)) {
                m_failed = true;
                return;
            }
            m_roundTripsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            std::this_thread::sleep_for(5ms);
        }
    }
    void clear() { m_roundTripsMs.clear(); }
    // The worst and the 99th-percentile round trip in ms; a lost connection counts as endless.
    std::pair<double, double> roundTrips() {
        if (m_failed || m_roundTripsMs.empty())
            return {1e9, 1e9};
        std::sort(m_roundTripsMs.begin(), m_roundTripsMs.end());
        return {m_roundTripsMs.back(), m_roundTripsMs[m_roundTripsMs.size() * 99 / 100]};
    }

private:
    bool readReply(std::vector<char>& body, Clock::time_point deadline) {
        char header[Pellith::kHeaderSize];
        if (!recvAll(m_fd, header, sizeof header, deadline))
            return false;
        const PacketHeader h = Pellith::decodeHeader(header);
        body.resize(static_cast<std::size_t>(h.length) - Pellith::kHeaderSize);
        return recvAll(m_fd, body.data(), body.size(), deadline);
    }

    int m_fd;
    int m_ask;
    bool m_failed = false;
    std::vector<double> m_roundTripsMs;
};

// Sends requests in bursts and reads nothing; once dropped, connects again.
void askWithoutReading(int port, const std::atomic<bool>& stop, std::atomic<long>& connections) {
    std::string burst;
    for (int i = 0; i < 64; ++i)
        burst += frameBytes(kAsk, "more");
    while (!stop) {
        const int fd = connectTo(port, 4096);
        if (fd == -1)
            continue;
        ++connections;
        while (!stop && sendAll(fd, burst, stop)) {
        }
        ::close(fd);
    }
}

// Connects, asks for the owner's flood, reads nothing and leaves within 20 ms, half the time
// with a reset.
void churn(int port, unsigned seed, const std::atomic<bool>& stop, std::atomic<long>& connections) {
    std::mt19937 random(seed);
    const std::string ask = frameBytes(kFloodMe, {});
    while (!stop) {
        const int fd = connectTo(port, 4096);
        if (fd == -1)
            continue;
        ++connections;
        sendAll(fd, ask, stop);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        if (random() % 2) {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
    }
}

struct Pattern {
    const char* name;
    int hostileClients;
    bool churning;
    std::chrono::seconds defaultLength;
};

struct Figures {
    double idle, peak, aim, worstMs, p99Ms;
    long connections;
};

Figures run(const Pattern& pattern, std::chrono::milliseconds length) {
    HostProcess host;
    Prober prober(host.port, pattern.churning ? kPing : kAsk);
    std::atomic<bool> stop{false};
    {
        std::thread warm([&] { prober.runUntil(stop); });
        std::this_thread::sleep_for(300ms);
        stop = true;
        warm.join();
    }
    Figures figures{};
    figures.idle = host.memory().first;
    figures.aim = figures.idle + (8 * pattern.hostileClients + 64) * kMiB;
    prober.clear();
    stop = false;
    std::atomic<long> connections{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { prober.runUntil(stop); });
    for (int i = 0; i < pattern.hostileClients; ++i) {
        threads.emplace_back([&, i] {
            if (pattern.churning)
                churn(host.port, static_cast<unsigned>(i + 1), stop, connections);
            else
                askWithoutReading(host.port, stop, connections);
        });
    }
    std::this_thread::sleep_for(length);
    figures.peak = host.memory().second;
    stop = true;
    for (auto& thread : threads)
        thread.join();
    std::tie(figures.worstMs, figures.p99Ms) = prober.roundTrips();
    figures.connections = connections;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::string(argv[1]) == "--host")
        return runHost();
    std::chrono::milliseconds length{0};
    bool check = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            length = std::chrono::milliseconds(static_cast<long>(std::atof(argv[++i]) * 1000));
        else if (arg == "--check")
            check = true;
        else
            only = arg;
    }
    const Pattern patterns[] = {
        {"64 KiB answers, 1 client reading nothing", 1, false, 20s},
        {"64 KiB answers, 4 clients reading nothing", 4, false, 20s},
        {"churn against an owner sending without pause", 4, true, 60s},
    };
    bool met = true;
    for (const Pattern& pattern : patterns) {
        if (std::string(pattern.name).find(only) == std::string::npos)
            continue;
        const auto ran = length.count() > 0 ? length : std::chrono::milliseconds(pattern.defaultLength);
        const Figures f = run(pattern, ran);
        const bool memoryMet = f.peak < f.aim;
        met = met && memoryMet;
        std::printf("%-46s %5.1f s  idle %5.1f MiB  peak %6.1f MiB  aim < %6.1f MiB %-4s  round trip worst "
                    "%7.2f ms  p99 %6.2f ms %-4s  (%ld hostile connections)\n",
                    pattern.name, ran.count() / 1000.0, f.idle / kMiB, f.peak / kMiB, f.aim / kMiB,
                    memoryMet ? "met" : "MISS", f.worstMs, f.p99Ms,
                    f.worstMs < kRoundTripAimMs ? "met" : "MISS", f.connections);
        std::fflush(stdout);
    }
    return check && !met ? 1 : 0;
}
