// The thread list panel against the forum stand-in.
#include "ForumTestFixture.h"

#include "forum/ThreadListDialog.h"

#include "vantor/QQTab.h"
#include "vantor/QSkinWebView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWebFrame>

namespace {

// Hosts the thread list panel in a parent widget, so its web page loads as it would inside a tab.
class ThreadListDialogTest : public ForumTest {
protected:
    void SetUp() override {
        ForumTest::SetUp();
        host = std::make_unique<QWidget>();
        panel = new ThreadListDialog(host.get());
        host->show(); // a tab page loads when it is shown
    }
    void TearDown() override {
        host.reset();
        ForumTest::TearDown();
    }
    std::unique_ptr<QWidget> host;
    // Owned by host; this pointer is valid until TearDown.
    ThreadListDialog* panel = nullptr;
};

// The panel opens on board fid 0, page 1. Once the board reply arrives, the list holds the
// all-boards entry followed by the forum's two boards.
TEST_F(ThreadListDialogTest, ShowsAllBoardsThenTheForumsBoardList) {
    EXPECT_EQ(panel->boardLabel()->text(), "所有版块");
    EXPECT_EQ(panel->getWebView()->url().toString(),
              SessionInfo::instance()->getPluginUrl("thread_list&fid=0&pageIndex=1"));
    ASSERT_TRUE(pump([&] { return panel->boards().size() == 3; }));
    EXPECT_EQ(panel->boards()[0].fid, 0u);
    EXPECT_EQ(panel->boards()[1].fid, 2u);
    EXPECT_EQ(panel->boards()[2].name, "灌水乐园");
    EXPECT_EQ(panel->boardLabel()->text(), "所有版块"); // the reply changes neither label nor page

    // The label and address change at once; the page text appears only when loading ends, so that
    // is polled.
    panel->showBoard(36);
    EXPECT_EQ(panel->boardLabel()->text(), "灌水乐园");
    EXPECT_EQ(panel->getWebView()->url().toString(),
              SessionInfo::instance()->getPluginUrl("thread_list&fid=36&pageIndex=1"));
    ASSERT_TRUE(pump(
        [&] { return panel->getWebView()->page()->mainFrame()->toPlainText().contains("周末去哪儿玩?"); }));
    panel->showBoard(0);
    EXPECT_EQ(panel->boardLabel()->text(), "所有版块");
}

TEST_F(ThreadListDialogTest, TheBoardMenuListsTheBoardsAndDismissingItShowsAll) {
    ASSERT_TRUE(pump([&] { return panel->boards().size() == 3; }));
    // Picks the menu entry named `text` once the menu is up; an empty text dismisses it.
    auto choose = [](const QString& text, QStringList* seen) {
        QTimer::singleShot(50, [text, seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions()) {
                *seen << a->text();
                if (a->text() == text)
                    menu->setActiveAction(a);
            }
            QTest::keyClick(menu, text.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        });
    };
    QStringList seen;
    choose("灌水乐园", &seen);
    panel->onBtnForum();
    EXPECT_EQ(seen, (QStringList{"所有版块", "站务公告", "灌水乐园"}));
    EXPECT_EQ(panel->boardLabel()->text(), "灌水乐园");
    // The loaded address carries more query after pageIndex, hence the trailing '&'.
    EXPECT_TRUE(pump(
        [&] { return panel->getWebView()->url().toString().contains("thread_list&fid=36&pageIndex=1&"); }));
    // An empty text presses Escape. Dismissing the menu shows all boards again, fid 0.
    choose(QString(), &seen);
    panel->onBtnForum();
    EXPECT_EQ(panel->boardLabel()->text(), "所有版块");
    EXPECT_TRUE(pump(
        [&] { return panel->getWebView()->url().toString().contains("thread_list&fid=0&pageIndex=1&"); }));
}

// Boards are read by their place in the reply: the X element counts like B, a non-numeric Fid
// becomes 0, and entities are decoded in names.
TEST_F(ThreadListDialogTest, BoardListRepliesAreReadByPosition) {
    panel->web_data_resp(
        "<L><B><Fid>12</Fid><Name>A</Name></B><X><Fid>12</Fid><Name>B</Name></X><B><Fid>x</Fid><Name>"
        "&lt;b&gt;C</Name></B></L>",
        eWebTypeForumList);
    // Four entries: the all-boards entry plus the three in the reply.
    ASSERT_EQ(panel->boards().size(), 4);
    EXPECT_EQ(panel->boards()[2].name, "B");
    EXPECT_EQ(panel->boards()[3].fid, 0u); // not a number
    panel->showBoard(12);
    EXPECT_EQ(panel->boardLabel()->text(), "A");
    // A later reply replaces the whole list.
    panel->web_data_resp("<L><B><Fid>3</Fid><Name>&lt;b&gt;粗体&lt;/b&gt;</Name></B></L>", eWebTypeForumList);
    panel->showBoard(3);
    EXPECT_EQ(panel->boardLabel()->text(), "<b>粗体</b>");
    EXPECT_EQ(panel->boardLabel()->textFormat(), Qt::PlainText); // shown as typed, not as markup
    // A reply that cannot be read leaves only the all-boards entry.
    panel->web_data_resp("garbage", eWebTypeForumList);
    ASSERT_EQ(panel->boards().size(), 1);
    EXPECT_EQ(panel->boards()[0].name, "所有版块");
}

// A followed link is cancelled in the panel and handed on to be opened elsewhere, once, through
// the url_farword address.
TEST_F(ThreadListDialogTest, ThreadLinksNeverNavigateThePanel) {
    const QString before = panel->getWebView()->url().toString();
    bool cancel = false;
    emit panel->getWebView()->sig_openLink(QUrl(site() + "/forum.php?mod=viewthread&tid=2"), cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(panel->getWebView()->url().toString(), before);
    const QStringList got = openedAddresses(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].contains("url_farword"));
}

// The forum goes away while the panel is open and the user picks a board: the tab shows the
// client's error page, which tells no credential of the address. Once the forum is back,
// choosing the tab again shows the board's threads, without picking the board again.
TEST_F(ThreadListDialogTest, ABoardThatFailedLoadsAgainWhenItsTabIsChosenAgain) {
    QSkinWebView* view = panel->getWebView();
    const auto shows = [&](const QString& text) {
        return view->page()->mainFrame()->toPlainText().contains(text);
    };
    ASSERT_TRUE(pump([&] { return shows("周末去哪儿玩?"); }));
    // The panel's tab strip: the threads beside another page.
    QQTab tabs(host.get());
    QWidget friends(host.get());
    const int threadsTab = tabs.addItem(panel, {}, {}, {}, {}, QStringLiteral("论坛"));
    const int friendsTab = tabs.addItem(&friends, {}, {}, {}, {}, QStringLiteral("好友"));
    tabs.selectItem(threadsTab);

    // The port is kept so the restarted forum serves the same addresses the panel already uses.
    const int port = stopForum();
    panel->showBoard(36);
    ASSERT_TRUE(pump([&] { return view->showsLoadError(); }));
    const QString page = view->page()->mainFrame()->toPlainText();
    EXPECT_TRUE(page.contains(QStringLiteral("无法打开页面"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString("127.0.0.1:%1/plugin.php").arg(port))) << page.toStdString();
    const SessionInfo* s = SessionInfo::instance();
    // The error page must contain neither form of the stored credentials, nor the word password.
    for (const QString& secret : {s->passwordUrlForm(), s->usernameUrlForm(), QString("password")})
        EXPECT_FALSE(page.contains(secret)) << secret.toStdString();

    startForum(port);
    // Switching away hides the panel; switching back shows it, which makes it load the failed
    // board again.
    tabs.selectItem(friendsTab);
    ASSERT_TRUE(pump([&] { return panel->isHidden(); }));
    tabs.selectItem(threadsTab);
    ASSERT_TRUE(pump([&] { return shows("周末去哪儿玩?"); }))
        << view->page()->mainFrame()->toPlainText().toStdString();
    EXPECT_FALSE(view->showsLoadError());
    // Board 36 is kept from before the failure, without showBoard being called again.
    EXPECT_EQ(view->url().toString(), s->getPluginUrl("thread_list&fid=36&pageIndex=1"));
    EXPECT_EQ(panel->boardLabel()->text(), "灌水乐园");
}

} // namespace
