// How the forum serves its connections: addresses it hands out, and clients that connect and
// then send nothing.
#include "forumserver/ForumServer.h"
#include "forumserver/UpdateActions.h"
#include "testing/TestSupport.h"

#include "win32/Text.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QFile>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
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
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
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

} // namespace
