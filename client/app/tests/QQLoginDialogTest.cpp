/*
 * Tests QQLoginDialog by handing it navigation events through its view-notification message and
 * counting sig_qqlogin_success. A kind-0 navigation to the site's host and port whose query asks
 * for the login callback signals. So does the first navigation after it. Other kinds never signal,
 * and neither do other hosts or ports. A new window after loadLoginPage starts with no callback
 * seen. The last test runs the real forum page through LoginFixture and checks that its session
 * cookie reaches the shared store.
 */
#include "testing/LoginFixture.h"

#include "win32/Internet.h"

#include "app/QQLoginDialog.h"
#include "holbrin/WebViewEvent.h"

#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

namespace {

// Hands the window one navigation event, as the view does.
void navigationEvent(QQLoginDialog& dialog, int kind, const QString& url) {
    WebViewEvent event;
    event.kind = kind;
    event.url = url.toStdU16String();
    std::int32_t cancel = 0;
    // Only these two kinds get a cancel flag to write; for the others the check below holds
    // trivially.
    if (kind == eWebViewBeforeNavigate || kind == eWebViewNewWindow2)
        event.cancel = &cancel;
    // The event lives on this stack frame, so its address in the WPARAM is only valid for the
    // duration of this call.
    EXPECT_EQ(dialog.handleMessage(QQLoginDialog::ViewNotifyMessage, reinterpret_cast<WPARAM>(&event), 0), 0);
    EXPECT_EQ(cancel, 0) << "every navigation goes on";
}

TEST(QQLoginDialog, SignalsTheCallbackAndTheNavigationAfterIt) {
    // Callbacks count only when they match this host and port, which is why the "another port"
    // case (10 instead of 9) never signals.
    SessionInfo::instance()->setSiteUrl("http://127.0.0.1:9");
    // The callback markers (receive=yes, mod=login, op=callback) sit among other query parameters,
    // so the match cannot depend on their position.
    const QString callback = "http://127.0.0.1:9/connect.php?x=1&receive=yes&mod=login&op=callback&qq=1";
    const QString next = "http://127.0.0.1:9/plugin.php?id=quol:qq_done";
    struct Step {
        int kind;
        QString url;
        // Cumulative: the spy's total after this step, not the signals of this step alone.
        int emitted; // signals so far
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"other kinds never count", {{2, callback, 0}, {3, callback, 0}, {4, callback, 0}, {5, next, 0}}},
        {"callback then next",
         {{0, next, 0}, {0, callback, 1}, {2, callback, 1}, {0, next, 2}, {0, next, 2}}},
        {"two callbacks in a row", {{0, callback, 1}, {0, callback, 2}, {0, next, 3}}},
        {"another host", {{0, "http://evil.example/?receive=yes&mod=login&op=callback", 0}, {0, next, 0}}},
        {"another port", {{0, "http://127.0.0.1:10/?receive=yes&mod=login&op=callback", 0}}},
    };
    for (const auto& c : cases) {
        // A fresh window per case keeps one case's state out of the next.
        auto* dialog = new QQLoginDialog;
        dialog->loadLoginPage(); // clears what an earlier window saw
        dialog->show();
        QSignalSpy spy(dialog, &QQLoginDialog::sig_qqlogin_success);
        for (const Step& s : c.steps) {
            navigationEvent(*dialog, s.kind, s.url);
            EXPECT_EQ(spy.count(), s.emitted) << c.what << ": " << s.url.toStdString();
        }
        // A window that signalled has hidden itself.
        if (spy.count() > 0) {
            EXPECT_FALSE(dialog->isVisible()) << c.what;
        }
        delete dialog;
    }
}

// If the first window's state carried over, the second window's navigation would be taken as the
// one after a callback and would signal.
TEST(QQLoginDialog, EachAttemptStartsWithNoCallbackSeen) {
    SessionInfo::instance()->setSiteUrl("http://127.0.0.1:9");
    {
        QQLoginDialog first;
        first.loadLoginPage();
        navigationEvent(first, 0, "http://127.0.0.1:9/c?receive=yes&mod=login&op=callback");
    } // closed between the two signals
    QQLoginDialog second;
    second.loadLoginPage();
    QSignalSpy spy(&second, &QQLoginDialog::sig_qqlogin_success);
    navigationEvent(second, 0, "http://127.0.0.1:9/plugin.php?id=quol:qq_login");
    EXPECT_EQ(spy.count(), 0);
}

TEST(QQLoginDialog, ViewCoversTheWindowBelowTheCaption) {
    QQLoginDialog dialog;
    // The view geometry checked below is this 700x480 window minus a 30-pixel strip at the top:
    // 480 - 30 = 450.
    EXPECT_EQ(dialog.size(), QSize(700, 480));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QQ登陆"));
    // windowHandler maps the view's native handle back to its Qt widget.
    auto* view = dynamic_cast<QWidget*>(platform::windowHandler(dialog.view()->getHwnd()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 30, 700, 450));
}

using QQLoginPageTest = LoginFixture;

// The whole page road against the forum: the page, the callback, the page after it.
TEST_F(QQLoginPageTest, ForumPageEndsInTwoSignalsAndASession) {
    // Starts the forum served by the fixture; the dialog loads its login page from there.
    startForum();
    auto* dialog = new QQLoginDialog;
    QSignalSpy spy(dialog, &QQLoginDialog::sig_qqlogin_success);
    dialog->loadLoginPage();
    dialog->show();
    auto* view = dynamic_cast<QWebView*>(platform::windowHandler(dialog->view()->getHwnd()));
    ASSERT_NE(view, nullptr);
    // The page is ready once its #qqnum field exists.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !view->page()->mainFrame()->findFirstElement("#qqnum").isNull(); },
                        testing_support::kHangDeadlineMs));
    EXPECT_EQ(spy.count(), 0);
    // Fills the number field and submits the form, as a user would.
    view->page()->mainFrame()->evaluateJavaScript(
        "document.getElementById('qqnum').value='10001'; document.getElementById('qq').submit();");
    // Two signals: one for the callback navigation and one for the navigation that follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, testing_support::kHangDeadlineMs));
    EXPECT_FALSE(dialog->isVisible());
    bool session = false;
    // Any cookie line carrying the forum's QQ session cookie name is enough.
    for (const std::string& line : platform::cookieLines())
        session = session || line.find(forum::QQSessionCookie) != std::string::npos;
    EXPECT_TRUE(session) << "the page's session is in the one cookie store";
    delete dialog;
}

} // namespace
