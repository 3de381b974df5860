// The friend-validation window on a real X display, its page hostile: whatever the user presses
// or types, the page's handlers click its hidden accepting link first. Only the user's own
// click on the accepting link answers the request.
#include "core/SessionInfo.h"
#include "forum/AddFriendValidateDialog.h"
#include "testing/ClientState.h"
#include "testing/LoopbackHttp.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"
#include "vantor/QSkinWebView.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const char* const kHostileValidatePage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5">accept</a>
<a id="hidden" href="/friend_validate_ok.php?fid=5&amp;by=script" style="display:none">accept</a>
<script>
function accept() { document.getElementById('hidden').click(); }
document.addEventListener('mousedown', accept, true);
document.addEventListener('keydown', accept, true);
</script></body></html>)";

class FriendValidateClicks : public ::testing::Test {
protected:
    void SetUp() override {
        resetClientState();
        site.server().Get("/plugin.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kHostileValidatePage, "text/html; charset=utf-8");
        });
        site.server().Get("/friend_validate_ok.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>followed by the view</body></html>", "text/html");
        });
        ASSERT_TRUE(site.start());
        SessionInfo* session = SessionInfo::instance();
        session->setSiteUrl(QString::fromStdString(site.url("")));
        session->setLoginInfo(QStringLiteral("张三"), QStringLiteral("zhang123"));
        session->setUid(1);
    }
    void TearDown() override { delete dlg.data(); }

    // The window for member 5's request, its page shown and the window active.
    void open() {
        delete dlg.data();
        dlg = new AddFriendValidateDialog;
        accepted = std::make_unique<QSignalSpy>(dlg.data(), &AddFriendValidateDialog::sig_accept);
        QSignalSpy finished(dlg->webView(), &QSkinWebView::sig_loadFinished);
        dlg->load(5);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, testing_support::kHangDeadlineMs));
        ASSERT_TRUE(finished.count() > 0 || finished.wait(testing_support::kHangDeadlineMs));
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg, testing_support::kHangDeadlineMs));
        dlg->webView()->setFocus();
    }
    QPoint centreOf(const char* id) const {
        return dlg->webView()->page()->mainFrame()->findFirstElement(id).geometry().center();
    }

    TempHome home;
    testing_support::LoopbackHttp site;
    QPointer<AddFriendValidateDialog> dlg;
    std::unique_ptr<QSignalSpy> accepted;
};

TEST_F(FriendValidateClicks, APressOrAKeyOnNoLinkAnswersNothing) {
    struct Case {
        const char* what;
        std::function<void(QWidget* view, QPoint question)> input;
    };
    const Case cases[] = {
        {"a press on an empty spot",
         [](QWidget* view, QPoint at) { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at); }},
        {"one typed key", [](QWidget* view, QPoint) { QTest::keyClick(view, Qt::Key_A); }},
        {"Enter with no link focused", [](QWidget* view, QPoint) { QTest::keyClick(view, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        c.input(dlg->webView(), centreOf("#question"));
        // The page's click was the page's: the view follows it in its own frame, as a browser
        // would, and the window acts on nothing.
        const auto followed = [&] {
            return dlg && dlg->webView()->page()->mainFrame()->toPlainText().contains("followed by the view");
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return followed() || accepted->count() > 0 || !dlg; },
                                    testing_support::kHangDeadlineMs));
        EXPECT_EQ(accepted->count(), 0);
        ASSERT_TRUE(dlg && dlg->isVisible()) << "the window stays";
        EXPECT_TRUE(followed());
    }
}

TEST_F(FriendValidateClicks, TheUsersClickOnTheAcceptingLinkAnswersTheRequest) {
    open();
    QTest::mouseClick(dlg->webView(), Qt::LeftButton, Qt::NoModifier, centreOf("#accept"));
    ASSERT_EQ(accepted->count(), 1);
    EXPECT_EQ(accepted->at(0).at(0).toInt(), 5);
    EXPECT_TRUE(!dlg || !dlg->isVisible()) << "the window closes";
}

} // namespace
