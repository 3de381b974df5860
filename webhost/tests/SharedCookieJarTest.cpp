/*
 * Checks that cookies pass both ways between the embedded web view and curl requests. A loopback
 * httplib server sets a cookie named by the n and v parameters, or echoes the Cookie header it
 * receives. The fixture clears all cookies before and after each test and runs the server on its
 * own thread. Owner counts document-complete events, so a test can wait for a page load before it
 * checks the other side.
 */
#include "holbrin/SharedCookieJar.h"
#include "holbrin/CHtmlViewExport.h"
#include "testing/TestSupport.h"
#include "win32/Internet.h"
#include "win32/Windows.h"

#include <httplib.h>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The registered handle receives window messages; each one is read as a WebViewEvent, and only
// document-complete events raise loaded.
class Owner : public QWidget, public platform::MessageHandler {
public:
    Owner() { handle = platform::registerWindow(this); }
    ~Owner() override { platform::unregisterWindow(handle); }
    LRESULT handleMessage(UINT, WPARAM wParam, LPARAM) override {
        if (reinterpret_cast<const WebViewEvent*>(wParam)->kind == eWebViewDocumentComplete)
            ++loaded;
        return 0;
    }
    HWND handle = nullptr;
    int loaded = 0;
};

// A curl write callback that appends size * count bytes to the string and returns that same count,
// since curl stops the transfer when fewer bytes are reported.
size_t collect(char* bytes, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(bytes, size * count);
    return size * count;
}

// The perform result is not checked, so a failed request gives an empty body, and the find on it
// then fails.
std::string curlGet(const std::string& url) {
    platform::CurlHandle curl = platform::newCurl();
    std::string body;
    platform::setCurlBasics(curl.get(), url, {2000, 1, 5, 3});
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl.get());
    return body;
}

// A page that sets a session cookie, and one that echoes the cookies it receives.
class SharedCookieJarTest : public ::testing::Test {
protected:
    // bind_to_any_port picks a free port before listening starts on the thread, and the wait keeps
    // requests from arriving before the server runs.
    void SetUp() override {
        platform::clearCookies();
        server.Get("/set", [](const httplib::Request& req, httplib::Response& res) {
            // For example /set?n=sid&v=abc123 sends "sid=abc123; Path=/; HttpOnly".
            res.set_header("Set-Cookie",
                           req.get_param_value("n") + "=" + req.get_param_value("v") + "; Path=/; HttpOnly");
            res.set_content("<html><body>set</body></html>", "text/html");
        });
        server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>" + req.get_header_value("Cookie") + "</body></html>", "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        ASSERT_TRUE(testing_support::waitUntil([this] { return server.is_running(); }));
    }
    // stop must come before join, or the listening thread never returns and join blocks.
    void TearDown() override {
        server.stop();
        thread.join();
        platform::clearCookies();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
};

TEST_F(SharedCookieJarTest, PageCookieReachesTheRequests) {
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 0, 200, 200};
    view.create(owner.handle, &r);
    view.setNotify(1025);
    view.navigate(QString::fromStdString(base() + "/set?n=sid&v=abc123").toStdU16String().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.loaded > 0; }, testing_support::kHangDeadlineMs));
    EXPECT_NE(curlGet(base() + "/echo").find("sid=abc123"), std::string::npos);
}

TEST_F(SharedCookieJarTest, RequestCookieReachesThePages) {
    curlGet(base() + "/set?n=token&v=xyz");
    Owner owner;
    CHtmlViewExport view;
    RECT r{0, 0, 200, 200};
    view.create(owner.handle, &r);
    view.setNotify(1025);
    view.navigate(QString::fromStdString(base() + "/echo").toStdU16String().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.loaded > 0; }, testing_support::kHangDeadlineMs));
    // Created after the page loaded, this jar still sees the cookie that curl received.
    SharedCookieJar jar;
    const auto cookies = jar.cookiesForUrl(QUrl(QString::fromStdString(base() + "/echo")));
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies.front().name(), "token");
    EXPECT_TRUE(cookies.front().isHttpOnly());
    // Another host gets nothing.
    EXPECT_TRUE(jar.cookiesForUrl(QUrl("http://example.invalid/")).isEmpty());
}

// A cookie for another domain and one whose value holds a tab are both refused, and nothing
// reaches the store.
TEST_F(SharedCookieJarTest, BadCookiesAreRefused) {
    SharedCookieJar jar;
    const QUrl page(QString::fromStdString(base() + "/p"));
    QNetworkCookie other("a", "1");
    other.setDomain(".example.com"); // not the page's host
    QNetworkCookie broken("b", "x\ty");
    EXPECT_FALSE(jar.setCookiesFromUrl({other, broken}, page));
    EXPECT_TRUE(platform::cookieLines().empty());
}

} // namespace
