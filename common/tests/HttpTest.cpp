// HTTP GET and download against a real server on loopback.
#include "tessaly/Tessaly.h"
#include "tessaly/Tuning.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// 70000 bytes cycling from 'a' to 'z', with no zero byte, so a lost, repeated or shifted chunk
// shows in the comparison. getHttpString, which stops at the first zero, also returns it whole.
std::string bigBody() {
    std::string body(70000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// Each test gets its own loopback server on a free port, running in its own thread, with one route
// per case. The HTTP limits are process-wide, so SetUp saves them and TearDown restores them after
// any test has shortened them.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLimits = tessaly::httpLimits();
        m_server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(bigBody(), "application/octet-stream");
        });
        m_server.Get("/zero", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("abc\0def", 7), "text/plain");
        });
        m_server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/plain");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.Get("/redirect",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
        m_server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        // Announces 1000 bytes, sends 500 and drops the connection.
        m_server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The call at offset 500 returns false, so the server
                                         // ends the connection 500 bytes short of the 1000 it
                                         // announced.
                                         if (offset > 0)
                                             return false;
                                         sink.write(std::string(500, 'x').data(), 500);
                                         return true;
                                     });
        });
        // Sends a little, then nothing until the test ends.
        m_server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends 10 bytes. The next call waits up
                                         // to 500 × 10 ms = 5 s, checking m_stopping every 10 ms,
                                         // and then returns false.
                                         if (offset == 0) {
                                             sink.write("0123456789", 10);
                                             return true;
                                         }
                                         for (int i = 0; i < 500 && !m_stopping; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         return false;
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits for the listener, so the first request cannot race the server's start.
        ASSERT_TRUE(testing_support::waitUntil([this] { return m_server.is_running(); }));
    }

    void TearDown() override {
        // m_stopping is set first, so a /stall handler stuck in its wait loop returns within 10
        // ms. Only then can stop and join finish promptly.
        m_stopping = true;
        m_server.stop();
        m_thread.join();
        tessaly::setHttpLimits(m_savedLimits);
    }

    std::u16string url(const std::string& path) const {
        return platform::fromUtf8("http://127.0.0.1:" + std::to_string(m_port) + path);
    }

    // curl averages the speed over a few seconds, so the header alone keeps a 1 byte/s
    // limit satisfied for a while; a higher floor shows the stall within a second or two.
    static void useShortStallLimit() {
        // Starts from the defaults (10 s connect, 10 redirects) and changes only the stall limit:
        // 1000 bytes/s over 1 s.
        tessaly::HttpLimits limits;
        limits.lowSpeedBytes = 1000;
        limits.stallSeconds = 1;
        tessaly::setHttpLimits(limits);
    }

    // Copies exactly length bytes, so embedded zeros and the added terminator take part in the
    // comparison. The buffer is released with deleteStr, and "<null>" stands for a null result.
    static std::string get(const std::u16string& address, int& length, bool terminator) {
        char* body = Tessaly::httpGet(address.c_str(), length, terminator);
        if (!body)
            return "<null>";
        std::string copy(body, static_cast<std::size_t>(length));
        Tessaly::deleteStr(body);
        return copy;
    }

    // No temporary file may stay beside the target.
    static void expectOnlyFile(const TempDir& dir, const std::string& name) {
        // Every entry in the folder must carry the target's name, so a temporary file left beside
        // it fails the test.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string(), name);
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Atomic because the server thread reads it inside the /stall handler while TearDown writes
    // it.
    std::atomic<bool> m_stopping{false};
    tessaly::HttpLimits m_savedLimits;
};

TEST_F(HttpTest, LargeBodyArrivesWhole) {
    int length = 0;
    EXPECT_EQ(get(url("/big"), length, false), bigBody());
    EXPECT_EQ(length, 70000);
    EXPECT_EQ(std::string(Tessaly::getHttpString(url("/big").c_str()).c_str()), bigBody());
}

// Four fetches of the same body run at once. whole counts those that arrived complete, so all four
// must.
TEST_F(HttpTest, SeveralThreadsFetchAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> whole{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            int length = 0;
            if (get(url("/big"), length, false) == bigBody())
                ++whole;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(whole, 4);
}

// The body's own zero byte stays inside it, and the added terminator follows: 7 + 1 = 8 bytes.
TEST_F(HttpTest, TerminatorIsAddedAndCounted) {
    int length = 0;
    EXPECT_EQ(get(url("/zero"), length, true), std::string("abc\0def\0", 8));
    EXPECT_EQ(length, 8);
}

TEST_F(HttpTest, StringEndsAtFirstZeroByte) {
    EXPECT_STREQ(Tessaly::getHttpString(url("/zero").c_str()).c_str(), "abc");
}

// With a terminator, an empty body gives a one-byte buffer and length 1. Without one, it gives
// null and length 0, and getHttpString gives empty text.
TEST_F(HttpTest, EmptyBody) {
    int length = -1;
    EXPECT_EQ(get(url("/empty"), length, true), std::string(1, '\0'));
    EXPECT_EQ(length, 1);
    EXPECT_EQ(get(url("/empty"), length, false), "<null>");
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(Tessaly::getHttpString(url("/empty").c_str()).c_str(), "");
}

// A 404 still yields its body; httpGet ignores the status.
TEST_F(HttpTest, ErrorPageBodyIsReturnedByGet) {
    int length = 0;
    EXPECT_EQ(get(url("/missing"), length, false), "not here");
}

TEST_F(HttpTest, RedirectIsFollowed) {
    int length = 0;
    EXPECT_EQ(get(url("/redirect"), length, false), bigBody());
}

// The default limit, the one the client fetches forum replies with.
TEST_F(HttpTest, BodiesOverFourMiBAreRefused) {
    // Restores the defaults, so the limit under test is 4 MiB = 4194304 bytes. The routes are
    // added to a server that is already listening.
    tessaly::setHttpLimits(tessaly::HttpLimits());
    constexpr std::size_t limit = std::size_t(4) << 20;
    for (const std::size_t size : {limit, limit + 1})
        m_server.Get("/sized" + std::to_string(size),
                     [size](const httplib::Request&, httplib::Response& res) {
                         res.set_content(std::string(size, '<'), "text/xml");
                     });
    for (const std::size_t size : {limit, limit + 1}) {
        const std::u16string address = url("/sized" + std::to_string(size));
        int length = -1;
        char* body = Tessaly::httpGet(address.c_str(), length, true);
        // Exactly 4194304 bytes succeeds, with length 4194305 counting the terminator. One byte
        // more fails like a broken transfer: null, length 0, and an empty string.
        EXPECT_EQ(body != nullptr, size == limit) << size;
        EXPECT_EQ(length, body ? static_cast<int>(size + 1) : 0) << size;
        Tessaly::deleteStr(body);
        EXPECT_EQ(Tessaly::getHttpString(address.c_str()).length(), size == limit ? size : 0) << size;
    }
}

TEST_F(HttpTest, FailedTransfersGiveNull) {
    // These addresses fail: a cut body, a redirect to file:, a port from freePort, a file: address
    // and an empty address. Each must give null, length 0 and empty text.
    const int closedPort = testing_support::freePort();
    const std::u16string unreachable =
        platform::fromUtf8("http://127.0.0.1:" + std::to_string(closedPort) + "/");
    for (const std::u16string& address : {url("/cut"), url("/to-file"), unreachable,
                                          std::u16string(u"file:///etc/hostname"), std::u16string(u"")}) {
        int length = -1;
        EXPECT_EQ(get(address, length, true), "<null>") << platform::toUtf8(address);
        EXPECT_EQ(length, 0);
        EXPECT_STREQ(Tessaly::getHttpString(address.c_str()).c_str(), "");
    }
}

// A loopback listener whose accept queue is full: further handshakes go unanswered, so a
// connection attempt neither succeeds nor is refused.
class SilentListener {
public:
    // A listener with backlog 0 and two non-blocking peers that connect without ever being
    // accepted. Non-blocking connect returns at once, so the constructor does not wait on a full
    // queue.
    SilentListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(m_fd, 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        for (int& peer : m_peers) { // never accepted: they fill the queue
            peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(peer, reinterpret_cast<sockaddr*>(&address), size);
        }
    }
    // The listener closes before the peers, the order close() is meant to free a hanging attempt.
    ~SilentListener() {
        close();
        for (int peer : m_peers)
            ::close(peer);
    }
    // Pending handshakes are then refused.
    void close() {
        // Setting the descriptor to -1 makes a second close, whether explicit or from the
        // destructor, a no-op.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
    int m_peers[2] = {-1, -1};
};

// The connect time-out is 300 ms. The fetch runs in std::async so the test can give up at
// kHangDeadline, and the elapsed-time check at the end shows the attempt really waited, rather
// than being refused at once.
TEST_F(HttpTest, AnUnansweredConnectGivesUpAfterTheConnectTimeOut) {
    SilentListener silent;
    tessaly::HttpLimits limits;
    limits.connectTimeoutMs = 300;
    tessaly::setHttpLimits(limits);
    const std::u16string address =
        platform::fromUtf8("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    const auto started = std::chrono::steady_clock::now();
    auto fetch = std::async(std::launch::async, [&] {
        int length = -1;
        return get(address, length, true);
    });
    // Without the time-out the attempt would wait for minutes.
    const bool ended = fetch.wait_for(testing_support::kHangDeadline) == std::future_status::ready;
    // Comes before the ASSERT, because the destructor of a std::async future blocks until its task
    // ends, and a still-hanging fetch would otherwise block the test for ever.
    silent.close(); // lets a hanging attempt end
    ASSERT_TRUE(ended);
    EXPECT_EQ(fetch.get(), "<null>");
    // 250 ms rather than 300 leaves slack for timer granularity, while still ruling out an
    // immediate refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
}

// The direct and the redirected download must both replace "old" with the full body and leave no
// temporary file behind.
TEST_F(HttpTest, DownloadStoresBodyAndFollowsRedirect) {
    TempDir dir;
    const std::u16string target = platform::fromUtf8(dir.file("file.bin"));
    for (const char* path : {"/big", "/redirect"}) {
        writeFile(dir.file("file.bin"), "old");
        EXPECT_TRUE(Tessaly::downLoadUrlFile(url(path).c_str(), target.c_str())) << path;
        EXPECT_EQ(readFile(dir.file("file.bin")), bigBody()) << path;
        expectOnlyFile(dir, "file.bin");
    }
}

// Failures tried: a 404, a cut body, an empty body, a stall and a closed port. After each, the old
// content must stay and no temporary file may remain. The short stall limit keeps the /stall case
// to a second or two instead of its 5 s wait.
TEST_F(HttpTest, FailedDownloadLeavesOldFile) {
    useShortStallLimit();
    const std::u16string unreachable =
        platform::fromUtf8("http://127.0.0.1:" + std::to_string(testing_support::freePort()) + "/big");
    TempDir dir;
    const std::u16string target = platform::fromUtf8(dir.file("file.bin"));
    writeFile(dir.file("file.bin"), "old content");
    for (const std::u16string& address :
         {url("/missing"), url("/cut"), url("/empty"), url("/stall"), unreachable}) {
        EXPECT_FALSE(Tessaly::downLoadUrlFile(address.c_str(), target.c_str())) << platform::toUtf8(address);
        EXPECT_EQ(readFile(dir.file("file.bin")), "old content");
        expectOnlyFile(dir, "file.bin");
    }
}

// downLoadUrlFile does not create folders, so a target under missing folders fails.
TEST_F(HttpTest, DownloadIntoMissingFolderFails) {
    TempDir dir;
    const std::u16string target = platform::fromUtf8(dir.file("no/such/file.bin"));
    EXPECT_FALSE(Tessaly::downLoadUrlFile(url("/big").c_str(), target.c_str()));
}

// A port from freePort must fail within kHangDeadline rather than wait out a long time-out.
TEST_F(HttpTest, UnreachableHostFailsQuickly) {
    const std::u16string address =
        platform::fromUtf8("http://127.0.0.1:" + std::to_string(testing_support::freePort()) + "/");
    const auto start = std::chrono::steady_clock::now();
    int length = 0;
    EXPECT_EQ(get(address, length, false), "<null>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::kHangDeadline);
}

// With a floor of 1000 bytes/s over 1 s, the 10-byte trickle is aborted well before the handler's
// 5 s wait ends.
TEST_F(HttpTest, StalledTransferIsAborted) {
    useShortStallLimit();
    const auto start = std::chrono::steady_clock::now();
    int length = 0;
    EXPECT_EQ(get(url("/stall"), length, false), "<null>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::kHangDeadline); // it stalls for ever
}

// A key and a self-signed certificate for 127.0.0.1, made for the test: no authority vouches
// for them.
struct SelfSigned {
    // A P-256 key, and a certificate to be filled in and signed by the constructor.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();

    SelfSigned() {
        // Version value 2 is X.509 v3. The validity window runs from 60 s ago to an hour ahead, so
        // small clock differences do not make it invalid.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // The issuer is the subject and the certificate is signed with its own key, which makes it
        // self-signed.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// The unchecked client proves the server works, so the library's null result can only come from
// certificate verification. The download must then fail too, leaving the old file as it was.
TEST(HttpsTest, UntrustedCertificateIsRefused) {
    SelfSigned identity;
    httplib::SSLServer server(identity.cert, identity.key);
    ASSERT_TRUE(server.is_valid());
    server.Get("/secret", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("body", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.is_running(); }));

    // The server answers a client that does not check certificates...
    httplib::SSLClient unchecked("127.0.0.1", port);
    unchecked.enable_server_certificate_verification(false);
    const auto reply = unchecked.Get("/secret");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "body");

    // ...but the library checks them and gets nothing.
    const std::u16string address =
        platform::fromUtf8("https://127.0.0.1:" + std::to_string(port) + "/secret");
    int length = -1;
    EXPECT_EQ(Tessaly::httpGet(address.c_str(), length, true), nullptr);
    EXPECT_EQ(length, 0);
    TempDir dir;
    writeFile(dir.file("file.bin"), "old");
    EXPECT_FALSE(Tessaly::downLoadUrlFile(address.c_str(), platform::fromUtf8(dir.file("file.bin")).c_str()));
    EXPECT_EQ(readFile(dir.file("file.bin")), "old");

    server.stop();
    thread.join();
}

TEST(GetDomainTest, HostAndPortOfHttpAddresses) {
    struct Case {
        std::string url;
        std::string host;
    };
    const Case cases[] = {
        {"HTTP://Forum.Example.com:8080/path/x.php", "Forum.Example.com:8080"},
        {"http://host", "host"},
        {"http:///host/x", "host"},
        {"http://", ""},
        {"http:////", ""},
        {"http://" + std::string(400, 'h') + "/x", std::string(259, 'h')},
    };
    for (const Case& c : cases) {
        char out[260] = "unchanged";
        EXPECT_EQ(Tessaly::GetDomain(c.url.c_str(), out), static_cast<int>(c.host.size())) << c.url;
        EXPECT_EQ(std::string(out), c.host) << c.url;
    }
    // Any scheme other than http gives 0 and writes nothing to out.
    for (const char* other : {"https://host/x", "ftp://host", "host/x"}) {
        char out[260] = "unchanged";
        EXPECT_EQ(Tessaly::GetDomain(other, out), 0) << other;
        EXPECT_STREQ(out, "unchanged");
    }
}

} // namespace
