// The forum windows: the pages they load and their link routing.
#include "ForumTestFixture.h"

#include "core/AccountWindows.h"
#include "forum/ForumWebDialogs.h"

#include "drossel/InfoManage.h"
#include "vantor/QSkinWebView.h"

#include <QPointer>
#include <QWebFrame>

namespace {

class ForumWebDialogsTest : public ForumTest {
protected:
    QString page(const QString& action) const { return SessionInfo::instance()->getPluginUrl(action); }
};

TEST_F(ForumWebDialogsTest, EachWindowLoadsItsPageWithTheCredentials) {
    auto* doing = new DoingViewDialog;
    doing->load(1);
    auto* write = new WriteDoingDialog;
    auto* thread = new WriteThreadDialog;
    auto* pm = new PmChatDialog;
    pm->setUid(2);
    auto* prompt = new PromptPmDialog;
    prompt->setMode(1);
    auto* online = new OnlineViewDialog;
    auto* mini = new MiniPageDialog;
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

    BuddyInfoManage::inst()->addBuddy(2, u"李四", 10, u"会员", u"", 0, u"", u"", u"");
    pm->setUid(2);
    EXPECT_EQ(pm->windowTitle(), "李四");
    BuddyInfoManage::inst()->delBuddy(2);

    // The pages are served, signed in.
    ASSERT_TRUE(
        pump([&] { return doing->webView()->page()->mainFrame()->toPlainText().contains("今天心情不错"); }));
    ASSERT_TRUE(pump([&] { return thread->webView()->page()->mainFrame()->toHtml().contains("灌水乐园"); }));
}

// Each window of the family shows a page opened with the account's login: at its log-out each
// closes, so that nothing in it is sent as the next account.
TEST_F(ForumWebDialogsTest, EachWindowClosesWithTheAccount) {
    const QList<QPointer<QWidget>> opened{new DoingViewDialog, new WriteDoingDialog, new WriteThreadDialog,
                                          new PmChatDialog,    new PromptPmDialog,   new OnlineViewDialog,
                                          new MiniPageDialog};
    for (QWidget* window : opened)
        window->show();
    AccountWindows::closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    const Case cases[] = {
        {"/home.php?mod=spacecp&ac=doing&other=replyMain&doid=5&upid=0&grade=2", true, 5, 0, 2},
        {"/home.php?mod=spacecp&ac=doing&other=replySub&doid=5&upid=7&grade=3", true, 5, 7, 0},
        {"/home.php?mod=space&uid=2", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const int before = windows<WriteDoingDialog>().size();
        bool cancel = false;
        emit doing->webView()->sig_openLink(QUrl(site() + c.link), cancel);
        EXPECT_EQ(cancel, c.cancel) << c.link;
        const QList<WriteDoingDialog*> forms = windows<WriteDoingDialog>();
        if (!c.cancel) {
            EXPECT_EQ(forms.size(), before) << c.link;
            continue;
        }
        ASSERT_EQ(forms.size(), before + 1) << c.link;
        WriteDoingDialog* form = nullptr;
        for (WriteDoingDialog* f : forms)
            if (f->upid() == c.upid)
                form = f;
        ASSERT_TRUE(form) << c.link;
        EXPECT_EQ(form->doid(), c.doid);
        EXPECT_EQ(form->grade(), c.grade) << c.link;
        EXPECT_EQ(form->windowTitle(), "回复心情");
        EXPECT_TRUE(form->webView()->url().toString().contains(
            QString("add_doing_view&doid=%1&upid=%2&grade=%3&").arg(c.doid).arg(c.upid).arg(c.grade)));
    }
    auto* plain = new WriteDoingDialog;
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
    EXPECT_EQ(windows<PmChatDialog>()[0]->uid(), 2);
    // New-window links always leave for the browser.
    bool cancel = false;
    emit prompt->webView()->sig_openLink(QUrl("https://other.example/x"), cancel);
    EXPECT_TRUE(cancel);
    const QStringList got = openedAddresses(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.filter("url_farword").size(), 1);
    EXPECT_TRUE(got.contains("http://elsewhere.example/page"));
    EXPECT_TRUE(got.contains("https://other.example/x"));
    EXPECT_EQ(prompt->webView()->url().toString(), page("prompt_view")); // the window kept its page
}

TEST_F(ForumWebDialogsTest, ThePlainWebWindowsViewFollowsItsSize) {
    auto* dlg = new QSkinWebViewDialog;
    dlg->show();
    EXPECT_EQ(dlg->size(), QSize(400, 300));
    EXPECT_EQ(dlg->webView()->geometry(), QRect(1, 34, 398, 264));
    dlg->resize(500, 420);
    EXPECT_EQ(dlg->webView()->geometry(), QRect(1, 34, 498, 384));
    auto* thread = new WriteThreadDialog; // a subclass sized after construction
    thread->show();
    EXPECT_EQ(thread->webView()->geometry(), QRect(1, 34, 518, 384));
}

TEST_F(ForumWebDialogsTest, ThreadFormLeavesNewWindowLinksToTheView) {
    auto* thread = new WriteThreadDialog;
    bool cancel = false;
    emit thread->webView()->sig_openLink(QUrl(site() + "/forum.php?tid=1"), cancel);
    EXPECT_FALSE(cancel);
}

} // namespace
