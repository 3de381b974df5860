// The panel body on its own: packets handed to it directly, its tabs, links and badges.
#include "PanelFixture.h"

#include "core/LocalDataStore.h"
#include "core/SessionInfo.h"
#include "forum/ForumWebDialogs.h"
#include "forum/MemberInfoMiniDialog.h"
#include "forum/ThreadListDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "vantor/QQTab.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinWebPlace.h"
#include "vantor/QSkinWebView.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QWebFrame>

#include <cstring>

using namespace panel_test;

namespace {

// Windows of that class shown now (a skinned window has a shadow window beside it).
template <class W> int shown() {
    // qobject_cast skips windows of other classes, such as the shadow windows, so only visible
    // windows of class W are counted.
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<W*>(w) && w->isVisible())
            ++n;
    return n;
}

// The packet declares `size` bytes but copies at most sizeof(T) of the record, so a smaller size
// produces a truncated payload.
template <class T> std::unique_ptr<NetData> packetOf(int type, const T& record, int size = sizeof(T)) {
    auto packet = std::make_unique<NetData>(type, size);
    std::memcpy(packet->data, &record, static_cast<std::size_t>(std::min<int>(size, sizeof(T))));
    return packet;
}

drossel::PackTeam team(int id, int index, int count, int kind = 1) {
    drossel::PackTeam t{};
    drossel::putText(t.name, u"分组");
    t.teamId = id;
    t.index = index;
    t.count = count;
    t.kind = kind;
    return t;
}

// State 0 is online here; the default of 1 makes the friend offline.
drossel::PackRelation relation(int uid, int team, int index, int count, int state = 1) {
    drossel::PackRelation r{};
    r.friendUid = uid;
    r.teamId = team;
    r.index = index;
    r.count = count;
    r.state = state;
    return r;
}

drossel::PackGroupRoom groupRecord(int id, int kind) {
    drossel::PackGroupRoom g{};
    g.id = id;
    g.kind = kind;
    g.ownerUid = kOwnUid;
    drossel::putText(g.name, u"群");
    return g;
}

class Body : public PanelFixture {
protected:
    // Buddies 1..9 are known to the tables, and only uid 3 has a QQ number. A relation for any
    // other uid makes no row.
    void SetUp() override {
        PanelFixture::SetUp();
        SessionInfo::instance()->setUid(kOwnUid);
        body = std::make_unique<QQChildDialog>(nullptr);
        for (int uid = 1; uid <= 9; ++uid)
            BuddyInfoManage::inst()->addBuddy(uid, u"好友", 10, u"", u"", 1, u"", u"",
                                              uid == 3 ? u"123456" : u"");
    }
    // The packet stays owned by the caller; net_notify_resp takes a non-const pointer but must not
    // keep or free it.
    void feed(const NetData& packet) { body->net_notify_resp(const_cast<NetData*>(&packet)); }
    template <class T> void feed(int type, const T& record) { feed(*packetOf(type, record)); }
    std::vector<int> rowsOf(int teamId) const {
        std::vector<int> ids;
        if (const QSkinTreeFriendTeam* t = body->friendTree()->getTeam(teamId))
            for (const QSkinTreeItem* item : t->items)
                ids.push_back(item->getId());
        return ids;
    }
    bool drained() {
        // Relations are applied by a timer rather than on arrival, so the test pumps events until
        // the load ends and nothing is left queued.
        return pump([&] { return !body->isLoadingRelations() && body->pendingRelations() == 0; });
    }

    std::unique_ptr<QQChildDialog> body;
};

TEST_F(Body, RelationsBuildRowsInOrderIntoTheirTeams) {
    feed(drossel::ePackTeam, team(1, 0, 2, 0));
    feed(drossel::ePackTeam, team(2, 1, 2));
    // Team 0 and -3 mean team 1; an unknown uid makes no row; a count of 0 is ignored.
    feed(drossel::ePackRelation, relation(1, 0, 0, 6));
    // Team -3 is taken as team 1, like team 0. The record for uid 4 further down has a count of 0,
    // so it is ignored.
    feed(drossel::ePackRelation, relation(2, -3, 1, 6, 0));
    feed(drossel::ePackRelation, relation(77, 2, 2, 6));
    feed(drossel::ePackRelation, relation(4, 0, 0, 0));
    feed(drossel::ePackRelation, relation(5, 2, 3, 6));
    feed(drossel::ePackRelation, relation(6, 2, 4, 6, 0));
    feed(drossel::ePackRelation, relation(7, 2, 5, 6));
    EXPECT_TRUE(body->isLoadingRelations());
    ASSERT_TRUE(drained());
    // Uid 2 is online (state 0), so it is listed above uid 1. In team 2, online uid 6 comes first
    // and the offline uids 5 and 7 keep their arrival order.
    EXPECT_EQ(rowsOf(1), (std::vector<int>{2, 1})); // online first
    EXPECT_EQ(rowsOf(2), (std::vector<int>{6, 5, 7}));
    EXPECT_EQ(body->friendTree()->getFriend(1)->state, eOnlineStateOffline);
    EXPECT_EQ(BuddyInfoManage::inst()->getInfo(2)->state, 0);
}

TEST_F(Body, AReconnectDropsTheRecordsOfTheOldAnswer) {
    feed(drossel::ePackTeam, team(1, 0, 1, 0));
    for (int i = 0; i < 3; ++i)
        feed(drossel::ePackRelation, relation(1 + i, 1, i, 3));
    // The connection is made again before the timer drained the old answer.
    body->clearTrees();
    EXPECT_EQ(body->pendingRelations(), 0);
    EXPECT_FALSE(body->isLoadingRelations());
    feed(drossel::ePackTeam, team(1, 0, 1, 0));
    for (int i = 0; i < 5; ++i)
        feed(drossel::ePackRelation, relation(5 + i, 1, i, 5));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowsOf(1), (std::vector<int>{5, 6, 7, 8, 9}));
}

TEST_F(Body, ALastRecordWithUidZeroStillEndsTheLoad) {
    feed(drossel::ePackTeam, team(1, 0, 1, 0));
    feed(drossel::ePackRelation, relation(1, 1, 0, 3));
    feed(drossel::ePackRelation, relation(2, 1, 1, 3));
    // The record at index 2 of 3 has uid 0. It makes no row, but as the last expected record it
    // still ends the loading.
    feed(drossel::ePackRelation, relation(0, 1, 2, 3));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowsOf(1), (std::vector<int>{1, 2}));
}

TEST_F(Body, ShortPayloadsAreNotRead) {
    // Each packet declares fewer bytes than its record needs. The expectations below require that
    // none of them adds a team, a queued relation or a group.
    feed(*packetOf(drossel::ePackTeam, team(1, 0, 1), 100));
    feed(*packetOf(drossel::ePackRelation, relation(1, 1, 0, 1), 64));
    feed(*packetOf(drossel::ePackGroupInfo, groupRecord(1, 1), 4320));
    feed(*packetOf(drossel::ePackFriendRemoved, drossel::PackUid{}, 4));
    spin(100);
    EXPECT_FALSE(body->friendTree()->getTeam(1));
    EXPECT_EQ(body->pendingRelations(), 0);
    EXPECT_FALSE(GroupInfoManage::inst()->getGroup(1));
}

TEST_F(Body, GroupsGetOneRowAndRoomsNone) {
    feed(drossel::ePackGroupInfo, groupRecord(4, 1));
    // The same group arriving again as a new group does not add a second row: team 1 still holds
    // one item.
    feed(drossel::ePackGroupRoomNew, groupRecord(4, 1));
    // A room (kind 2) is stored in RoomInfoManage but gets no row in the group tree.
    feed(drossel::ePackRoomInfo, groupRecord(5, 2));
    EXPECT_TRUE(body->groupTree()->isItemExist(4, 1));
    EXPECT_FALSE(body->groupTree()->isItemExist(5, 1));
    EXPECT_EQ(body->groupTree()->getTeam(1)->itemCount(), 1);
    EXPECT_TRUE(RoomInfoManage::inst()->getGroup(5));
    // After clearTrees the group tree keeps its team with no rows.
    body->clearTrees();
    ASSERT_TRUE(body->groupTree()->getTeam(1));
    EXPECT_EQ(body->groupTree()->getTeam(1)->itemCount(), 0);
    EXPECT_EQ(body->friendTree()->itemCount(), 0);

    QSignalSpy groupClosed(body.get(), &QQChildDialog::sig_show_group_chat_dlg);
    QSignalSpy roomClosed(body.get(), &QQChildDialog::sig_show_room_chat_dlg);
    body->delGroup(4); // no row any more: the record still goes
    EXPECT_FALSE(GroupInfoManage::inst()->getGroup(4));
    body->delRoom(5);
    EXPECT_FALSE(RoomInfoManage::inst()->getGroup(5));
    // Deleting a group or a room sends the window signal with false for its id, even when it no
    // longer has a row.
    EXPECT_EQ(groupClosed.at(0), (QVariantList{4, false}));
    EXPECT_EQ(roomClosed.at(0), (QVariantList{5, false}));
}

TEST_F(Body, ARemovedFriendLosesRowAndRecordAndStatesMoveRows) {
    feed(drossel::ePackTeam, team(1, 0, 1, 0));
    for (int i = 0; i < 3; ++i)
        feed(drossel::ePackRelation, relation(1 + i, 1, i, 3));
    ASSERT_TRUE(drained());
    body->setBuddyState(3, 0);
    EXPECT_EQ(rowsOf(1), (std::vector<int>{3, 1, 2}));
    // Going offline moves uid 3 back below the online-first order, to the end of the team.
    body->setBuddyState(3, 5); // anything but 0 is offline
    EXPECT_EQ(rowsOf(1), (std::vector<int>{1, 2, 3}));
    drossel::PackUid removed{};
    removed.uid = 2;
    feed(drossel::ePackFriendRemoved, removed);
    EXPECT_EQ(rowsOf(1), (std::vector<int>{1, 3}));
    EXPECT_FALSE(BuddyInfoManage::inst()->isExist(2));
}

// A friend who comes or goes while the answer's records still wait to be applied: the record,
// written before, does not undo the newer state.
TEST_F(Body, AStateThatComesDuringTheLoadOutlivesTheOlderRecord) {
    const struct Case {
        int recorded;
        int told;
        EmOnlineState shown; // the row
    } cases[] = {{eOnlineStateOffline, eOnlineStateOnline, eOnlineStateOnline},
                 {eOnlineStateOnline, eOnlineStateOffline, eOnlineStateOffline}};
    for (const Case& c : cases) {
        body->clearTrees();
        feed(drossel::ePackTeam, team(1, 0, 1, 0));
        for (int i = 0; i < 3; ++i)
            feed(drossel::ePackRelation, relation(1 + i, 1, i, 3, c.recorded));
        // All three records are still queued when the newer state arrives for uid 2.
        ASSERT_EQ(body->pendingRelations(), 3);
        body->setBuddyState(2, c.told);
        ASSERT_TRUE(drained());
        EXPECT_EQ(body->friendTree()->getFriend(2)->state, c.shown) << c.recorded;
        EXPECT_EQ(BuddyInfoManage::inst()->getInfo(2)->state, c.told) << c.recorded;
        // Uid 1 had no newer state, so its row keeps the state written in its record.
        EXPECT_EQ(body->friendTree()->getFriend(1)->state, c.recorded);
    }
}

TEST_F(Body, AFriendsHeadChangesOnlyForADownloadedPicture) {
    feed(drossel::ePackTeam, team(1, 0, 1, 0));
    feed(drossel::ePackRelation, relation(1, 1, 0, 1, 0));
    ASSERT_TRUE(drained());
    const QSkinTreeFriendItem* row = body->friendTree()->getFriend(1);
    const QString before = row->headPath;
    const std::u16string recorded = BuddyInfoManage::inst()->getInfo(1)->headpath;
    testing_support::TempDir dir;
    // A page saved in place of the picture, and a download that left no file.
    const QString page = QString::fromStdString(dir.file("1.temp"));
    testing_support::writeFile(page.toStdString(), "<html>not found</html>");
    // A saved error page, a path with no file and an empty path must all leave both the row's head
    // and the stored head path unchanged.
    for (const QString& path : {page, QString::fromStdString(dir.file("none.temp")), QString()}) {
        body->web_img_resp(new StImageData{nullptr, 1, eWebTypeBuddyHeadFile, {}, path, {}},
                           eWebTypeBuddyHeadFile);
        EXPECT_EQ(row->headPath, before) << path.toStdString();
        EXPECT_EQ(BuddyInfoManage::inst()->getInfo(1)->headpath, recorded);
    }
    const QString good = QString::fromStdString(dir.file("good.temp"));
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(good, "PNG"));
    body->web_img_resp(new StImageData{nullptr, 1, eWebTypeBuddyHeadFile, {}, good, {}},
                       eWebTypeBuddyHeadFile);
    EXPECT_EQ(row->headPath, good);
    EXPECT_FALSE(row->head.isNull());
    // Only a file that loads as an image changes the row's path, its picture and the stored head
    // path.
    EXPECT_EQ(QString::fromStdU16String(BuddyInfoManage::inst()->getInfo(1)->headpath), good);
}

TEST_F(Body, ModuleTabsFollowTheTableOrder) {
    LocalDataStore* store = LocalDataStore::instance();
    store->exec("delete from module");
    // The columns are id, name, show, enable, m_order and icon. Threads is hidden, id 8 is not a
    // known module and board is disabled, so three tabs remain, ordered groups (1), friends (2),
    // doings (3).
    const QVariantList rows[] = {{4, "好友", 1, 1, 2, "friend"}, {5, "群组", 1, 1, 1, "group"},
                                 {1, "心情", 1, 1, 3, "doing"},  {2, "帖子", 0, 1, 4, "thread"},
                                 {8, "其它", 1, 1, 5, "other"},  {7, "版块", 1, 0, 6, "board"}};
    for (const QVariantList& row : rows)
        store->exec("insert into module (id, name, show, enable, m_order, icon) values (?, ?, ?, ?, ?, ?)",
                    row);
    body->onTabReload();
    body->show();
    // Groups (order 1) are shown first; hidden, unknown and disabled modules have no tab.
    EXPECT_TRUE(body->page(eModuleGroups)->isVisible());
    EXPECT_FALSE(body->page(eModuleFriends)->isVisible());
    EXPECT_FALSE(body->page(eModuleThreads)->isVisible());
    QSignalSpy clicked(body->tabStrip(), &QQTab::sig_clicked);
    body->tabStrip()->selectItem(3); // tab ids follow the rows: 3 is the doings tab
    EXPECT_TRUE(pump([&] { return body->page(eModuleDoings)->isVisible(); }));
    store->exec("delete from module");
    // The module table is left empty, so the store is reopened on a new file to give later tests a
    // fresh database.
    store->close();
    store->open(QString::fromStdString(testing_support::TempDir().file("fresh.ocx")));
}

// A hidden tab page or card holds no web page: the first page of a process starts WebKit.
TEST_F(Body, TabPagesAreMadeAndLoadedOnlyWhenTheirTabIsFirstChosen) {
    body->show();
    auto* threads = qobject_cast<ThreadListDialog*>(body->page(eModuleThreads));
    ASSERT_NE(threads, nullptr);
    spin(100);
    // After 100 ms shown, neither the body nor the member card has made any web view; the pages
    // only hold the URL they will load.
    EXPECT_TRUE(body->findChildren<QWebView*>().isEmpty());
    EXPECT_TRUE(body->memberCard()->findChildren<QWebView*>().isEmpty());
    EXPECT_TRUE(body->doingPage()->pendingUrl().contains("doing_list"));
    EXPECT_TRUE(threads->pendingUrl().contains("thread_list"));

    body->tabStrip()->selectItem(3); // friends, groups, doings
    ASSERT_TRUE(pump([&] { return body->doingPage()->hasView(); }));
    QSkinWebView* doings = body->doingPage()->view();
    EXPECT_TRUE(doings->isVisible());
    // The view made for the tab fills the whole page area.
    EXPECT_EQ(doings->geometry(), body->doingPage()->rect()) << "the view fills its tab";
    EXPECT_TRUE(doings->page()->mainFrame()->requestedUrl().toString().contains("doing_list"));
    // Once the view is made, its pending URL is cleared and the view loads that URL instead.
    EXPECT_TRUE(body->doingPage()->pendingUrl().isEmpty());
    // Only the chosen tab's page was made.
    EXPECT_EQ(body->findChildren<QWebView*>().size(), 1);
    EXPECT_TRUE(threads->pendingUrl().contains("thread_list"));
}

TEST_F(Body, NewsReloadsOnlyTheVisiblePages) {
    body->show();
    // The default modules show the friends first: the doings page is hidden.
    ASSERT_FALSE(body->doingPage()->isVisible());
    body->onListenUpdate(true, true);
    // News while the doings page is hidden must not make the page.
    spin(50);
    EXPECT_FALSE(body->doingPage()->hasView()) << "news makes no hidden page";
    int started = 0;
    int finished = 0;
    QObject counting; // the counts' connections end with this test
    // A view is made only when its tab is first shown, so the load counters are connected from
    // sig_view_made. The counting object is the context of every connection, so none outlives the
    // locals they use.
    QObject::connect(body->doingPage(), &QSkinWebPlace::sig_view_made, &counting, [&](QSkinWebView* view) {
        QObject::connect(view, &QSkinWebView::sig_loadStarted, &counting, [&] { ++started; });
        QObject::connect(view, &QSkinWebView::sig_loadFinished, &counting, [&] { ++finished; });
    });
    body->tabStrip()->selectItem(3); // tabs follow the default rows: friends, groups, doings
    ASSERT_TRUE(pump([&] { return body->doingPage()->isVisible(); }));
    // Shown, the page loads for the first time; the news reloads it.
    ASSERT_TRUE(pump([&] { return finished > 0; }));
    // Only loads started after this reset count, so the next wait sees the reload caused by the
    // news, not the first load.
    started = 0;
    body->onListenUpdate(false, true);
    EXPECT_TRUE(pump([&] { return started > 0; }));
}

TEST_F(Body, DoingReplyLinksOpenAReplyWindow) {
    struct Case {
        const char* url;
        bool handled;
        int doid, upid, grade;
    };
    // replyMain keeps the grade and replySub sets it to 0; parameters that are absent read as 0.
    // The other value is matched case-sensitively, and a URL without it is not handled.
    const Case cases[] = {
        {"http://f/x?other=replyMain&doid=7&upid=3&grade=2", true, 7, 3, 2},
        {"http://f/x?other=replySub&doid=7&upid=3&grade=2", true, 7, 3, 0},
        {"http://f/x?other=replySub&other=replyMain&doid=1", true, 1, 0, 0},
        {"http://f/x?other=ReplyMain&doid=1", false, 0, 0, 0},
        {"http://elsewhere/page", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const int before = shown<WriteDoingDialog>();
        bool cancel = false;
        // cancel is set exactly when the link was taken as a reply link and a reply window was
        // opened.
        body->onWebDoingOpenUrl(QUrl(c.url), cancel);
        EXPECT_EQ(cancel, c.handled) << c.url;
        WriteDoingDialog* opened = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<WriteDoingDialog*>(w); d && d->isVisible())
                opened = d;
        EXPECT_EQ(shown<WriteDoingDialog>() - before, c.handled ? 1 : 0) << c.url;
        if (c.handled && opened) {
            EXPECT_EQ(opened->doid(), c.doid) << c.url;
            EXPECT_EQ(opened->upid(), c.upid) << c.url;
            EXPECT_EQ(opened->grade(), c.grade) << c.url;
            // The opened window is deleted so that it does not count in the next case.
            delete opened;
        }
    }
}

TEST_F(Body, QqLinksOnlyForFiveToTwelveDigits) {
    const struct {
        const char* qq;
        bool ok;
    } cases[] = {{"12345", true},  {"123456789012", true}, {"1234", false},   {"1234567890123", false},
                 {"", false},      {"12345&x=1", false},   {"12 345", false}, {"１２３４５", false},
                 {"-12345", false}};
    for (const auto& c : cases) {
        const QString link = QQChildDialog::qqChatLink(QString::fromUtf8(c.qq));
        EXPECT_EQ(!link.isEmpty(), c.ok) << c.qq;
        if (c.ok) {
            EXPECT_TRUE(link.startsWith("https://")) << link.toStdString();
            EXPECT_TRUE(link.endsWith(QStringLiteral("msgrd?v=3&uin=%1&site=qq&menu=yes").arg(c.qq)));
        }
    }
}

TEST_F(Body, DoubleClickAndBadgesAskForWindows) {
    QSignalSpy chat(body.get(), &QQChildDialog::sig_show_buddy_chat_dlg);
    // A double click on a friend or a group asks, by signal, for its chat window to be shown
    // (true).
    body->onFriendTreeDbClick(1, 3);
    ASSERT_EQ(chat.count(), 1);
    EXPECT_EQ(chat.at(0), (QVariantList{3, true}));
    QSignalSpy group(body.get(), &QQChildDialog::sig_show_group_chat_dlg);
    body->onGroupTreeDbClick(1, 8);
    EXPECT_EQ(group.at(0), (QVariantList{8, true}));
    // Each short-message badge click opens one window.
    const int before = shown<PmChatDialog>();
    body->onFriendTreeClick(1, 3, 2);
    body->onFriendTreeClick(1, 3, 2);
    body->onFriendTreeClick(1, 3, 0);
    // Each click with badge 2 opens a new short-message window, two in all; the click with 0 opens
    // none.
    EXPECT_EQ(shown<PmChatDialog>() - before, 2);
}

TEST_F(Body, TheMemberCardShowsOncePerHoverAndLeavesWithThePointer) {
    feed(drossel::ePackTeam, team(1, 0, 1, 0));
    feed(drossel::ePackRelation, relation(3, 1, 0, 1));
    ASSERT_TRUE(drained());
    body->show();
    // No head under the pointer when the wait ends: no card.
    body->onMouseMoveUserHead(3);
    // The card takes the new uid at once, but it is shown only if a head is still under the
    // pointer when the wait ends.
    EXPECT_EQ(body->memberCard()->getUid(), 3);
    spin(650);
    EXPECT_FALSE(body->memberCard()->isVisible());
    // The wait does not repeat on its own.
    QTimer* in = nullptr;
    // The wait is the body's single-shot timer; once it has fired it stays inactive.
    for (QTimer* t : body->findChildren<QTimer*>())
        if (t->isSingleShot())
            in = t;
    ASSERT_TRUE(in);
    EXPECT_FALSE(in->isActive());
    // Another friend's head reloads the card.
    body->onMouseMoveUserHead(4);
    EXPECT_EQ(body->memberCard()->getUid(), 4);
    // Hovering over another friend's head loads that friend into the card and starts the wait
    // again.
    EXPECT_TRUE(in->isActive());
}

} // namespace
