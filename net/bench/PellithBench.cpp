// Pellith against plain blocking sockets on loopback: one-way frames of 64 bytes and 16 KiB,
// ping-pong round trips of 64 bytes, a server with 1,000 clients sending frames, and a server
// sending to 1,000 clients, with all of them reading and with one reading nothing.
// Prints one figure a line with the ratio Pellith / baseline, and under it what a frame (a
// round trip) cost the whole process: CPU time and sleeps (voluntary context switches). Unlike
// the rate, those costs change little with other work on the machine.
//   pellith_bench [part of a line's name [pellith|baseline]]
// runs only the lines whose name holds the text; with a side, only that side (for perf).
#include "pellith/NetworkTcpClient.h"
#include "pellith/NetworkTcpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 1000;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A run's rate, and what each unit of it cost the whole process.
struct Figure {
    double rate = 0;
    double cpuUs = 0;  // user and system time
    double sleeps = 0; // voluntary context switches: a thread waited
    bool operator>(const Figure& other) const { return rate > other.rate; }
};

// Rate and costs from its making to done().
class Meter {
public:
    Meter() : m_started(Clock::now()) { ::getrusage(RUSAGE_SELF, &m_usage); }
    Figure done(double units) const {
        rusage now{};
        ::getrusage(RUSAGE_SELF, &now);
        const double elapsed = seconds(Clock::now() - m_started);
        const double cpuUs = microseconds(now.ru_utime) + microseconds(now.ru_stime) -
                             microseconds(m_usage.ru_utime) - microseconds(m_usage.ru_stime);
        return Figure{units / elapsed, cpuUs / units,
                      static_cast<double>(now.ru_nvcsw - m_usage.ru_nvcsw) / units};
    }

private:
    static double microseconds(const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; }
    Clock::time_point m_started;
    rusage m_usage{};
};

// A step whose count stays the same this long is stuck: other work on the machine makes a
// step slower, however long it is, but never stops it.
constexpr auto kStallLimit = 30s;

// Waits until `count` (what the step has done so far: clients connected, frames or bytes
// received) reaches `goal`.
void waitForCount(const std::function<long()>& count, long goal) {
    long last = count();
    auto stalledAt = Clock::now() + kStallLimit;
    while (last < goal) {
        std::this_thread::sleep_for(1ms); // a poller that wakes often takes a core from the threads measured
        const long now = count();
        if (now != last) {
            last = now;
            stalledAt = Clock::now() + kStallLimit;
        } else if (Clock::now() > stalledAt) {
            std::fprintf(stderr, "benchmark stalled: %ld of %ld, none more within %lld s\n", last, goal,
                         static_cast<long long>(kStallLimit.count()));
            std::exit(1);
        }
    }
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string frameBytes(int type, std::size_t bodyLength) {
    std::string frame(12 + bodyLength, 'b');
    Pellith::storeLe32(&frame[0], Pellith::kPacketMagic);
    Pellith::storeLe32(&frame[4], static_cast<int32_t>(frame.size()));
    Pellith::storeLe32(&frame[8], type);
    return frame;
}

// Per-client counters on their own cache lines, so that counting costs no contention.
struct alignas(64) Counter {
    std::atomic<long> value{0};
};

// ---------------------------------------------------------------- baseline: blocking sockets

bool sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool recvAll(int fd, char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    noDelay(fd);
    return fd;
}

// One send per frame (header and body in one buffer), an exact read of header then body:
// the plain way to carry these frames.
void baselineSendFrame(int fd, std::vector<char>& buffer, const char* body, int length, int type) {
    buffer.resize(12 + static_cast<std::size_t>(length));
    Pellith::storeLe32(buffer.data(), Pellith::kPacketMagic);
    Pellith::storeLe32(buffer.data() + 4, 12 + length);
    Pellith::storeLe32(buffer.data() + 8, type);
    std::memcpy(buffer.data() + 12, body, static_cast<std::size_t>(length));
    sendAll(fd, buffer.data(), buffer.size());
}

bool baselineRecvFrame(int fd, std::vector<char>& buffer, int& type) {
    char header[12];
    if (!recvAll(fd, header, 12))
        return false;
    const PacketHeader h = Pellith::decodeHeader(header);
    type = h.type;
    buffer.resize(static_cast<std::size_t>(h.length) - 12);
    return recvAll(fd, buffer.data(), buffer.size());
}

// A thread per client reading frames; `onFrame`(index, fd, body, type) for each.
class BaselineServer {
public:
    using Handler = std::function<void(int, int, const std::vector<char>&, int)>;
    BaselineServer(int port, Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, SOMAXCONN);
        m_acceptor = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                noDelay(fd);
                const int index = static_cast<int>(m_readers.size());
                m_fds.push_back(fd);
                ++m_accepted;
                m_readers.emplace_back([this, fd, index] {
                    std::vector<char> body;
                    int type = 0;
                    while (baselineRecvFrame(fd, body, type))
                        m_handler(index, fd, body, type);
                });
            }
        });
    }
    ~BaselineServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& t : m_readers)
            t.join();
        for (int fd : m_fds)
            ::close(fd);
        ::close(m_listen);
    }
    int accepted() const { return m_accepted; }

private:
    Handler m_handler;
    int m_listen;
    std::thread m_acceptor;
    std::vector<std::thread> m_readers;
    std::vector<int> m_fds;
    std::atomic<int> m_accepted{0};
};

// ---------------------------------------------------------------- Pellith handlers

class CountingServer : public INetwork {
public:
    std::function<void(const ClientInfo&)> onFrame;
    std::vector<Counter> perClient = std::vector<Counter>(kClients + 2);
    std::atomic<int> connected{0};
    void onRecvData(const void*, int, int, ClientInfo client) override {
        perClient[static_cast<std::size_t>(client.id) % perClient.size()].value.fetch_add(
            1, std::memory_order_relaxed);
        if (onFrame)
            onFrame(client);
    }
    void onReserved() override {}
    void onClientConnect(ClientInfo) override { ++connected; }
    void onClientDisconnect(ClientInfo) override { --connected; }
    long total() const {
        long sum = 0;
        for (const auto& c : perClient)
            sum += c.value.load(std::memory_order_relaxed);
        return sum;
    }
};

class BenchClient : public INetworkClient {
public:
    std::function<void()> onFrame;
    std::atomic<long> received{0};
    std::atomic<int> connected{0};
    void onRecvData(const void*, int, int) override {
        const long now = received.fetch_add(1) + 1;
        if (onFrame)
            onFrame();
        if (now == m_wantedFrames.load()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrived.notify_one();
        }
    }
    void onDisconnect(EnNetworkError) override {}
    void onConnect(bool ok) override { connected = ok ? 1 : -1; }
    void onSendEnd() override {
        if (m_sendEnds.fetch_add(1) + 1 >= m_wakeAt.load()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_room.notify_one();
        }
    }
    // Sleeps while more than `window` of the `sent` frames are not yet handed to the socket, as
    // a blocking send sleeps while the socket's buffer is full; like the socket, it wakes once
    // half of the window is free again.
    void waitForRoom(long sent, long window) {
        if (sent - m_sendEnds.load() <= window)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        const long enough = sent - window / 2;
        m_wakeAt = enough;
        m_room.wait(lock, [&] { return m_sendEnds.load() >= enough; });
        m_wakeAt = LONG_MAX;
    }
    // Sleeps until `frames` frames have come, as a plain client sleeps in its receive.
    void waitForFrames(long frames) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wantedFrames = frames;
        m_arrived.wait(lock, [&] { return received.load() >= frames; });
    }

private:
    std::atomic<long> m_sendEnds{0};
    std::atomic<long> m_wakeAt{LONG_MAX};
    std::atomic<long> m_wantedFrames{LONG_MAX};
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::condition_variable m_arrived;
};

// ---------------------------------------------------------------- one-way

Figure pellithOneWay(std::size_t bodyLength, long count) {
    CountingServer handler;
    NetworkTcpServer server;
    const int port = freePort();
    server.init(&handler, port);
    server.start();
    BenchClient clientHandler;
    Pellith::NetworkTcpClient client;
    client.init(&clientHandler, "127.0.0.1", port);
    client.start();
    waitForCount([&] { return handler.connected + std::max(0, clientHandler.connected.load()); }, 2);
    const std::string body(bodyLength, 'p');
    // As many bytes as a socket's send buffer holds at most here (the top of tcp_wmem), where
    // the baseline's sender waits.
    const long window = static_cast<long>(std::max<std::size_t>(64, (4u << 20) / (bodyLength + 12)));
    const Meter meter;
    for (long i = 0; i < count; ++i) {
        clientHandler.waitForRoom(i, window); // a bounded queue, as a real sender keeps
        client.send(body.data(), static_cast<int>(bodyLength), 5);
    }
    waitForCount([&] { return handler.total(); }, count);
    const Figure figure = meter.done(count);
    client.stop();
    server.stop();
    return figure;
}

Figure baselineOneWay(std::size_t bodyLength, long count) {
    std::atomic<long> received{0};
    const int port = freePort();
    BaselineServer server(port, [&](int, int, const std::vector<char>&, int) {
        received.fetch_add(1, std::memory_order_relaxed);
    });
    const int fd = connectTo(port);
    waitForCount([&] { return server.accepted(); }, 1);
    const std::string body(bodyLength, 'p');
    std::vector<char> buffer;
    const Meter meter;
    for (long i = 0; i < count; ++i)
        baselineSendFrame(fd, buffer, body.data(), static_cast<int>(bodyLength), 5);
    waitForCount([&] { return received.load(); }, count);
    const Figure figure = meter.done(count);
    ::close(fd);
    return figure;
}

// ---------------------------------------------------------------- ping-pong

Figure pellithPingPong(long rounds) {
    CountingServer handler;
    NetworkTcpServer server;
    const std::string body(64, 'p');
    handler.onFrame = [&](const ClientInfo& c) { server.send(c.id, body.data(), 64, 6); };
    const int port = freePort();
    server.init(&handler, port);
    server.start();
    BenchClient clientHandler;
    Pellith::NetworkTcpClient client;
    clientHandler.onFrame = [&] {
        if (clientHandler.received < rounds)
            client.send(body.data(), 64, 5);
    };
    client.init(&clientHandler, "127.0.0.1", port);
    client.start();
    waitForCount([&] { return handler.connected + std::max(0, clientHandler.connected.load()); }, 2);
    const Meter meter;
    client.send(body.data(), 64, 5);
    clientHandler.waitForFrames(rounds); // no poller taking a core from the two threads measured
    const Figure figure = meter.done(rounds);
    client.stop();
    server.stop();
    return figure;
}

Figure baselinePingPong(long rounds) {
    const int port = freePort();
    BaselineServer server(port, [](int, int fd, const std::vector<char>& body, int) {
        thread_local std::vector<char> buffer;
        baselineSendFrame(fd, buffer, body.data(), static_cast<int>(body.size()), 6);
    });
    const int fd = connectTo(port);
    waitForCount([&] { return server.accepted(); }, 1);
    const std::string body(64, 'p');
    std::vector<char> buffer;
    std::vector<char> reply;
    int type = 0;
    const Meter meter;
    for (long i = 0; i < rounds; ++i) {
        baselineSendFrame(fd, buffer, body.data(), 64, 5);
        baselineRecvFrame(fd, reply, type);
    }
    const Figure figure = meter.done(rounds);
    ::close(fd);
    return figure;
}

// ---------------------------------------------------------------- 1,000 clients

// The same plain client sockets load either server: a few threads, each writing bursts of
// frames to its share of the sockets in turn.
Figure driveClients(int port, long framesEach, const std::function<long()>& received,
                    const std::function<long()>& connected) {
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i)
        fds.push_back(connectTo(port));
    waitForCount(connected, kClients);
    constexpr int kBurst = 16;
    std::string burst;
    for (int i = 0; i < kBurst; ++i)
        burst += frameBytes(5, 64);
    constexpr int kThreads = 4;
    const Meter meter;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (long sent = 0; sent < framesEach; sent += kBurst) {
                for (std::size_t i = static_cast<std::size_t>(t); i < fds.size(); i += kThreads)
                    sendAll(fds[i], burst.data(), burst.size());
            }
        });
    }
    for (auto& s : senders)
        s.join();
    const long total = kClients * ((framesEach + kBurst - 1) / kBurst * kBurst);
    waitForCount(received, total);
    const Figure figure = meter.done(total);
    for (int fd : fds)
        ::close(fd);
    return figure;
}

Figure pellithManyClients(long framesEach) {
    CountingServer handler;
    Pellith::NetSettings settings;
    settings.recvBufferSize = 16 * 1024;
    NetworkTcpServer server(settings);
    const int port = freePort();
    server.init(&handler, port);
    server.start();
    const Figure figure = driveClients(
        port, framesEach, [&] { return handler.total(); }, [&] { return handler.connected.load(); });
    server.stop();
    return figure;
}

Figure baselineManyClients(long framesEach) {
    std::vector<Counter> counters(kClients);
    const int port = freePort();
    BaselineServer server(port, [&](int index, int, const std::vector<char>&, int) {
        counters[static_cast<std::size_t>(index)].value.fetch_add(1, std::memory_order_relaxed);
    });
    return driveClients(
        port, framesEach,
        [&] {
            long sum = 0;
            for (const auto& c : counters)
                sum += c.value.load(std::memory_order_relaxed);
            return sum;
        },
        [&] { return server.accepted(); });
}

// ---------------------------------------------------------------- server to 1,000 clients

constexpr std::size_t kFanOutBody = 4096;
constexpr std::size_t kFanOutFrame = kFanOutBody + 12;

// 1,000 plain client sockets, each read by a thread of its own that counts the bytes; with
// `oneReadsNothing` the first is never read, and its receive buffer is small, so that what is
// sent to it soon has to wait.
class Readers {
public:
    Readers(int port, bool oneReadsNothing) : m_counts(kClients) {
        for (int i = 0; i < kClients; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (i == 0 && oneReadsNothing) {
                const int small = 8192;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            }
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                std::perror("connect");
                std::exit(1);
            }
            m_fds.push_back(fd);
        }
        for (int i = oneReadsNothing ? 1 : 0; i < kClients; ++i) {
            m_threads.emplace_back([this, i] {
                std::vector<char> buffer(1 << 16);
                const int fd = m_fds[static_cast<std::size_t>(i)];
                for (;;) {
                    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (got <= 0)
                        return;
                    m_counts[static_cast<std::size_t>(i)].value.fetch_add(got, std::memory_order_relaxed);
                }
            });
        }
    }
    ~Readers() {
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& t : m_threads)
            t.join();
        for (int fd : m_fds)
            ::close(fd);
    }
    const std::vector<int>& fds() const { return m_fds; }
    // Bytes the clients that read have had: each is sent as many as the others.
    long bytesRead() const {
        long sum = 0;
        for (std::size_t i = m_fds.size() - m_threads.size(); i < m_fds.size(); ++i)
            sum += m_counts[i].value.load(std::memory_order_relaxed);
        return sum;
    }
    long reading() const { return static_cast<long>(m_threads.size()); }
    long bytesOfFirst() const { return m_counts[0].value.load(); }
    void clearFirst() { m_counts[0].value = 0; }

private:
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
    std::vector<Counter> m_counts;
};

// Frames delivered to the clients that read, a second. Client 1 first gets 6 MiB, more than its
// socket holds: with `oneReadsNothing` that data still waits for it when the timing starts.
Figure pellithFanOut(long rounds, bool oneReadsNothing) {
    CountingServer handler;
    // The readers answer no heartbeat: a run that a loaded machine makes longer than the
    // silence limit must not lose them all.
    Pellith::NetSettings settings;
    settings.heartInterval = settings.silenceLimit = std::chrono::hours(1);
    NetworkTcpServer server(settings);
    const int port = freePort();
    server.init(&handler, port);
    server.start();
    Readers readers(port, oneReadsNothing);
    waitForCount([&] { return handler.connected.load(); }, kClients);
    const std::string large(64 * 1024, 'l');
    constexpr int kLarge = 96;
    for (int i = 0; i < kLarge; ++i)
        server.send(1, large.data(), static_cast<int>(large.size()), 4);
    if (!oneReadsNothing) {
        waitForCount([&] { return readers.bytesOfFirst(); }, kLarge * static_cast<long>(large.size() + 12));
        readers.clearFirst();
    }
    const std::string body(kFanOutBody, 'f');
    const Meter meter;
    for (long r = 0; r < rounds; ++r) {
        for (int id = 1; id <= kClients; ++id)
            server.send(id, body.data(), static_cast<int>(body.size()), 5);
    }
    waitForCount([&] { return readers.bytesRead(); },
                 readers.reading() * rounds * static_cast<long>(kFanOutFrame));
    const Figure figure = meter.done(static_cast<double>(readers.reading() * rounds));
    server.stop();
    return figure;
}

// The plain way: one blocking send per frame to each socket in turn (with a client that reads
// nothing, this would wait for ever).
Figure baselineFanOut(long rounds) {
    const int port = freePort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, SOMAXCONN);
    std::vector<int> served;
    std::thread acceptor([&] {
        while (static_cast<int>(served.size()) < kClients) {
            const int fd = ::accept(listener, nullptr, nullptr);
            noDelay(fd);
            served.push_back(fd);
        }
    });
    Figure figure;
    {
        Readers readers(port, false);
        acceptor.join();
        const std::string body(kFanOutBody, 'f');
        std::vector<char> buffer;
        const Meter meter;
        for (long r = 0; r < rounds; ++r) {
            for (int fd : served)
                baselineSendFrame(fd, buffer, body.data(), static_cast<int>(body.size()), 5);
        }
        waitForCount([&] { return readers.bytesRead(); },
                     readers.reading() * rounds * static_cast<long>(kFanOutFrame));
        figure = meter.done(static_cast<double>(readers.reading() * rounds));
    }
    for (int fd : served)
        ::close(fd);
    ::close(listener);
    return figure;
}

enum class Side { Both, Pellith, Baseline };

// Other work on the machine lowers the rates: the load beside the figures says how much there was.
void printLoad(const char* when) {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f, %.2f, %.2f\n", when, load[0], load[1], load[2]);
}

// The rate of each side with their ratio, then the costs of a unit (frame or round trip) in the
// same runs; a side that did not run shows zeros.
void print(const char* what, const char* unit, const Figure& pellith, const Figure& baseline) {
    const double ratio = pellith.rate > 0 && baseline.rate > 0 ? pellith.rate / baseline.rate : 0;
    std::printf("%-48s %-13s pellith %10.0f  baseline %10.0f  ratio %5.2f\n", what, unit, pellith.rate,
                baseline.rate, ratio);
    std::printf("%-48s %-13s pellith %10.2f  baseline %10.2f\n", "", "cpu us each", pellith.cpuUs,
                baseline.cpuUs);
    std::printf("%-48s %-13s pellith %10.3f  baseline %10.3f\n", "", "sleeps each", pellith.sleeps,
                baseline.sleeps);
    std::fflush(stdout);
}

// Pellith and the baseline in turn, `kTurns` times, keeping the fastest run of each: other work
// on the machine only ever makes a run slower, and taking turns gives both the same chances.
// Each goes first in every other turn, so that neither always follows the other's teardown.
constexpr int kTurns = 8;

void bestOf(Side side, Figure& pellith, Figure& baseline, const std::function<Figure()>& runPellith,
            const std::function<Figure()>& runBaseline) {
    auto keepFastest = [](const std::function<Figure()>& run, bool wanted, Figure& best) {
        if (!wanted || !run)
            return;
        const Figure figure = run();
        if (figure > best)
            best = figure;
    };
    for (int turn = 0; turn < kTurns; ++turn) {
        const bool pellithFirst = turn % 2 == 0;
        if (pellithFirst)
            keepFastest(runPellith, side != Side::Baseline, pellith);
        keepFastest(runBaseline, side != Side::Pellith, baseline);
        if (!pellithFirst)
            keepFastest(runPellith, side != Side::Baseline, pellith);
    }
}

} // namespace

int main(int argc, char** argv) {
    raiseDescriptorLimit();
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string sideName = argc > 2 ? argv[2] : "";
    const Side side = sideName == "pellith"    ? Side::Pellith
                      : sideName == "baseline" ? Side::Baseline
                                               : Side::Both;
    auto wanted = [&](const char* line) { return std::string(line).find(only) != std::string::npos; };
    printLoad("at the start");
    const auto started = Clock::now();
    for (const std::size_t body : {std::size_t(64), std::size_t(16384)}) {
        const std::string name = body == 64 ? "one-way 64 B bodies" : "one-way 16 KiB bodies";
        if (!wanted(name.c_str()))
            continue;
        const long count = body == 64 ? 1000000 : 100000;
        Figure p, b;
        bestOf(
            side, p, b, [&] { return pellithOneWay(body, count); },
            [&] { return baselineOneWay(body, count); });
        print(name.c_str(), "frames/s", p, b);
    }
    if (wanted("ping-pong 64 B bodies")) {
        Figure p, b;
        bestOf(
            side, p, b, [] { return pellithPingPong(30000); }, [] { return baselinePingPong(30000); });
        print("ping-pong 64 B bodies", "round trips/s", p, b);
    }
    if (wanted("server, 1000 clients sending 64 B")) {
        Figure p, b;
        bestOf(
            side, p, b, [] { return pellithManyClients(1000); }, [] { return baselineManyClients(1000); });
        print("server, 1000 clients sending 64 B", "frames/s", p, b);
    }
    const bool allRead = wanted("server to 1000 clients, 4 KiB, all read");
    const bool oneStalls = wanted("server to 1000 clients, 4 KiB, 1 reads nothing");
    if (allRead || oneStalls) {
        // One baseline for both: a client that reads nothing must cost the others nothing (a
        // plain blocking sender would wait for it for ever).
        Figure all, b, stalled, none;
        bestOf(side, all, b, allRead ? [] { return pellithFanOut(100, false); } : std::function<Figure()>(),
               [] { return baselineFanOut(100); });
        if (oneStalls)
            bestOf(
                side, stalled, none, [] { return pellithFanOut(100, true); }, nullptr);
        if (allRead)
            print("server to 1000 clients, 4 KiB, all read", "frames/s", all, b);
        if (oneStalls)
            print("server to 1000 clients, 4 KiB, 1 reads nothing", "frames/s", stalled, b);
    }
    std::printf("total time %.1f s\n", seconds(Clock::now() - started));
    printLoad("at the end");
    return 0;
}
