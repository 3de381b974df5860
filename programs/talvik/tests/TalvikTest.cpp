#include "TalvikWindow.h"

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

TEST(Talvik, ShowsTheGivenPage) {
    TalvikWindow window;
    EXPECT_EQ(TalvikWindow::sizeFor("mini"), QSize(400, 300));
    window.load(QUrl("about:blank"));
    EXPECT_EQ(window.view()->url(), QUrl("about:blank"));
}

} // namespace
