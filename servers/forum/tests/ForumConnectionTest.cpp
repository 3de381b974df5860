// How the forum serves its connections: addresses it hands out, and clients that connect and
// then send nothing, or their requests a byte at a time.
#include "ForumProcess.h"
#include "HttpFront.h"
#include "forumserver/ForumServer.h"
#include "forumserver/UpdateActions.h"
#include "testing/TestSupport.h"

#include "win32/Text.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<forum::ForumServer> demoServer(const QString& publicAddress) {
    sitedata::SiteData data;
    QFile file(FORUM_DEMO_DATA);
    if (!file.open(QIODevice::ReadOnly) || !sitedata::parse(file.readAll(), data))
        return nullptr;
    if (!publicAddress.isEmpty())
        data.site.insert("publicAddress", publicAddress);
    auto server = std::make_unique<forum::ForumServer>(std::move(data), FORUM_DEMO_DATA);
    registerCoreActions(*server);
    return server;
}

// A connection that sends a piece of a request line and then nothing.
int halfOpen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!testing_support::connectLoopback(fd, port)) {
        ::close(fd);
        return -1;
    }
    ::send(fd, "GET /plug", 9, MSG_NOSIGNAL);
    return fd;
}

// A connection that asks for `target` and reads nothing of the answer, with a small receive
// buffer.
int nonReader(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 2048;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (!testing_support::connectLoopback(fd, port)) {
        ::close(fd);
        return -1;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// Reads what comes until the server ends the connection; false when it stays open for `wait`.
// `read` gets the bytes that came before the end.
bool closedWithin(int fd, std::chrono::milliseconds wait, std::string& read) {
    const auto until = Clock::now() + wait;
    timeval step{0, 100 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    char buffer[64 * 1024];
    read.clear();
    while (Clock::now() < until) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        if (got > 0)
            read.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
}

// Waits, reading nothing, until the server ends the connection (closes or resets it), then
// takes what is left to read into `rest`; false when it stays open for `wait`.
bool endsWithin(int fd, std::chrono::milliseconds wait, std::string& rest) {
    const auto until = Clock::now() + wait;
    pollfd p{fd, POLLRDHUP, 0};
    while (!(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        if (Clock::now() >= until)
            return false;
        ::poll(&p, 1, 100);
    }
    char buffer[64 * 1024];
    rest.clear();
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        rest.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// The addresses in the replies start with the configured public address (or the loopback one
// the server listens on), whatever Host the request names.
TEST(ForumAddresses, ComeFromThePublicAddressNotTheHostHeader) {
    struct Case {
        const char* what;
        QString setting;
        std::string expected; // empty: http://127.0.0.1:<port>
    };
    const Case cases[] = {
        {"no setting", "", ""},
        {"setting", "http://forum.example:8080", "http://forum.example:8080"},
        {"setting with a slash", "http://forum.example/", "http://forum.example"},
    };
    for (const auto& c : cases) {
        auto server = demoServer(c.setting);
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->start());
        const std::string base =
            c.expected.empty() ? "http://127.0.0.1:" + std::to_string(server->port()) : c.expected;
        httplib::Client client("127.0.0.1", server->port());
        testing_support::waitAsATest(client);
        const httplib::Headers forged = {{"Host", "evil.example"}};
        auto res = client.Get("/plugin.php?id=quol:get_info&type=update_config", forged);
        ASSERT_TRUE(res) << c.what;
        EXPECT_NE(res->body.find("<update_url>" + base + "/update</update_url>"), std::string::npos)
            << c.what << ": " << res->body;
        res = client.Get("/plugin.php?id=quol:get_info&type=my_head_img&uid=2", forged);
        ASSERT_TRUE(res) << c.what;
        EXPECT_NE(res->body.find("<Img>" + base + "/pictures/avatar/2.png</Img>"), std::string::npos)
            << c.what << ": " << res->body;
        EXPECT_EQ(res->body.find("evil.example"), std::string::npos) << c.what;

        testing_support::TempDir updates;
        ASSERT_TRUE(server->serveUpdates(updates.path()));
        res = client.Get("/plugin.php?id=quol:get_info&type=updateurl", forged);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->body, base + "/update") << c.what;
    }
}

// More silent connections than the workers of a small pool: a request still gets its answer,
// and the server closes each silent one by itself. (TricklingAndSilentClientsHoldUpNoOne shows
// with a deadline only a hang reaches that the request does not wait for theirs.)
TEST(ForumConnections, SilentClientsNeitherDelayOthersNorStayForLong) {
    auto server = demoServer("");
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->start());
    std::vector<int> silent;
    for (int i = 0; i < 24; ++i) {
        const int fd = halfOpen(server->port());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    httplib::Client client("127.0.0.1", server->port());
    testing_support::waitAsATest(client);
    auto res = client.Get("/plugin.php?id=quol:check_file");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // Each silent connection is closed by the server (read gives 0 or an error).
    for (int fd : silent) {
        std::string read;
        EXPECT_TRUE(closedWithin(fd, forum_test::NoAnswer, read));
        ::close(fd);
    }
}

// A front on a free port with these limits that answers "/small", serving until the object goes.
class SmallFront {
public:
    explicit SmallFront(const forum::FrontLimits& limits) : m_front(m_handler, limits) {
        m_handler.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        port = m_front.bind("127.0.0.1", 0);
        m_loop = std::thread([this] { m_front.run(); });
    }
    ~SmallFront() { stop(); }
    SmallFront(const SmallFront&) = delete;
    SmallFront& operator=(const SmallFront&) = delete;

    forum::RequestServer& handler() { return m_handler; }
    // Ends the front's loop, and with it every connection.
    void stop() {
        if (!m_loop.joinable())
            return;
        m_front.stop();
        m_loop.join();
    }

    int port = -1;

private:
    forum::RequestServer m_handler;
    forum::HttpFront m_front;
    std::thread m_loop;
};

// Sends the rest of a request to each connection a byte every 100 ms while it lives.
class Trickler {
public:
    explicit Trickler(const std::vector<int>& fds) {
        m_thread = std::thread([this, fds] {
            const std::string rest = "in.php?id=quol:check_file HTTP/1.1\r\nHost: x\r\n";
            for (std::size_t at = 0; !m_done; at = (at + 1) % rest.size()) {
                for (int fd : fds)
                    ::send(fd, &rest[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~Trickler() {
        m_done = true;
        m_thread.join();
    }
    Trickler(const Trickler&) = delete;
    Trickler& operator=(const Trickler&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Connections that send a piece of a request line: `count` that then trickle the rest a byte
// every 100 ms, and `count` that send nothing more.
struct SlowClients {
    SlowClients(int port, int count) {
        for (int i = 0; i < count; ++i) {
            silent.push_back(halfOpen(port));
            trickling.push_back(halfOpen(port));
        }
        trickler = std::make_unique<Trickler>(trickling);
    }
    ~SlowClients() {
        trickler.reset();
        for (int fd : silent)
            ::close(fd);
        for (int fd : trickling)
            ::close(fd);
    }
    bool connected() const {
        return std::all_of(silent.begin(), silent.end(), [](int fd) { return fd >= 0; }) &&
               std::all_of(trickling.begin(), trickling.end(), [](int fd) { return fd >= 0; });
    }

    std::vector<int> silent, trickling;
    std::unique_ptr<Trickler> trickler;
};

// 200 connections that send their request a byte every 100 ms and 200 that send nothing: a
// normal request is answered all along without waiting for their deadline, which a worker held
// by a slow connection would make it do.
TEST(ForumConnections, TricklingAndSilentClientsHoldUpNoOne) {
    forum::FrontLimits limits;
    limits.requestDeadline = forum_test::NoAnswer;
    SmallFront front(limits);
    ASSERT_GT(front.port, 0);
    SlowClients slow(front.port, 200);
    ASSERT_TRUE(slow.connected());
    const auto started = Clock::now();
    for (int i = 0; i < 50; ++i) {
        httplib::Client client("127.0.0.1", front.port);
        testing_support::waitAsATest(client);
        auto res = client.Get("/small");
        ASSERT_TRUE(res) << "no answer to request " << i;
        EXPECT_EQ(res->body, "ok");
    }
    EXPECT_LT(Clock::now() - started, limits.requestDeadline) << "the requests waited for the slow ones";
}

// Each slow connection is closed when its whole request's deadline passes, however often its
// bytes come.
TEST(ForumConnections, TricklingAndSilentClientsAreClosedAtTheirDeadline) {
    forum::FrontLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(2000);
    SmallFront front(limits);
    ASSERT_GT(front.port, 0);
    SlowClients slow(front.port, 200);
    ASSERT_TRUE(slow.connected());
    int open = 0;
    for (const auto* fds : {&slow.trickling, &slow.silent}) {
        for (int fd : *fds) {
            std::string read;
            open += closedWithin(fd, forum_test::NoAnswer, read) ? 0 : 1;
        }
    }
    EXPECT_EQ(open, 0);
}

// CPU time of the whole process.
std::chrono::nanoseconds processCpu() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// More connections than the process may have descriptors for: the server waits for some to
// close instead of spinning on the connection it cannot take, and takes it once it can.
TEST(ForumConnections, ConnectionsBeyondTheDescriptorLimitWait) {
    auto server = demoServer("");
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->start());
    const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(waiting, 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(waiting);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit full = before;
    full.rlim_cur = static_cast<rlim_t>(lowestFree); // no descriptor is left to accept with
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &full), 0);
    const bool connected = testing_support::connectLoopback(waiting, server->port());
    const std::string ask = "GET /plugin.php?id=quol:check_file HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(waiting, ask.data(), ask.size(), MSG_NOSIGNAL);
    const auto cpuBefore = processCpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto cpuMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(processCpu() - cpuBefore).count();
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(connected);
    EXPECT_LT(cpuMs, 150) << cpuMs << " ms of CPU in 500 ms";
    testing_support::receiveAsATest(waiting);
    char buffer[64] = {};
    EXPECT_GT(::recv(waiting, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 200", 0), 0u) << buffer;
    ::close(waiting);
}

// Clients that ask for a large page (the forum's home lists every thread) and never read the
// answer, more of them than there are workers: the rest of their answers waits for them
// without holding a worker, so every one of them is taken up and a normal request is answered
// without waiting for their deadline. An answer that would go beyond the bound of waiting
// answers ends its connection at once, and is dropped whole: what the kernel took of it is not
// sent on to the peer first (which, reading slowly, would see the end only after megabytes).
// The others are closed when their answer's deadline passes.
TEST(ForumConnections, ClientsThatDoNotReadTheirAnswersHoldUpNoOne) {
    using std::chrono::milliseconds;
    const milliseconds unchecked{0};
    // A real fault keeps a connection open for its whole deadline (or for ever): one given up at
    // once closes well within half of it.
    const struct {
        const char* name;
        std::size_t maxUnsent;
        milliseconds answerDeadline;
        milliseconds closesWithin; // unchecked: the test ends them
    } cases[] = {{"answers wait", 64 << 20, forum_test::NoAnswer, unchecked},
                 {"answers wait for their deadline", 64 << 20, milliseconds(2000), forum_test::NoAnswer},
                 {"beyond the bound", 1 << 20, forum_test::NoAnswer, forum_test::NoAnswer / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forum::FrontLimits limits;
        limits.workers = 2;
        limits.answerDeadline = c.answerDeadline;
        limits.maxUnsentBytes = c.maxUnsent;
        SmallFront front(limits);
        ASSERT_GT(front.port, 0);
        const std::string large(6 << 20, 'x'); // more than a socket takes
        std::atomic<int> asked{0};
        front.handler().Get("/large", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(large, "text/html");
            ++asked;
        });
        std::vector<int> stalled;
        for (int i = 0; i < 4; ++i)
            stalled.push_back(nonReader(front.port, "/large"));
        const auto started = Clock::now();
        // Two workers take up four: each had to leave an answer its peer does not read.
        ASSERT_TRUE(testing_support::waitUntil([&] { return asked == 4; }, forum_test::NoAnswer));
        httplib::Client client("127.0.0.1", front.port);
        testing_support::waitAsATest(client);
        auto res = client.Get("/small");
        ASSERT_TRUE(res) << "no answer";
        EXPECT_EQ(res->body, "ok");
        if (c.answerDeadline == forum_test::NoAnswer) {
            EXPECT_LT(Clock::now() - started, c.answerDeadline) << "the request waited for the stalled ones";
        }
        for (int fd : stalled) {
            std::string read;
            if (c.maxUnsent < large.size()) { // dropped whole, for the bound, without being read
                EXPECT_TRUE(endsWithin(fd, c.closesWithin, read));
                EXPECT_LT(read.size(), c.maxUnsent);
            } else if (c.closesWithin != unchecked) {
                EXPECT_TRUE(closedWithin(fd, c.closesWithin, read));
            }
            ::close(fd);
        }
    }
}

// Heap bytes in use in the whole process, large blocks (mapped on their own) included.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Connections that each send a request with a 1 MiB body but its last byte: what they hold
// together stays within its bound, those beyond it are refused at once (503), and a normal
// request is answered meanwhile.
TEST(ForumConnections, RequestsStillArrivingHoldABoundedAmountTogether) {
    forum::FrontLimits limits;
    limits.maxRequestBytes = 8 << 20;
    limits.requestDeadline = forum_test::NoAnswer; // they stay while they are counted
    // Stopped below, and on every way out before that.
    SmallFront front(limits);
    const int port = front.port;
    ASSERT_GT(port, 0);
    const std::string request = "POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" +
                                std::string((1 << 20) - 1, 'b');
    const std::size_t before = heapInUse();
    std::vector<int> senders;
    for (int i = 0; i < 32; ++i) {
        senders.push_back(::socket(AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(testing_support::connectLoopback(senders.back(), port));
        ::send(senders.back(), request.data(), request.size(), MSG_NOSIGNAL); // fails once refused
    }
    httplib::Client client("127.0.0.1", port);
    testing_support::waitAsATest(client);
    auto res = client.Get("/small");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ok");
    const std::size_t held = heapInUse() - before;
    EXPECT_LT(held, limits.maxRequestBytes + (4u << 20)) << held << " bytes held";
    // The refused ones were answered 503 at once; the others end with the front.
    front.stop();
    int refused = 0;
    for (int fd : senders) {
        std::string read;
        EXPECT_TRUE(closedWithin(fd, forum_test::NoAnswer, read));
        refused += read.rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
        ::close(fd);
    }
    EXPECT_GE(refused, 20);
}

// The largest memory the program has held, in KiB (VmHWM).
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Checking a password takes 19 MiB for a moment. A flood of requests with wrong passwords, as
// many at once as the forum has workers, is answered (refused) without the forum holding a
// hash's memory for each of them at once. The checks take turns, so the last request waits for
// the whole flood: each waits as long as only a hang would take.
TEST(ForumConnections, AFloodOfWrongPasswordsDoesNotTakeMemoryForEach) {
    forum_test::ForumProcess forum;
    ASSERT_TRUE(forum.listening()) << forum.errors();
    const int port = forum.port;
    const long idle = peakKiB(forum.pid);
    constexpr int kFlood = 64;
    std::atomic<int> refused{0}, unanswered{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < kFlood; ++i)
        flood.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            testing_support::waitAsATest(client);
            // 张三's name with passwords that are all wrong, each another.
            auto res = client.Get(("/plugin.php?id=quol:get_server_new_data&uid=1&username=JUQ1JUM1JUM4JUZE"
                                   "&password=" +
                                   forum_test::passwordForm("wrong" + std::to_string(i)))
                                      .c_str());
            unanswered += res ? 0 : 1;
            refused += res && res->status == 403 ? 1 : 0;
        });
    for (std::thread& t : flood)
        t.join();
    const long peak = peakKiB(forum.pid);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(refused, kFlood);
    std::printf("sv_forum under %d wrong passwords at once: peak %ld KiB, idle %ld KiB\n", kFlood, peak,
                idle);
    // Each check at once would be 64 x 19 MiB; a few at a time stay far below.
    EXPECT_LT(peak - idle, 320 * 1024);
}

// The bytes a request on a connection of its own brings back before the server ends it.
std::string answerTo(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string answer;
    if (testing_support::connectLoopback(fd, port)) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        testing_support::receiveAsATest(fd);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// What the front refuses before any worker sees it (400, and the connection ends), beside the
// largest body and head it takes.
TEST(ForumConnections, RequestsBeyondTheFrontsRulesAreRefused) {
    forum::RequestServer handler;
    handler.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    forum::HttpFront front(handler);
    const int port = front.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread loop([&] { front.run(); });
    const auto post = [](const std::string& headers, const std::string& body) {
        return "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n" + body;
    };
    const std::string mib(1 << 20, 'b');
    const auto pad = [](int lines) { // header lines of 4000 bytes: httplib takes none above 8 KiB
        std::string headers;
        for (int i = 0; i < lines; ++i)
            headers += "X-Pad-" + std::to_string(i) + ": " + std::string(4000, 'h') + "\r\n";
        return headers;
    };
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"a body of 1 MiB", post("Content-Length: 1048576\r\n", mib), "HTTP/1.1 200"},
        {"a head of 60 KiB", post(pad(15) + "Content-Length: 2\r\n", "ab"), "HTTP/1.1 200"},
        {"a body beyond 1 MiB", post("Content-Length: 1048577\r\n", mib + "b"), "HTTP/1.1 400"},
        {"a head beyond 64 KiB", post(pad(17), ""), "HTTP/1.1 400"},
        {"a body in chunks", post("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n\r\n"), "HTTP/1.1 400"},
        {"a length that is no number", post("Content-Length: 2x\r\n", "ab"), "HTTP/1.1 400"},
        {"two lengths that differ", post("Content-Length: 0\r\nContent-Length: 2\r\n", "ab"), "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        const std::string answer = answerTo(port, c.request);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << ": " << answer.substr(0, 200);
    }
    front.stop();
    loop.join();
}

// A request whose bytes come in pieces, with a body, and two requests sent at once on one
// connection are each answered in order, also when the peer ends its sending side behind them.
TEST(ForumConnections, PiecesAndPipelinedRequestsAreAnswered) {
    auto server = demoServer("");
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->start());
    for (const bool halfClosed : {false, true}) {
        const int fd = halfOpen(server->port()); // "GET /plug"
        ASSERT_GE(fd, 0);
        const std::string one =
            "in.php?id=quol:check_file HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
        const std::string two = "GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, one.data(), 10, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string rest = one.substr(10) + two;
        ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (halfClosed)
            ::shutdown(fd, SHUT_WR);
        std::string answers;
        testing_support::receiveAsATest(fd);
        char buffer[4096];
        while (answers.find("HTTP/1.1 404") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answers.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        const auto first = answers.find("HTTP/1.1 200");
        const auto second = answers.find("HTTP/1.1 404");
        ASSERT_NE(first, std::string::npos) << (halfClosed ? "half-closed:\n" : "") << answers;
        ASSERT_NE(second, std::string::npos) << (halfClosed ? "half-closed:\n" : "") << answers;
        EXPECT_LT(first, second) << (halfClosed ? "half-closed:\n" : "") << answers;
    }
}

// The forum's process is held (as a loaded machine may starve it) while more connections than
// it takes in one pass send their requests; it resumes after their deadline. Each request came
// in time and is answered, though the forum looks at most of them only after the deadline.
TEST(ForumConnections, RequestsThatCameWhileTheForumWasStarvedAreAnswered) {
    forum_test::ForumProcess forum({"--request-deadline-ms", "2000"});
    ASSERT_TRUE(forum.listening()) << forum.errors();
    std::vector<int> clients;
    for (int i = 0; i < 100; ++i)
        clients.push_back(halfOpen(forum.port)); // "GET /plug"
    ASSERT_TRUE(std::all_of(clients.begin(), clients.end(), [](int fd) { return fd >= 0; }));
    const auto connected = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the forum takes them all in
    ::kill(forum.pid, SIGSTOP);
    const std::string rest = "in.php?id=quol:check_file HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int fd : clients)
        ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_until(connected + std::chrono::milliseconds(2500)); // past the 2 s deadline
    ::kill(forum.pid, SIGCONT);
    int answered = 0;
    for (int fd : clients) {
        testing_support::receiveAsATest(fd);
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_WAITALL);
        answered += got > 12 && std::string(buffer, 12) == "HTTP/1.1 200" ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, 100);
}

} // namespace
