// What a forum page shows when the forum cannot be reached: the client's own page, in its
// language, with the address as text and without the credentials it carries, and a button
// that tries again; a tab page whose forum was away loads again when it comes into view.
#include "vantor/QSkinErrorPage.h"
#include "vantor/QSkinWebPlace.h"
#include "vantor/QSkinWebView.h"

#include "testing/LoopbackHttp.h"
#include "testing/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace {

QString pageText(QWebView* view) {
    return view->page()->mainFrame()->toPlainText();
}

// Loads `address` into the view and waits for the load to end.
bool loadAndWait(QSkinWebView* view, const QString& address) {
    QSignalSpy finished(view, &QWebView::loadFinished);
    view->setUrl(address);
    return finished.wait(testing_support::kHangDeadlineMs);
}

TEST(ErrorPage, AForumThatIsDownIsSaidInTheClientsLanguage) {
    QSkinWebView view(nullptr);
    const QString address = QString("http://127.0.0.1:%1/plugin.php?id=quol:mini&name=<b>x</b>")
                                .arg(testing_support::freePort()); // nothing listens there
    ASSERT_TRUE(loadAndWait(&view, address));
    const QString text = pageText(&view);
    EXPECT_TRUE(text.contains(QStringLiteral("无法打开页面"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("论坛可能暂时没有运行"))) << text.toStdString();
    EXPECT_TRUE(text.contains("127.0.0.1")) << "the address it tried";
    for (const char* english : {"Failed to load", "Connection refused", "Error"})
        EXPECT_FALSE(text.contains(english)) << english;
    EXPECT_TRUE(view.page()->mainFrame()->findFirstElement("b").isNull()) << "the address shows as text";
    EXPECT_TRUE(view.showsLoadError());
}

// The forum's addresses carry the account's name, password and security answer in their query
// (the password in a reversible form): whatever the address holds besides its place, the page
// shows none of it, in its text, its title, its links or its markup.
TEST(ErrorPage, ShowsTheAddressWithoutItsCredentials) {
    const int port = testing_support::freePort(); // nothing listens there
    const QString place = QString("127.0.0.1:%1/plugin.php").arg(port);
    struct Case {
        const char* label;
        QString address;
        QStringList secrets;
    };
    const Case cases[] = {
        {"forum plug-in page",
         QString("http://%1?id=quol:mini&uid=1&username=5byg5LiJ&password==oTO44Wdo9Wg&questionid=1"
                 "&answer=%E7%8C%AB&IsQQLogin=0")
             .arg(place),
         {"5byg5LiJ", "=oTO44Wdo9Wg", "oTO44Wdo9Wg", "password", "answer", "%E7%8C%AB",
          QStringLiteral("猫")}},
        {"login forwarding",
         QString("http://%1?id=quol:url_farword&username=5byg5LiJ&password==oTO44Wdo9Wg&url_to=home.php")
             .arg(place),
         {"5byg5LiJ", "oTO44Wdo9Wg", "url_farword"}},
        {"credential field",
         QString("http://%1?credential=s3cr3t-c4&token=t0k3n").arg(place),
         {"s3cr3t-c4", "t0k3n", "credential"}},
        {"user information", QString("http://zhang:zhang123@%1?a=1").arg(place), {"zhang123", "zhang:"}},
        {"fragment", QString("http://%1#password=zhang123").arg(place), {"zhang123"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QSkinWebView view(nullptr);
        ASSERT_TRUE(loadAndWait(&view, c.address));
        ASSERT_TRUE(view.showsLoadError());
        QWebFrame* frame = view.page()->mainFrame();
        const QString text = frame->toPlainText();
        EXPECT_TRUE(text.contains(place)) << text.toStdString();
        QStringList seen{text, frame->toHtml(), frame->title(), view.title()};
        for (const QWebElement& e : frame->findAllElements("[href], [src], [action]"))
            seen << e.attribute("href") << e.attribute("src") << e.attribute("action");
        for (const QString& secret : c.secrets)
            for (const QString& shown : seen)
                EXPECT_FALSE(shown.contains(secret)) << secret.toStdString() << " in " << shown.toStdString();
    }
    EXPECT_EQ(QSkinErrorPage::shownAddress(QUrl("https://u:p@forum.example:8443/a/b.php?password=x#y")),
              "https://forum.example:8443/a/b.php");
}

// A forum that was away and is back: the user's press on the error page's button loads the
// address that failed, with its whole query, and nothing else.
TEST(ErrorPage, ItsButtonTriesTheAddressAgain) {
    QWidget window;
    auto* view = new QSkinWebView(&window);
    view->resize(400, 300);
    window.resize(400, 300);
    window.show();
    auto forum = std::make_unique<testing_support::LoopbackHttp>();
    ASSERT_TRUE(forum->start());
    const int port = forum->port();
    forum.reset(); // away
    const QString address = QString("http://127.0.0.1:%1/page?id=quol:mini&password==oTO44Wdo9Wg").arg(port);
    ASSERT_TRUE(loadAndWait(view, address));
    ASSERT_TRUE(view->showsLoadError());

    forum = std::make_unique<testing_support::LoopbackHttp>();
    std::mutex lock;
    std::string asked;
    forum->server().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(lock);
        asked = req.target;
        res.set_content("<html><body>the mini page</body></html>", "text/html");
    });
    ASSERT_TRUE(forum->start("127.0.0.1", port));
    const QWebElement button = view->page()->mainFrame()->findFirstElement("#retry");
    ASSERT_FALSE(button.isNull());
    EXPECT_EQ(button.toPlainText(), QStringLiteral("重新加载"));
    QSignalSpy finished(view, &QWebView::loadFinished);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, button.geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(view).contains("the mini page"); },
                                testing_support::kHangDeadlineMs))
        << pageText(view).toStdString();
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(asked, "/page?id=quol:mini&password==oTO44Wdo9Wg");
    }
    EXPECT_FALSE(view->showsLoadError());
    EXPECT_EQ(view->url().toString(), address);
}

// The panel's tabs keep their views: a tab whose forum was away asks again when it is chosen
// again, and one that shows its page leaves it as it is.
TEST(ErrorPage, ATabPageThatFailedLoadsAgainWhenItComesIntoView) {
    QWidget panel;
    panel.resize(400, 300);
    auto* place = new QSkinWebPlace(&panel);
    place->resize(400, 300);
    auto forum = std::make_unique<testing_support::LoopbackHttp>();
    ASSERT_TRUE(forum->start());
    const int port = forum->port();
    forum.reset();
    place->setUrl(QString("http://127.0.0.1:%1/threads?password==oTO44Wdo9Wg").arg(port));
    QSignalSpy finished(place->view(), &QWebView::loadFinished);
    panel.show();
    ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
    ASSERT_TRUE(place->view()->showsLoadError());

    std::atomic<int> answered{0};
    forum = std::make_unique<testing_support::LoopbackHttp>();
    forum->server().Get("/threads", [&answered](const httplib::Request&, httplib::Response& res) {
        ++answered;
        res.set_content("<html><body>the threads</body></html>", "text/html");
    });
    ASSERT_TRUE(forum->start("127.0.0.1", port));
    place->hide(); // another tab chosen
    place->show(); // and this one again
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(place->view()).contains("the threads"); },
                                testing_support::kHangDeadlineMs))
        << pageText(place->view()).toStdString();
    EXPECT_FALSE(place->view()->showsLoadError());

    finished.clear();
    place->hide();
    place->show();
    EXPECT_FALSE(finished.wait(300)) << "a page that loaded is not asked for again";
    EXPECT_EQ(answered, 1);
}

} // namespace
