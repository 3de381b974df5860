#include "TalvikWindow.h"

#include "testing/LoopbackHttp.h"
#include "testing/RealInput.h"
#include "testing/TestSupport.h"
#include "vantor/QSkinWebView.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(Talvik, TakesTheAddressOfEachModeFromItsOwnPlace) {
    struct Case {
        QStringList args;
        QByteArray input;
        QString expected; // empty: refused
    };
    const Case cases[] = {
        // The mini page's address comes on standard input, never from the arguments.
        {{"mini"},
         "http://forum.test/plugin.php?id=quol:mini&password=x\nrest",
         "http://forum.test/plugin.php?id=quol:mini&password=x"},
        {{"mini", "http://other.test/"}, "", ""},
        {{"mini"}, "  https://forum.test/m  \n", "https://forum.test/m"},
        {{"showqq", "http://wpa.qq.com/msgrd?v=3&uin=12345&site=qq&menu=yes"},
         "",
         "http://wpa.qq.com/msgrd?v=3&uin=12345&site=qq&menu=yes"},
        {{"showqq"}, "", ""},
        {{"showqq", "file:///etc/passwd"}, "", ""},
        {{"showqq", "javascript:alert(1)"}, "", ""},
        {{"mini"}, "ftp://forum.test/", ""},
        {{"other", "http://forum.test/"}, "", ""},
        {{}, "http://forum.test/", ""},
    };
    for (const Case& c : cases) {
        const QUrl url = TalvikWindow::addressFor(c.args, c.input);
        EXPECT_EQ(url.toString(), c.expected) << c.args.join(' ').toStdString();
    }
}

// The mini page's window: its whole frame on the screen, clear of the edges, and the windows of
// clients sharing the display each in a place of their own.
TEST(Talvik, MiniPageKeepsItsFrameOnTheScreenInItsClientsOwnPlace) {
    const QRect area(0, 0, 1280, 800);
    const QSize frame(402, 325); // 400 x 300 and a window manager's frame
    EXPECT_EQ(QRect(TalvikWindow::miniPlace(frame, area, 0), frame).bottomRight(), QPoint(1269, 789));
    QList<QRect> taken;
    for (int slot = 0; slot < 4; ++slot) {
        const QRect place(TalvikWindow::miniPlace(frame, area, slot), frame);
        EXPECT_TRUE(area.contains(place)) << slot;
        for (const QRect& other : taken)
            EXPECT_FALSE(place.intersects(other)) << slot;
        taken << place;
    }
    EXPECT_EQ(TalvikWindow::miniPlace(QSize(1500, 900), area, 2), QPoint(0, 0));

    const struct {
        QStringList args;
        int slot;
    } cases[] = {
        {{"mini", "1"}, 1}, {{"mini"}, 0}, {{"mini", "x"}, 0}, {{"mini", "-2"}, 0}, {{"mini", "99"}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TalvikWindow::slotFor(c.args), c.slot) << c.args.join(' ').toStdString();
}

TEST(Talvik, ShowsTheGivenPage) {
    TalvikWindow window;
    EXPECT_EQ(TalvikWindow::sizeFor("mini"), QSize(400, 300));
    window.load(QUrl("about:blank"));
    EXPECT_EQ(window.view()->url(), QUrl("about:blank"));

    // The forum is down: the client's own page says so, without the credentials of the address.
    QSignalSpy finished(window.view(), &QWebView::loadFinished);
    window.load(
        QUrl(QString("http://127.0.0.1:%1/plugin.php?id=quol:mini&username=5byg5LiJ&password==oTO44Wdo9Wg")
                 .arg(testing_support::freePort())));
    ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
    const QString text = window.view()->page()->mainFrame()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("无法打开页面"))) << text.toStdString();
    EXPECT_FALSE(text.contains("Failed to load"));
    for (const char* secret : {"5byg5LiJ", "oTO44Wdo9Wg", "password"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

// The mini page: a news link the user opens in a new window fills it; the page's script asks
// for windows of its own as it loads, and then asks for a picture, which says it has run.
const char* const kMiniPage = R"(<html><body style="margin:0">
<a href="http://127.0.0.1:9/news?id=7" target="_blank"
   style="position:fixed;left:0;top:0;right:0;bottom:0;display:block">新闻</a>
<a id="hidden" href="http://127.0.0.1:9/hidden" target="_blank" style="display:none">h</a>
<script>
window.open('http://127.0.0.1:9/script');
document.getElementById('hidden').click();
</script>
<img src="/loaded.png" width="1" height="1">
</body></html>)";

// Talvik as the client starts it for the mini page, on the test's display, with a stand-in
// browser opener on its PATH: a link the user opens in a new window reaches the opener as it
// stands, with the user's own OpenGL setting (never the program's choice to leave OpenGL
// unloaded), and nothing that the page's script opened reaches it.
TEST(TalvikProgram, ANewWindowLinkTheUserClicksGoesToTheBrowser) {
    testing_support::LoopbackHttp forum;
    std::atomic<bool> loaded{false};
    forum.server().Get("/mini", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kMiniPage, "text/html; charset=utf-8");
    });
    forum.server().Get("/loaded.png", [&](const httplib::Request&, httplib::Response& res) {
        loaded = true;
        res.status = 404;
    });
    ASSERT_TRUE(forum.start());

    TempDir bin;
    const std::string opened = bin.file("opened");
    writeFile(bin.file("xdg-open"),
              "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"${QT_XCB_GL_INTEGRATION-unset}\" >> \"" + opened +
                  "\"\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    // Where the mini page of the first client sits: no window manager frames it here.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = TalvikWindow::sizeFor("mini");
    const QPoint middle = QRect(TalvikWindow::miniPlace(size, area, 0), size).center();
    testing_support::RealInput input;
    ASSERT_TRUE(input.ok());

    for (const char* users : {static_cast<const char*>(nullptr), "none"}) {
        SCOPED_TRACE(users ? users : "(unset)");
        loaded = false;
        std::filesystem::remove(opened);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", QString::fromStdString(bin.path()) + ":" + environment.value("PATH"));
        environment.remove("QT_XCB_GL_INTEGRATION");
        if (users)
            environment.insert("QT_XCB_GL_INTEGRATION", users);
        QProcess talvik;
        talvik.setProcessEnvironment(environment);
        talvik.start(TALVIK_PROGRAM, {"mini"});
        ASSERT_TRUE(talvik.waitForStarted(testing_support::kHangDeadlineMs));
        talvik.write(QByteArray::fromStdString(forum.url("/mini")) + "\n");
        talvik.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.load(); }, testing_support::kHangDeadlineMs))
            << "the page ran";

        // The user clicks the news until the window, placed and drawn, takes the click.
        const bool reached = QTest::qWaitFor(
            [&] {
                input.clickOnScreen(middle);
                return QTest::qWaitFor([&] { return !readFile(opened).empty(); }, 1000);
            },
            testing_support::kHangDeadlineMs);
        ASSERT_TRUE(reached) << "no address reached the opener";
        const std::string expected = std::string(users ? users : "unset");
        EXPECT_EQ(readFile(opened).substr(0, readFile(opened).find('\n')),
                  "http://127.0.0.1:9/news?id=7 " + expected);
        EXPECT_EQ(readFile(opened).find("script"), std::string::npos) << readFile(opened);
        EXPECT_EQ(readFile(opened).find("hidden"), std::string::npos) << readFile(opened);
        talvik.terminate();
        EXPECT_TRUE(talvik.waitForFinished(testing_support::kHangDeadlineMs));
    }
}

} // namespace
