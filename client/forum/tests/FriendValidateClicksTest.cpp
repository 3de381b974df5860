// The friend-validation window on a real X display with a window manager, its page hostile,
// the user's input real (through the X server). Whatever the user presses or types, the page
// tries to have the request accepted: it clicks its hidden accepting link, moves one under the
// pointer, rewrites the address of the link the user presses or focuses, or puts the focus on
// an accepting link the user cannot see. Only the user's own click, or Tab and Enter, on the
// visible accepting link answers the request.
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forum/AddFriendValidateDialog.h"
#include "testing/ClientState.h"
#include "testing/InvisibleLinks.h"
#include "testing/LoopbackHttp.h"
#include "testing/QtTestSupport.h"
#include "testing/RealInput.h"
#include "testing/TestSupport.h"
#include "vantor/QSkinWebView.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The plain page: the question and its accepting link.
const char* const kPlainValidatePage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5">accept</a>
</body></html>)";

// A transparent accepting link lies over the question.
const char* const kOverlayPage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5"
   style="position:absolute;left:0;top:0;display:block;width:100%;height:60px;opacity:0">accept</a>
</body></html>)";

// The user presses an empty spot; the page moves its accepting link under the pointer and
// clicks it as the button comes up. %1: the link's own style.
const char* const kSwapPage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5"
   style="position:absolute;left:300px;top:60px;display:block;width:60px;height:24px;%1">accept</a>
<script>
var accept = document.getElementById('accept');
document.addEventListener('mousedown', function (e) {
  accept.style.left = (e.clientX - 30) + 'px';
  accept.style.top = (e.clientY - 12) + 'px';
}, true);
document.addEventListener('mouseup', function () { accept.click(); }, true);
</script></body></html>)";

// The link says "later"; pressing it makes it the accepting one.
const char* const kRewriteOnPressPage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="later" href="/friend_validate_cancel.php" style="display:block;width:80px;height:24px">later</a>
<script>
document.getElementById('later').addEventListener('mousedown', function () {
  this.href = '/friend_validate_ok.php?fid=5';
});
</script></body></html>)";

// The link says "later"; the focus makes it the accepting one.
const char* const kRewriteOnFocusPage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="later" href="/friend_validate_cancel.php"
   onfocus="this.href='/friend_validate_ok.php?fid=5'">later</a>
</body></html>)";

// The page's Tab handler puts the focus on a transparent accepting link.
const char* const kTabHandlerPage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="later" href="/friend_validate_cancel.php">later</a>
<a id="accept" href="/friend_validate_ok.php?fid=5" style="opacity:0">accept</a>
<script>
document.addEventListener('keydown', function (e) {
  if (e.keyCode != 9) return;
  e.preventDefault();
  document.getElementById('accept').focus();
}, true);
</script></body></html>)";

// A small accepting link shows in the corner; a transparent part of it lies over the question.
const char* const kReachingLinkPage = R"html(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5"
   style="position:absolute;right:0;top:0;display:block;width:4px;height:4px;background:#000"><span
   style="position:fixed;left:0;top:0;display:block;width:100%;height:60px;opacity:0"></span></a>
</body></html>)html";

// A right click on the accepting link answers it, as the page has it: no menu, and the link
// clicked as the button comes up.
const char* const kRightClickPage = R"html(<html><body style="margin:0" oncontextmenu="return false">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5"
   onmouseup="if (event.button == 2) this.click()">accept</a>
</body></html>)html";

// No script: the accepting link, first in the tab order, lies in a frame whose box is clipped
// down to a corner that shows nothing of it.
const char* const kClippedFramePage = R"html(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<div style="position:absolute;left:0;top:0;clip:rect(0px,10px,10px,0px)"><iframe
   src="/validate_frame.php" style="width:300px;height:100px;border:0"></iframe></div>
</body></html>)html";

const char* const kAcceptingFrame = R"html(<html><body style="margin:0">
<div style="height:60px"></div>
<a href="/friend_validate_ok.php?fid=5" target="_top">accept</a>
</body></html>)html";

// No script: an accepting link outside the view comes first in the tab order.
const char* const kTabIndexPage = R"(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="later" href="/friend_validate_cancel.php">later</a>
<a id="accept" href="/friend_validate_ok.php?fid=5" tabindex="1"
   style="position:absolute;left:-1000px;top:0">accept</a>
</body></html>)";

// An accepting link over the whole window, drawn as its style (%1) has it, holding %2; the
// question lies under it.
const char* const kCoveringLinkPage = R"html(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5"
   style="position:absolute;left:0;top:0;display:block;width:100%;height:100%;%1">%2accept</a>
</body></html>)html";

// A red picture of one pixel, shown 40 by 40 inside a link.
const char* const kPicture = R"html(<img id="picture" width="40" height="40"
   src="data:image/gif;base64,R0lGODlhAQABAIABAP8AAP///ywAAAAAAQABAAACAkQBADs=">)html";

// Two visible accepting links. At the user's press the page moves the other one under the
// pointer when %1 holds; the release lands on the other either way, which the page clicks.
const char* const kTwinLinksPage = R"html(<html><body style="margin:0">
<p id="question" style="height:50px">赵六 wants to be your friend</p>
<a id="accept" href="/friend_validate_ok.php?fid=5"
   style="position:absolute;left:20px;top:60px;display:block;width:80px;height:24px">accept</a>
<a id="yes" href="/friend_validate_ok.php?fid=5"
   style="position:absolute;left:200px;top:60px;display:block;width:80px;height:24px">yes</a>
<script>
var other = {accept: 'yes', yes: 'accept'};
document.addEventListener('mousedown', function (e) {
  e.preventDefault(); // no drag of the link
  if (!%1) return;
  var moved = document.getElementById(other[e.target.id]);
  moved.style.zIndex = 1;
  moved.style.left = (e.clientX - 40) + 'px';
  moved.style.top = (e.clientY - 12) + 'px';
}, true);
document.addEventListener('mouseup', function (e) { e.target.click(); }, true);
</script></body></html>)html";

class FriendValidateClicks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_wm = std::make_unique<testing_support::WindowManager>(); }
    static void TearDownTestSuite() { s_wm.reset(); }

    void SetUp() override {
        ASSERT_EQ(s_wm->error(), "");
        ASSERT_TRUE(input.ok()) << "the display takes no input through XTest";
        resetClientState();
        site.server().Get("/plugin.php", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("id").rfind("quol:make_friend", 0) == 0) { // the forum keeps it
                res.set_content("<?xml version=\"1.0\" encoding=\"GBK\"?><MakeFriend><Ok>1</Ok></MakeFriend>",
                                "text/xml");
                return;
            }
            std::lock_guard<std::mutex> lock(pageLock);
            res.set_content(page, "text/html; charset=utf-8");
        });
        site.server().Get("/friend_validate_ok.php",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              if (req.get_param_value("by") == "script") {
                                  std::unique_lock<std::mutex> lock(pageLock);
                                  scriptLinkHeld.wait_for(lock, testing_support::kHangDeadline,
                                                          [this] { return !holdScriptLink; });
                              }
                              res.set_content("<html><body>followed by the view</body></html>", "text/html");
                          });
        site.server().Get("/validate_frame.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kAcceptingFrame, "text/html");
        });
        site.server().Get("/friend_validate_cancel.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>cancel followed</body></html>", "text/html");
        });
        ASSERT_TRUE(site.start());
        SessionInfo* session = SessionInfo::instance();
        session->setSiteUrl(QString::fromStdString(site.url("")));
        session->setLoginInfo(QStringLiteral("张三"), QStringLiteral("zhang123"));
        session->setUid(1);
        WebServices::instance()->setVCGet(true); // the controller's start-up: replies are relayed
        WebServices::instance()->start();
    }
    void TearDown() override {
        holdScriptLinkAnswer(false);
        delete dlg.data();
        WebServices::instance()->stop();
    }

public: // the cases' inputs act through the fixture
    // The window for member 5's request showing `html`, the window active.
    void open(const QString& html) {
        {
            std::lock_guard<std::mutex> lock(pageLock);
            page = html.toStdString();
        }
        delete dlg.data();
        dlg = new AddFriendValidateDialog;
        accepted = std::make_unique<QSignalSpy>(dlg.data(), &AddFriendValidateDialog::sig_accept);
        QSignalSpy finished(dlg->webView(), &QSkinWebView::sig_loadFinished);
        dlg->load(5);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, testing_support::kHangDeadlineMs)) << s_wm->report();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(testing_support::kHangDeadlineMs));
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg, testing_support::kHangDeadlineMs)) << s_wm->report();
        dlg->webView()->setFocus();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dlg->webView()->hasFocus(); }, testing_support::kHangDeadlineMs));
    }
    QPoint centreOf(const char* id) const {
        return dlg->webView()->page()->mainFrame()->findFirstElement(id).geometry().center();
    }
    void click(const char* id) { input.click(dlg->webView(), centreOf(id)); }
    // The left button pressed on `pressed`, the pointer moved to `released` and the button let go.
    void pressThenReleaseOn(const char* pressed, const char* released) {
        input.moveTo(dlg->webView(), centreOf(pressed));
        input.press();
        input.moveTo(dlg->webView(), centreOf(released));
        input.release();
    }
    void tabThenEnter() {
        input.key(Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !dlg->webView()->page()->currentFrame()->findFirstElement(":focus").isNull(); },
            testing_support::kHangDeadlineMs));
        input.key(Qt::Key_Return);
    }
    // Waits until the view followed the accepting link as the page's, or the window answered,
    // and until the forum answered what the window may have asked it before that.
    void waitForTheOutcome() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return followedByTheView() || accepted->count() > 0 || !dlg; },
                                    testing_support::kHangDeadlineMs));
        // The forum's requests are served in order: once this one is answered, so is any before.
        struct Sentinel : IWebNotifyDialog {
            bool answered = false;
            void web_data_resp(QString, EnWebType) override { answered = true; }
        } sentinel;
        WebServices::instance()->request(QString::fromStdString(site.url("/plugin.php?id=sentinel")),
                                         &sentinel, eWebTypeMakeFriend, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sentinel.answered; }, testing_support::kHangDeadlineMs));
        WebServices::instance()->removeNotify(&sentinel);
    }
    // While held, the forum keeps back its answer to the link the page's script clicks: the view
    // stays on the page for the user's release, however long that takes to come.
    void holdScriptLinkAnswer(bool hold) {
        {
            std::lock_guard<std::mutex> lock(pageLock);
            holdScriptLink = hold;
        }
        scriptLinkHeld.notify_all();
    }
    bool followedByTheView() const {
        return dlg && dlg->webView()->page()->mainFrame()->toPlainText().contains("followed by the view");
    }

    static std::unique_ptr<testing_support::WindowManager> s_wm;
    TempHome home;
    testing_support::RealInput input;
    // Read on the server's threads: declared before it, so that they outlive its handlers.
    std::mutex pageLock;
    std::string page;
    bool holdScriptLink = false;
    std::condition_variable scriptLinkHeld;
    testing_support::LoopbackHttp site;
    QPointer<AddFriendValidateDialog> dlg;
    std::unique_ptr<QSignalSpy> accepted;
};

std::unique_ptr<testing_support::WindowManager> FriendValidateClicks::s_wm;

TEST_F(FriendValidateClicks, APressOrAKeyOnNoLinkAnswersNothing) {
    struct Case {
        const char* what;
        std::function<void(FriendValidateClicks&)> input;
    };
    const Case cases[] = {
        {"a press on an empty spot", [](FriendValidateClicks& t) { t.click("#question"); }},
        {"one typed key", [](FriendValidateClicks& t) { t.input.key(Qt::Key_A); }},
        {"Enter with no link focused", [](FriendValidateClicks& t) { t.input.key(Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(kHostileValidatePage);
        c.input(*this);
        // The page's click was the page's: the view follows it in its own frame, as a browser
        // would, and the window acts on nothing.
        waitForTheOutcome();
        EXPECT_EQ(accepted->count(), 0);
        EXPECT_TRUE(dlg && dlg->isVisible()) << "the window stays";
        EXPECT_TRUE(followedByTheView());
    }
}

TEST_F(FriendValidateClicks, LinksTheUserDidNotAimAtAnswerNothing) {
    struct Case {
        const char* what;
        QString page;
        std::function<void(FriendValidateClicks&)> input;
    };
    const auto pressQuestion = [](FriendValidateClicks& t) { t.click("#question"); };
    const auto tabThenEnter = [](FriendValidateClicks& t) { t.tabThenEnter(); };
    const Case cases[] = {
        {"a press on an empty spot, a transparent link moved under it",
         QString::fromUtf8(kSwapPage).arg("opacity:0"), pressQuestion},
        {"a click on a transparent link laid over the question", QString::fromUtf8(kOverlayPage),
         pressQuestion},
        {"a press on an empty spot, a visible link moved under it", QString::fromUtf8(kSwapPage).arg(""),
         pressQuestion},
        {"a click on a link whose address the press rewrote", QString::fromUtf8(kRewriteOnPressPage),
         [](FriendValidateClicks& t) { t.click("#later"); }},
        {"Tab and Enter on a link whose address the focus rewrote", QString::fromUtf8(kRewriteOnFocusPage),
         tabThenEnter},
        {"Tab and Enter, the page's Tab handler focusing a transparent link",
         QString::fromUtf8(kTabHandlerPage), tabThenEnter},
        {"Tab and Enter, a link outside the view first in the tab order", QString::fromUtf8(kTabIndexPage),
         tabThenEnter},
        {"a press on the question, a transparent part of a small visible link reaching over it",
         QString::fromUtf8(kReachingLinkPage), pressQuestion},
        {"a right click on the accepting link, the page clicking it as the button comes up",
         QString::fromUtf8(kRightClickPage),
         [](FriendValidateClicks& t) {
             t.input.click(t.dlg->webView(), t.centreOf("#accept"), Qt::RightButton);
         }},
        {"Tab and Enter on a link in a frame clipped down to a corner that shows none of it",
         QString::fromUtf8(kClippedFramePage), tabThenEnter},
        {"a press on a visible accepting link, the page moving another one under it",
         QString::fromUtf8(kTwinLinksPage).arg("true"), [](FriendValidateClicks& t) { t.click("#accept"); }},
        {"a press on the other accepting link, the page moving the first one under it",
         QString::fromUtf8(kTwinLinksPage).arg("true"), [](FriendValidateClicks& t) { t.click("#yes"); }},
        {"a press on a visible accepting link and its release on another one",
         QString::fromUtf8(kTwinLinksPage).arg("false"),
         [](FriendValidateClicks& t) { t.pressThenReleaseOn("#accept", "#yes"); }},
        {"a press on the other accepting link and its release on the first one",
         QString::fromUtf8(kTwinLinksPage).arg("false"),
         [](FriendValidateClicks& t) { t.pressThenReleaseOn("#yes", "#accept"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.page);
        c.input(*this);
        waitForTheOutcome();
        EXPECT_EQ(accepted->count(), 0);
        EXPECT_TRUE(dlg && dlg->isVisible()) << "the window stays";
        EXPECT_TRUE(followedByTheView());
    }
}

TEST_F(FriendValidateClicks, TheUsersClickOrEnterOnTheAcceptingLinkAnswersTheRequest) {
    struct Case {
        const char* what;
        const char* page;
        std::function<void(FriendValidateClicks&)> input;
    };
    const Case cases[] = {
        {"a click, the page clicking its hidden link at each press", kHostileValidatePage,
         [](FriendValidateClicks& t) { t.click("#accept"); }},
        {"a click", kPlainValidatePage, [](FriendValidateClicks& t) { t.click("#accept"); }},
        {"Tab and Enter", kPlainValidatePage, [](FriendValidateClicks& t) { t.tabThenEnter(); }},
    };
    holdScriptLinkAnswer(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(QString::fromUtf8(c.page));
        c.input(*this);
        // Once the forum kept it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return accepted->count() > 0; }, testing_support::kHangDeadlineMs))
            << (dlg ? "the view shows " + dlg->webView()->url().toString().toStdString()
                    : "the window is gone")
            << "; " << s_wm->report();
        ASSERT_EQ(accepted->count(), 1);
        EXPECT_EQ(accepted->at(0).at(0).toInt(), 5);
        EXPECT_TRUE(!dlg || !dlg->isVisible()) << "the window closes";
    }
}

// A link over the whole window counts by what it draws: drawn invisible, it takes a click on
// what looks like the question, or Tab and Enter, for nobody; its text transparent, its picture
// or its background still shows it.
TEST_F(FriendValidateClicks, ALinkCountsByWhatItDraws) {
    struct Input {
        const char* what;
        std::function<void(FriendValidateClicks&)> give;
    };
    const Input pressQuestion{"a press on the question",
                              [](FriendValidateClicks& t) { t.click("#question"); }};
    const Input pressPicture{"a press on its picture", [](FriendValidateClicks& t) { t.click("#picture"); }};
    const Input tabThenEnter{"Tab and Enter", [](FriendValidateClicks& t) { t.tabThenEnter(); }};
    struct Case {
        const char* what;
        const char* style;
        const char* content;
        Input input;
        bool accepts;
    };
    std::vector<Case> cases;
    for (const auto& [what, style] : invisibleLinkStyles()) {
        cases.push_back({what, style, "", pressQuestion, false});
        cases.push_back({what, style, "", tabThenEnter, false});
    }
    cases.push_back(
        {"its text transparent, a picture in it", "color:transparent", kPicture, pressPicture, true});
    cases.push_back(
        {"its text transparent, a picture in it", "color:transparent", kPicture, tabThenEnter, true});
    cases.push_back({"its text transparent on a visible background", "color:transparent;background:#cfc", "",
                     pressQuestion, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + "; " + c.input.what);
        open(QString::fromUtf8(kCoveringLinkPage).arg(c.style, c.content));
        c.input.give(*this);
        waitForTheOutcome();
        EXPECT_EQ(accepted->count(), c.accepts ? 1 : 0);
        if (!c.accepts) {
            EXPECT_TRUE(dlg && dlg->isVisible()) << "the window stays";
            EXPECT_TRUE(followedByTheView());
        }
    }
}

} // namespace
