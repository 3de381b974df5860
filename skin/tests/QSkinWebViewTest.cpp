#include "vantor/QSkinWebView.h"
#include "vantor/QSkinNetworkAccess.h"

#include "CountingWebView.h"
#include "testing/BrowserAddresses.h"
#include "testing/LoopbackHttp.h"
#include "testing/OpenedUrls.h"
#include "testing/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>
#include <gtest/gtest.h>

namespace {

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = new QSkinWebView(&window);
        view->resize(400, 300);
        window.show();
    }
    // A local page whose link "a" goes to href with the given target.
    void load(const QString& href, const QString& target = "") {
        QSignalSpy finished(view, &QSkinWebView::sig_loadFinished);
        const QString html =
            QString("<html><body><a id='a' href='%1' target='%2'>link</a></body></html>").arg(href, target);
        view->setHtml(html, QUrl::fromLocalFile(QString::fromStdString(dir.path()) + "/"));
        ASSERT_TRUE(finished.count() > 0 || finished.wait(testing_support::kHangDeadlineMs));
    }
    // The user's own click: a new window opens only from one.
    void userClick() {
        const QPoint at = view->page()->mainFrame()->findFirstElement("#a").geometry().center();
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    }
    QString localPage(const char* name) {
        const std::string path = dir.file(name);
        testing_support::writeFile(path, "<html><body>second page</body></html>");
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    }

    testing_support::TempDir dir;
    OpenedUrls catcher; // what the view hands to the browser, without the opener's check
    QWidget window;
    QSkinWebView* view = nullptr;
};

TEST_F(WebViewTest, LinkClickIsOfferedBeforeItIsFollowed) {
    const QString target = localPage("b.html");
    load(target);
    QList<QUrl> offered;
    bool refuse = true;
    QObject::connect(view, &QSkinWebView::sig_loadLink, [&](const QUrl& url, bool& cancel) {
        offered.append(url);
        EXPECT_FALSE(cancel);
        cancel = refuse;
    });
    userClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, testing_support::kHangDeadlineMs));
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.at(0).toString(), target);
    EXPECT_FALSE(view->page()->mainFrame()->toHtml().contains("second page"));

    refuse = false;
    QSignalSpy finished(view, &QSkinWebView::sig_loadFinished);
    userClick();
    ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
    EXPECT_EQ(finished.last().at(0).toString(), target);
    EXPECT_TRUE(view->page()->mainFrame()->toHtml().contains("second page"));
    EXPECT_TRUE(catcher.urls().isEmpty());
}

struct NewWindowCase {
    const char* href;
    bool cancel;
    bool opened;
};

class NewWindowLinks : public WebViewTest, public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(NewWindowLinks, OpenInTheBrowserOnlyForWebAddressesNobodyRefused) {
    const NewWindowCase c = GetParam();
    load(c.href, "_blank");
    QList<QUrl> offered;
    QObject::connect(view, &QSkinWebView::sig_openLink, [&](const QUrl& url, bool& cancel) {
        offered.append(url);
        cancel = c.cancel;
    });
    userClick();
    // The browser is asked (or not) in the same turn as the offer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, testing_support::kHangDeadlineMs));
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(catcher.urls(), c.opened ? QStringList{c.href} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Cases, NewWindowLinks,
                         ::testing::Values(NewWindowCase{"http://127.0.0.1:9/page", false, true},
                                           NewWindowCase{"https://127.0.0.1:9/page", false, true},
                                           NewWindowCase{"http://127.0.0.1:9/page", true, false},
                                           NewWindowCase{"file:///etc/passwd", false, false},
                                           NewWindowCase{"ftp://127.0.0.1:9/x", false, false}),
                         [](const auto& info) {
                             return QUrl(info.param.href).scheme().toStdString() +
                                    (info.param.cancel ? "_refusedByHandler" : "");
                         });

// The new-window door takes what the other doors to the browser take, and nothing else.
TEST_F(WebViewTest, TheNewWindowDoorRefusesWhatEveryDoorRefuses) {
    for (const BrowserAddressCase& c : browserAddressCases()) {
        SCOPED_TRACE(c.address);
        catcher.clear();
        bool cancel = false;
        view->onOpenLink(QUrl(QString::fromUtf8(c.address)), cancel);
        EXPECT_EQ(catcher.urls().join(' ').toStdString(), c.given ? c.given : "");
    }
}

// A hostile forum's page asks for windows by itself, from a timer: with a scripted click on a
// link to a new window, a synthetic click event, a form sent to a new window. None reaches the
// owner or the browser; the user's own click on the same link does.
TEST_F(WebViewTest, PageScriptsOpenNoWindowWithoutTheUsersClick) {
    QList<QUrl> offered;
    QObject::connect(view, &QSkinWebView::sig_openLink, [&](const QUrl& url, bool&) { offered.append(url); });
    QSignalSpy finished(view, &QSkinWebView::sig_loadFinished);
    view->setHtml(
        "<html><body><a id='a' href='http://127.0.0.1:9/x' target='_blank'>link</a>"
        "<form id='f' target='_blank' action='http://127.0.0.1:9/form'></form><script>"
        "setTimeout(function(){var a=document.getElementById('a');a.click();"
        "var e=document.createEvent('MouseEvents');"
        "e.initMouseEvent('click',true,true,window,1,0,0,0,0,false,false,false,false,0,null);"
        "a.dispatchEvent(e);document.getElementById('f').submit();"
        "window.open('http://127.0.0.1:9/open');document.title='done';},50);</script></body></html>",
        QUrl("http://127.0.0.1:9/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->title() == "done"; }, testing_support::kHangDeadlineMs));
    QTest::qWait(200); // a form sent to a new window goes out on a later turn
    EXPECT_TRUE(offered.isEmpty()) << offered.value(0).toString().toStdString();
    EXPECT_TRUE(catcher.urls().isEmpty());

    userClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(catcher.urls(), QStringList{"http://127.0.0.1:9/x"});
}

// WebKit's pop-up blocker on its own, before any link reaches the owner: a page's timer gets
// no window, by window.open or by clicking its own link to a new window.
TEST_F(WebViewTest, APageTimerGetsNoWindowFromWebKit) {
    CountingWebView counting(&window);
    counting.setHtml(
        "<html><body><a id='a' href='http://127.0.0.1:9/x' target='_blank'>link</a><script>"
        "setTimeout(function(){window.open('http://127.0.0.1:9/open');"
        "document.getElementById('a').click();document.title='done';},20);</script></body></html>",
        QUrl("http://127.0.0.1:9/"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return counting.title() == "done"; }, testing_support::kHangDeadlineMs));
    QTest::qWait(100);
    EXPECT_EQ(counting.windowsAsked, 0);
}

// The owners act on links for the user only (they open windows, the browser, send friend
// requests): a link the page's script clicks is not offered, even where WebKit would let the
// page open windows; the view follows a link of its own frame as a browser would.
TEST_F(WebViewTest, LinksThePageClicksItselfAreNotOffered) {
    view->page()->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    const QString target = localPage("b.html");
    QList<QUrl> offered;
    const auto offer = [&](const QUrl& url, bool&) { offered.append(url); };
    QObject::connect(view, &QSkinWebView::sig_loadLink, offer);
    QObject::connect(view, &QSkinWebView::sig_openLink, offer);
    for (const QString& windowTarget : {QString("_blank"), QString()}) {
        SCOPED_TRACE(windowTarget.toStdString());
        load(windowTarget.isEmpty() ? target : QString("http://127.0.0.1:9/x"), windowTarget);
        QSignalSpy finished(view, &QSkinWebView::sig_loadFinished);
        view->page()->mainFrame()->evaluateJavaScript(
            "setTimeout(function(){document.getElementById('a').click();},20)");
        if (windowTarget.isEmpty())
            ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs)) << "the view follows it";
        else
            QTest::qWait(200);
        EXPECT_TRUE(offered.isEmpty()) << offered.value(0).toString().toStdString();
        EXPECT_TRUE(catcher.urls().isEmpty());
    }
    EXPECT_TRUE(view->page()->mainFrame()->toHtml().contains("second page"));
}

// A view destroyed while its page is still loading (a picture of it) signals nothing more: the
// loads that its page's end breaks off reach neither the half-destroyed view nor its listeners.
TEST(WebViewEnd, AViewDestroyedWhileLoadingSignalsNothingMore) {
    testing_support::LoopbackHttp http;
    testing_support::HeldPicture picture;
    picture.serve(http.server(), "/picture");
    http.server().Get("/loading", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><img src='/picture'></body></html>", "text/html");
    });
    ASSERT_TRUE(http.start());
    QWidget window;
    auto* view = new QSkinWebView(&window);
    bool ending = false;
    QStringList late;
    QObject::connect(view, &QSkinWebView::sig_loadFinished, [&](const QString& url) {
        if (ending)
            late << url;
    });
    view->setUrl(QString::fromStdString(http.url("/loading")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture.held() == 1; }, testing_support::kHangDeadlineMs));
    ending = true;
    delete view;
    EXPECT_TRUE(late.isEmpty()) << "signalled while destroyed: " << late.join(' ').toStdString();
}

TEST_F(WebViewTest, SettingsBelongToTheViewAndPluginsStayOff) {
    const bool globalScript = QWebSettings::globalSettings()->testAttribute(QWebSettings::JavascriptEnabled);
    const bool globalPlugins = QWebSettings::globalSettings()->testAttribute(QWebSettings::PluginsEnabled);
    QSkinWebView other(nullptr);
    QWebSettings* s = other.page()->settings();
    EXPECT_TRUE(s->testAttribute(QWebSettings::JavascriptEnabled));
    EXPECT_FALSE(s->testAttribute(QWebSettings::PluginsEnabled));
    EXPECT_FALSE(s->testAttribute(QWebSettings::DeveloperExtrasEnabled));
    EXPECT_EQ(QWebSettings::globalSettings()->testAttribute(QWebSettings::JavascriptEnabled), globalScript);
    EXPECT_EQ(QWebSettings::globalSettings()->testAttribute(QWebSettings::PluginsEnabled), globalPlugins);
    EXPECT_EQ(other.page()->parent(), &other);

    QSkinWebView::setDeveloperExtrasEnabled(true);
    QSkinWebView inspected(nullptr);
    QSkinWebView::setDeveloperExtrasEnabled(false);
    EXPECT_TRUE(inspected.page()->settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
}

TEST_F(WebViewTest, ScrollBarsFollowShowScroll) {
    QWebFrame* frame = view->page()->mainFrame();
    view->showScroll(false);
    EXPECT_EQ(frame->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(frame->scrollBarPolicy(Qt::Horizontal), Qt::ScrollBarAlwaysOff);
    view->showScroll(true); // shown even when the page fits
    EXPECT_EQ(frame->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(frame->scrollBarPolicy(Qt::Horizontal), Qt::ScrollBarAlwaysOn);
}

// Forgetting the cookies before any page made the pages' manager makes none: the client's exit
// forgets them too, and a manager's first start waits for Qt's network configuration.
TEST(SkinNetworkAccess, ForgettingCookiesBeforeAnyPageMakesNoManager) {
    const auto managers = [] {
        return QCoreApplication::instance()->findChildren<QSkinNetworkAccess*>().size();
    };
    const int before = managers();
    QSkinNetworkAccess::forgetCookies();
    EXPECT_EQ(managers(), before);
}

} // namespace
