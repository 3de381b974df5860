// How the forum serves its connections: addresses it hands out, and clients that connect and
// then send nothing, or their requests a byte at a time.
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

// More silent connections than the workers of a small pool: a request still gets its answer at
// once, and the silent ones are closed after the short read time-out.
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
    const auto asked = Clock::now();
    auto res = client.Get("/plugin.php?id=quol:check_file");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Below the read time-out: the request did not wait behind a silent connection. (The bounds
    // leave room for a loaded machine; the old pool and time-outs took 5 s and more.)
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(1900));

    // Each silent connection is closed by the server (read gives 0 or an error) before the old
    // time-out of 5 s would have ended it.
    for (int fd : silent) {
        timeval wait{6, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        const auto before = Clock::now();
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(4800))
            << "closed after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count() << " ms";
        ::close(fd);
    }
}

// 200 connections that send their request a byte every 100 ms and 200 that send nothing: a
// normal request is answered at once all along, and each slow one is closed when its whole
// request's deadline passes, however often its bytes come.
TEST(ForumConnections, TricklingAndSilentClientsHoldUpNoOne) {
    auto server = demoServer("");
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->start());
    std::vector<int> silent, trickling;
    for (int i = 0; i < 200; ++i) {
        silent.push_back(halfOpen(server->port()));
        trickling.push_back(halfOpen(server->port()));
        ASSERT_GE(silent.back(), 0);
        ASSERT_GE(trickling.back(), 0);
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        const std::string rest = "in.php?id=quol:check_file HTTP/1.1\r\nHost: x\r\n";
        for (std::size_t at = 0; !done; at = (at + 1) % rest.size()) {
            for (int fd : trickling)
                ::send(fd, &rest[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto started = Clock::now();
    std::vector<double> ms;
    while (Clock::now() - started < std::chrono::milliseconds(2500)) {
        httplib::Client client("127.0.0.1", server->port());
        const auto asked = Clock::now();
        auto res = client.Get("/plugin.php?id=quol:check_file");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("normal request among 200 trickling and 200 silent: median %.2f ms, max %.2f ms (%zu)\n",
                ms[ms.size() / 2], ms.back(), ms.size());
    // Loose bounds for a loaded machine; a worker held by a slow connection costs seconds.
    EXPECT_LT(ms[ms.size() / 2], 50.0);
    EXPECT_LT(ms.back(), 1000.0);

    // Every slow connection has been closed by its deadline (2 s), the trickling ones too.
    int open = 0;
    for (int fd : trickling) {
        timeval wait{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[512];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        }
        open += got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 1 : 0;
    }
    EXPECT_EQ(open, 0);
    done = true;
    trickler.join();
    for (int fd : silent)
        ::close(fd);
    for (int fd : trickling)
        ::close(fd);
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
    timeval wait{3, 0};
    ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[64] = {};
    EXPECT_GT(::recv(waiting, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 200", 0), 0u) << buffer;
    ::close(waiting);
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
// `read` counts the bytes that came before the end.
bool closedWithin(int fd, std::chrono::milliseconds wait, std::size_t& read) {
    const auto until = Clock::now() + wait;
    timeval step{0, 100 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    char buffer[64 * 1024];
    read = 0;
    while (Clock::now() < until) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
        read += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return false;
}

// Clients that ask for a large page (the forum's home lists every thread) and never read the
// answer, more of them than there are workers: the rest of their answers waits for them
// without holding a worker, so a normal request is answered at once; each such connection is
// closed when its answer's deadline passes, and at once when the answers waiting for their
// peers would go beyond their bound. An answer given up is dropped whole: what the kernel took
// of it is not sent on to the peer first (which, reading slowly, would see the end only after
// megabytes).
TEST(ForumConnections, ClientsThatDoNotReadTheirAnswersHoldUpNoOne) {
    const struct {
        const char* name;
        std::size_t maxUnsent;
        std::chrono::milliseconds closedWithin;
    } cases[] = {{"answers wait", 64 << 20, std::chrono::milliseconds(3000)},
                 {"beyond the bound", 1 << 20, std::chrono::milliseconds(700)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forum::RequestServer handler;
        const std::string large(6 << 20, 'x'); // more than a socket takes
        handler.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(large, "text/html");
        });
        handler.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        forum::FrontLimits limits;
        limits.workers = 2;
        limits.answerDeadline = std::chrono::milliseconds(2000);
        limits.maxUnsentBytes = c.maxUnsent;
        forum::HttpFront front(handler, limits);
        const int port = front.bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        std::thread loop([&] { front.run(); });
        std::vector<int> stalled;
        for (int i = 0; i < 4; ++i)
            stalled.push_back(nonReader(port, "/large"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // their sockets fill
        httplib::Client client("127.0.0.1", port);
        const auto asked = Clock::now();
        auto res = client.Get("/small");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "ok");
        // A loose bound for a loaded machine; a worker waiting on a full socket costs seconds.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        EXPECT_LT(ms, 1000.0);
        for (int fd : stalled) {
            std::size_t read = 0;
            EXPECT_TRUE(closedWithin(fd, c.closedWithin, read));
            if (c.maxUnsent < large.size()) { // given up at once, for the bound
                EXPECT_LT(read, c.maxUnsent);
            }
            ::close(fd);
        }
        front.stop();
        loop.join();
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
    forum::RequestServer handler;
    handler.Get("/small",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    forum::FrontLimits limits;
    limits.maxRequestBytes = 8 << 20;
    limits.requestDeadline = std::chrono::milliseconds(5000); // they stay while they are counted
    forum::HttpFront front(handler, limits);
    const int port = front.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread loop([&] { front.run(); });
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
    auto res = client.Get("/small");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ok");
    const std::size_t held = heapInUse() - before;
    EXPECT_LT(held, limits.maxRequestBytes + (4u << 20)) << held << " bytes held";
    int refused = 0;
    for (int fd : senders) {
        std::size_t read = 0;
        refused += closedWithin(fd, std::chrono::milliseconds(100), read) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_GE(refused, 20);
    front.stop();
    loop.join();
}

// The largest memory the program has held, in KiB (VmHWM).
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A password's URL form as the client sends it (addend 7).
std::string passwordForm(const std::string& password) {
    QByteArray shifted;
    for (char c : password)
        shifted += static_cast<char>(c + 7);
    std::string form = shifted.toBase64().toStdString();
    std::reverse(form.begin(), form.end());
    return form;
}

// The forum program on a free port, as a process of its own, killed with the object.
struct ForumProcess {
    ForumProcess() : port(testing_support::freePort()), pid(::fork()) {
        if (pid == 0) {
            ::execl(SV_FORUM_PROGRAM, "sv_forum", "--data", FORUM_DEMO_DATA, "--port",
                    std::to_string(port).c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~ForumProcess() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ForumProcess(const ForumProcess&) = delete;
    ForumProcess& operator=(const ForumProcess&) = delete;

    bool answers() const {
        return testing_support::waitUntil([&] {
            httplib::Client probe("127.0.0.1", port);
            return static_cast<bool>(probe.Get("/plugin.php?id=quol:check_file"));
        });
    }

    const int port;
    const pid_t pid;
};

// Checking a password takes 19 MiB for a moment. A flood of requests with wrong passwords, as
// many at once as the forum has workers, is answered (refused) without the forum holding a
// hash's memory for each of them at once.
TEST(ForumConnections, AFloodOfWrongPasswordsDoesNotTakeMemoryForEach) {
    ForumProcess forum;
    ASSERT_TRUE(forum.answers());
    const int port = forum.port;
    const long idle = peakKiB(forum.pid);
    std::atomic<int> refused{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 64; ++i)
        flood.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30);
            // 张三's name with passwords that are all wrong, each another.
            for (int n = 0; n < 4; ++n) {
                auto res =
                    client.Get(("/plugin.php?id=quol:get_server_new_data&uid=1&username=JUQ1JUM1JUM4JUZE"
                                "&password=" +
                                passwordForm("wrong" + std::to_string(i) + "." + std::to_string(n)))
                                   .c_str());
                refused += res && res->status == 403 ? 1 : 0;
            }
        });
    for (std::thread& t : flood)
        t.join();
    const long peak = peakKiB(forum.pid);
    EXPECT_EQ(refused, 256);
    std::printf("sv_forum under 64 x 4 wrong passwords: peak %ld KiB, idle %ld KiB\n", peak, idle);
    // Each check at once would be 64 x 19 MiB; a few at a time stay far below.
    EXPECT_LT(peak - idle, 320 * 1024);
}

// The bytes a request on a connection of its own brings back before the server ends it.
std::string answerTo(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string answer;
    if (testing_support::connectLoopback(fd, port)) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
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
        timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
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
    ForumProcess forum;
    ASSERT_TRUE(forum.answers());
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
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_WAITALL);
        answered += got > 12 && std::string(buffer, 12) == "HTTP/1.1 200" ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(answered, 100);
}

} // namespace
