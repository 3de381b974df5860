#include "TalvikWindow.h"

#include "testing/TestSupport.h"

#include <QSignalSpy>
#include <QWebFrame>
#include <QWebView>
#include <gtest/gtest.h>

namespace {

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

} // namespace
