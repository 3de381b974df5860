// The forum windows: the pages they load and their link routing.
#include "ForumTestFixture.h"

#include "core/AccountWindows.h"
#include "forum/ForumWebDialogs.h"

#include "core/BrowserFailedDialog.h"
#include "core/QSkinMessageBox.h"
#include "forum/PluginDialog.h"
#include "forum/PluginManage.h"
#include "testing/ClientLog.h"
#include "testing/QtTestSupport.h"

#include "drossel/InfoManage.h"
#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWebFrame>

#include <functional>

namespace {

class ForumWebDialogsTest : public ForumTest {
protected:
    // Expected addresses are built by the session itself, so they carry whatever base and
    // credentials it holds instead of strings spelled out here.
    QString page(const QString& action) const { return SessionInfo::instance()->getPluginUrl(action); }
};

TEST_F(ForumWebDialogsTest, EachWindowLoadsItsPageWithTheCredentials) {
    auto* doing = new DoingViewDialog;
    // load(1) picks doing 1, which shows up as doid=1 in the expected address.
    doing->load(1);
    auto* write = new WriteDoingDialog;
    auto* thread = new WriteThreadDialog;
    auto* pm = new PmChatDialog;
    pm->setUid(2);
    auto* prompt = new PromptPmDialog;
    prompt->setMode(1);
    auto* online = new OnlineViewDialog;
    auto* mini = new MiniPageDialog;
    // The address is checked right after construction, so it must be set synchronously; that the
    // page actually arrives is checked further down with pump.
    EXPECT_EQ(doing->webView()->url().toString(), page("plugin&action=page&plid=doing_list&type=tab&doid=1"));
    EXPECT_EQ(write->webView()->url().toString(), page("add_doing_view&doid=0&upid=0&grade=0"));
    EXPECT_EQ(thread->webView()->url().toString(), page("add_thread_view"));
    EXPECT_EQ(pm->webView()->url().toString(), page("add_pm&type=show&uidto=2"));
    EXPECT_EQ(prompt->webView()->url().toString(), page("pm_view"));
    EXPECT_EQ(online->webView()->url().toString(), page("online_manage&pageIndex=1&order=1"));
    EXPECT_EQ(mini->webView()->url().toString(), page("mini"));
    EXPECT_EQ(write->windowTitle(), "发表心情");
    EXPECT_EQ(prompt->windowTitle(), "查看消息");
    EXPECT_EQ(pm->windowTitle(), "短消息"); // uid 2 is not in the buddy table

    // Adding member 2 and calling setUid again shows the title is looked up at each setUid.
    // Removing the buddy afterwards leaves the table as the other tests expect it.
    BuddyInfoManage::inst()->addBuddy(2, u"李四", 10, u"会员", u"", 0, u"", u"", u"");
    pm->setUid(2);
    EXPECT_EQ(pm->windowTitle(), "李四");
    BuddyInfoManage::inst()->delBuddy(2);

    // The pages are served, signed in.
    ASSERT_TRUE(
        pump([&] { return doing->webView()->page()->mainFrame()->toPlainText().contains("今天心情不错"); }));
    // pump gives up after the hang deadline, so a page that never arrives fails the assertion
    // instead of blocking the run.
    ASSERT_TRUE(pump([&] { return thread->webView()->page()->mainFrame()->toHtml().contains("灌水乐园"); }));
}

// Each window of the family shows a page opened with the account's login: at its log-out each
// closes, so that nothing in it is sent as the next account.
TEST_F(ForumWebDialogsTest, EachWindowClosesWithTheAccount) {
    // A QPointer turns null once its widget is destroyed, which is how the check below tells a
    // closed window from one that stayed.
    const QList<QPointer<QWidget>> opened{new DoingViewDialog, new WriteDoingDialog, new WriteThreadDialog,
                                          new PmChatDialog,    new PromptPmDialog,   new OnlineViewDialog,
                                          new MiniPageDialog};
    for (QWidget* window : opened)
        window->show();
    AccountWindows::closeAll();
    // No event loop runs in the test, so deferred deletions must be flushed here; without this
    // every pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The streamed message is built only on failure, that is only when the pointer is still alive,
    // so dereferencing it there is valid.
    for (const QPointer<QWidget>& window : opened)
        EXPECT_TRUE(window.isNull()) << window->metaObject()->className();
}

TEST_F(ForumWebDialogsTest, DoingRepliesOpenTheDoingForm) {
    auto* doing = new DoingViewDialog;
    struct Case {
        const char* link;
        bool cancel;
        int doid, upid, grade;
    };
    // A replySub link carrying grade=3 is expected to give a form of grade 0. A member's space
    // link is not cancelled and opens no form.
    const Case cases[] = {
        {"/home.php?mod=spacecp&ac=doing&other=replyMain&doid=5&upid=0&grade=2", true, 5, 0, 2},
        {"/home.php?mod=spacecp&ac=doing&other=replySub&doid=5&upid=7&grade=3", true, 5, 7, 0},
        {"/home.php?mod=space&uid=2", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Forms opened by earlier rows stay open, so the count is taken first and only this link's
        // addition is checked.
        const int before = windows<WriteDoingDialog>().size();
        bool cancel = false;
        // cancel is passed by reference; a handler sets it to keep the view from following the
        // link itself.
        emit doing->webView()->sig_openLink(QUrl(site() + c.link), cancel);
        EXPECT_EQ(cancel, c.cancel) << c.link;
        const QList<WriteDoingDialog*> forms = windows<WriteDoingDialog>();
        if (!c.cancel) {
            EXPECT_EQ(forms.size(), before) << c.link;
            continue;
        }
        ASSERT_EQ(forms.size(), before + 1) << c.link;
        WriteDoingDialog* form = nullptr;
        // The new form is found by upid, which differs between the two cancelling rows (0 and 7).
        for (WriteDoingDialog* f : forms)
            if (f->upid() == c.upid)
                form = f;
        ASSERT_TRUE(form) << c.link;
        EXPECT_EQ(form->doid(), c.doid);
        EXPECT_EQ(form->grade(), c.grade) << c.link;
        EXPECT_EQ(form->windowTitle(), "回复心情");
        // The trailing & requires more parameters after grade, so grade=2 cannot match an address
        // that reads grade=20.
        EXPECT_TRUE(form->webView()->url().toString().contains(
            QString("add_doing_view&doid=%1&upid=%2&grade=%3&").arg(c.doid).arg(c.upid).arg(c.grade)));
    }
    auto* plain = new WriteDoingDialog;
    // A form set with doid 0 keeps the posting title, even with upid 3 and grade 1.
    plain->setDoing(0, 3, 1);
    EXPECT_EQ(plain->windowTitle(), "发表心情");
}

TEST_F(ForumWebDialogsTest, ReminderListRoutesItsLinks) {
    auto* prompt = new PromptPmDialog;
    prompt->setMode(0);
    struct Case {
        QString url;
        bool cancel;
        int doingWindows;
        int pmWindows;
    };
    // Window counts are running totals, since windows from earlier rows stay open. The window's
    // own page passes, a doing link opens a doing window, and touid=0 is cancelled without a chat
    // window.
    const Case cases[] = {
        {page("pm_view"), false, 0, 0},
        {site() + "/home.php?mod=space&do=doing&doid=1", true, 1, 0},
        {site() + "/home.php?mod=space&do=pm&touid=0", true, 1, 0}, // swallowed
        {site() + "/home.php?mod=space&do=pm&touid=2", true, 1, 1},
        {site() + "/home.php?mod=space&uid=2", true, 1, 1}, // forwarded
        {"http://elsewhere.example/page", true, 1, 1},      // opened unchanged
        {"javascript:void(0)", true, 1, 1},                 // opened nowhere
    };
    for (const Case& c : cases) {
        bool cancel = false;
        emit prompt->webView()->sig_loadLink(QUrl(c.url), cancel);
        EXPECT_EQ(cancel, c.cancel) << c.url.toStdString();
        EXPECT_EQ(windows<DoingViewDialog>().size(), c.doingWindows) << c.url.toStdString();
        EXPECT_EQ(windows<PmChatDialog>().size(), c.pmWindows) << c.url.toStdString();
    }
    // The only chat window came from the touid=2 row.
    EXPECT_EQ(windows<PmChatDialog>()[0]->uid(), 2);
    // New-window links always leave for the browser.
    bool cancel = false;
    emit prompt->webView()->sig_openLink(QUrl("https://other.example/x"), cancel);
    EXPECT_TRUE(cancel);
    // Three openings are expected: the forwarded member space, the foreign page and the new-window
    // link; javascript produced none.
    const QStringList got = openedAddresses(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.filter("url_farword").size(), 1);
    EXPECT_TRUE(got.contains("http://elsewhere.example/page"));
    EXPECT_TRUE(got.contains("https://other.example/x"));
    // setMode(0) gives prompt_view, where mode 1 gave pm_view in the first test.
    EXPECT_EQ(prompt->webView()->url().toString(), page("prompt_view")); // the window kept its page
}

TEST_F(ForumWebDialogsTest, ThePlainWebWindowsViewFollowsItsSize) {
    auto* dlg = new QSkinWebViewDialog;
    dlg->show();
    // The view is inset 1 pixel at the sides and bottom and 34 at the top: 400 - 2 = 398 and 300 -
    // 34 - 2 = 264.
    EXPECT_EQ(dlg->size(), QSize(400, 300));
    EXPECT_EQ(dlg->webView()->geometry(), QRect(1, 34, 398, 264));
    dlg->resize(500, 420);
    // The view follows the resize: 500 - 2 = 498 and 420 - 36 = 384.
    EXPECT_EQ(dlg->webView()->geometry(), QRect(1, 34, 498, 384));
    auto* thread = new WriteThreadDialog; // a subclass sized after construction
    thread->show();
    // 518 by 384 means the thread form ends up 520 by 420, and the view followed that later size.
    EXPECT_EQ(thread->webView()->geometry(), QRect(1, 34, 518, 384));
}

TEST_F(ForumWebDialogsTest, ThreadFormLeavesNewWindowLinksToTheView) {
    auto* thread = new WriteThreadDialog;
    bool cancel = false;
    // Unlike the prompt window, the thread form leaves a new-window link uncancelled for the view
    // to handle.
    emit thread->webView()->sig_openLink(QUrl(site() + "/forum.php?tid=1"), cancel);
    EXPECT_FALSE(cancel);
}

// Everything a forum window shows as text, its page's included.
QStringList shownTexts(QWidget* window) {
    // Plain text, HTML and both titles are all gathered, so a credential in markup that is never
    // drawn is caught too.
    QStringList texts{window->windowTitle()};
    for (const QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    for (const QLineEdit* edit : window->findChildren<QLineEdit*>())
        texts << edit->text();
    for (QWebView* view : window->findChildren<QWebView*>()) {
        QWebFrame* frame = view->page()->mainFrame();
        texts << frame->toPlainText() << frame->toHtml() << frame->title() << view->title();
    }
    return texts;
}

// The forum does not answer: every forum window, the plug-in window among them, shows the
// client's error page with the address that failed, and not one of the credentials that
// address carries reaches the screen (the page, the window, a notice when a link of the window
// finds no browser), the log file or the client's messages.
TEST_F(ForumWebDialogsTest, AForumThatIsDownShowsNoCredentialOnScreenOrInALog) {
    ClientLog log;
    ASSERT_TRUE(log.ready());
    SessionInfo* s = SessionInfo::instance();
    // A nonzero question makes the security answer part of the credentials, adding one more secret
    // to search for.
    s->setQuestion(2, QStringLiteral("黑猫警长")); // the security answer travels too
    // With the port refusing connections, every page load fails; the port is kept for the expected
    // error text.
    const int port = stopForum();

    const std::function<QWidget*()> openers[] = {
        [] {
            auto* d = new DoingViewDialog;
            d->load(1);
            return d;
        },
        [] { return new WriteDoingDialog; },
        [] { return new WriteThreadDialog; },
        [] {
            auto* d = new PmChatDialog;
            d->setUid(2);
            return d;
        },
        [] {
            auto* d = new PromptPmDialog;
            d->setMode(0);
            return d;
        },
        [] { return new OnlineViewDialog; },
        [] { return new MiniPageDialog; },
        [] { // a plug-in's page, through the login forwarding
            PluginManage manage;
            PluginInfo page;
            page.itemId = 1;
            page.TeamId = "1";
            page.Id = "vote";
            page.Name = QStringLiteral("投票");
            page.DlgWidth = 420;
            page.DlgHeight = 320;
            // The manage object is local, but the dialog it opens stays top-level, where
            // windows<PluginDialog>() finds it.
            manage.addPlugin(page);
            manage.openPlugin(1, false);
            const QList<PluginDialog*> opened = windows<PluginDialog>();
            // Returns null if no plug-in window appeared, which the assertion below reports.
            return opened.isEmpty() ? nullptr : opened.first();
        },
    };
    QList<QWidget*> shown;
    for (const auto& open : openers) {
        QWidget* window = open();
        ASSERT_TRUE(window);
        window->show();
        shown << window;
    }
    for (QWidget* window : shown) {
        SCOPED_TRACE(window->metaObject()->className());
        auto* view = window->findChild<QSkinWebView*>();
        ASSERT_TRUE(view);
        // Each window is waited on separately until its view shows the load error.
        ASSERT_TRUE(pump([&] { return view->showsLoadError(); }));
        const QString page = view->page()->mainFrame()->toPlainText();
        EXPECT_TRUE(page.contains(QStringLiteral("无法打开页面"))) << page.toStdString();
        // The error page names the failing host, port and path, while the secret checks below show
        // that the query's credentials are not displayed.
        EXPECT_TRUE(page.contains(QString("127.0.0.1:%1/plugin.php").arg(port))) << page.toStdString();
    }

    // A link of a window that leaves for the browser, where no browser opens: the notice holds
    // the link, not the forwarding address.
    testing_support::TempDir noBrowser;
    // A browser launcher that always fails; its folder goes first on PATH so it is found before
    // the fixture's recording one.
    testing_support::writeFile(noBrowser.file("xdg-open"), "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(QString::fromStdString(noBrowser.file("xdg-open")),
                          QFile::ReadOwner | QFile::ExeOwner);
    QtScopedEnv path("PATH", noBrowser.path() + ":" + qgetenv("PATH").toStdString());
    QtScopedEnv cache("XDG_CACHE_HOME", noBrowser.file("cache"));
    bool cancel = false;
    // The forum's own member space would take the forwarding route, so the browser would have
    // received the credential-carrying address.
    const QUrl link(SessionInfo::instance()->getSiteUrl() + "/home.php?mod=space&uid=2");
    emit windows<PromptPmDialog>().first()->webView()->sig_openLink(link, cancel);
    ASSERT_TRUE(pump([&] { return !windows<BrowserFailedDialog>().isEmpty(); }));
    EXPECT_EQ(windows<BrowserFailedDialog>().first()->addressEdit()->text(), link.toString());
    // The failure notice is added to the searched windows so its text is checked as well.
    shown << windows<BrowserFailedDialog>().first();

    QStringList texts;
    for (QWidget* window : shown)
        texts << shownTexts(window);
    EXPECT_TRUE(windows<QSkinMessageBox>().isEmpty());
    // The session's URL-encoded password, username and answer, the answer in clear, and the
    // parameter names themselves.
    const QStringList secrets{
        s->passwordUrlForm(), s->usernameUrlForm(), s->answerUrlForm(), QStringLiteral("黑猫警长"),
        "password",           "username",           "answer="};
    log.expectNone(secrets);
    for (const QString& secret : secrets) {
        SCOPED_TRACE(secret.toStdString());
        // An empty secret would prove nothing about what is shown, so each one must hold text.
        ASSERT_FALSE(secret.isEmpty());
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
}

} // namespace
