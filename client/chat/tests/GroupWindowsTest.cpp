// The group and room chat windows against the real chat server: opening, member packets, the
// member menus, entering and leaving rooms.
#include "GroupTestWorld.h"
#include "chat/ChatWebView.h"
#include "chat/QMemberListSl.h"
#include "chat/QSkinListGroupMember.h"
#include "chat/QSkinTab.h"
#include "drossel/MessageManage.h"
#include "drossel/NetServiceG.h"
#include "vantor/QSkinButton.h"
#include "win32/Windows.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace chat_test;
using Items = QList<QPair<int, QString>>;

namespace {

// Answers the member menu without showing it: records the items, runs what the test wants to
// happen meanwhile, and chooses.
template <class Base> class MenuAnswered : public Base {
public:
    // Each popMenu call appends the items it was offered, so tests can check both how many menus
    // opened and what each one held.
    std::vector<Items> menus;
    // The value returned as the chosen item, compared by the tests with the menu constants such as
    // eMenuMessage and eMenuRemove.
    int choice = 0;
    std::function<void()> whileOpen;

protected:
    int popMenu(const Items& items) override {
        menus.push_back(items);
        // What runs meanwhile may delete the window, and these members with it.
        const int chosen = choice;
        // The callable is copied into a local first, so it stays alive while it runs even if
        // running it deletes the window that owns the member.
        if (const auto meanwhile = whileOpen)
            meanwhile();
        return chosen;
    }
};
using TestGroupChat = MenuAnswered<GroupChatDialog>;
using TestRoomChat = MenuAnswered<RoomChatDialog>;

// Only the labels are kept from each item; the ids are dropped.
QStringList texts(const Items& items) {
    QStringList out;
    for (const auto& item : items)
        out << item.second;
    return out;
}

// Records the one-to-one chat requests (message 1031) the windows post to the controller.
class ChatRequests : public platform::MessageHandler {
public:
    // A platform window is registered with this object as its handler, and MessageManage is told
    // to post its notifications to that window.
    ChatRequests() {
        window = platform::registerWindow(this);
        MessageManage::inst()->setNotify(window);
    }
    // The steps are undone in reverse order, so MessageManage stops posting before the window goes
    // away.
    ~ChatRequests() override {
        MessageManage::inst()->setNotify(nullptr);
        platform::unregisterWindow(window);
    }
    // Only message 1031 is recorded, and its wParam is taken as the uid of the member to chat
    // with.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == 1031)
            uids << static_cast<int>(wParam);
        return 0;
    }
    HWND window = nullptr;
    QList<int> uids;
};

// Rows are 30 pixels tall, so row 1 is hit at (60, 45). An x of 60 lies inside the name column.
QPoint rowCentre(int index) {
    return QPoint(60, index * 30 + 15);
}

class GroupWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.loggedIn); }
    GroupWorld world;
};

TEST_F(GroupWindows, OpeningShowsTheGroupAsPlainTextAndAsksForMembersOnce) {
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* w = GroupDlgMange::instance()->window(7);
    ASSERT_NE(w, nullptr);
    // The title takes the raw name, markup included.
    EXPECT_EQ(w->windowTitle(), "<i>Tech</i>");
    for (QLabel* label : {w->labelName(), w->labelNounce(), w->labelIntroPage()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->labelName()->text(), "<i>Tech</i>");
    EXPECT_EQ(w->labelIntroPage()->text(), "<b>intro</b> & more");
    EXPECT_EQ(w->labelNounce()->text(), "<a href='http://x'>notice</a>");
    EXPECT_EQ(w->labelIntroduction()->text(), QStringLiteral("(1000人群) 系统默认分类"));

    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 3; }));
    // The round trip lets any extra packet arrive. Three member-in packets means one per member of
    // group 7, and the row count confirms none was doubled.
    ASSERT_TRUE(world.roundTrip());
    EXPECT_EQ(world.seen[drossel::ePackGroupMemberIn], 3);
    EXPECT_EQ(w->memberList()->getCount(), 3);
    // Only alice is logged in: bob and carol are offline.
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 1/3"));
    EXPECT_EQ(w->memberList()->getName(3), "<b>carol</b>");
    EXPECT_TRUE(w->memberList()->isOffline(2));

    // Shown again after being hidden: asked again, and still one row per member.
    w->hide();
    GroupDlgMange::instance()->showDlg(7, true);
    ASSERT_TRUE(world.roundTrip());
    // Showing the window again asks for the list again: 3 more packets, 6 in all. The rows are
    // matched by uid, so the count stays at 3.
    EXPECT_EQ(world.seen[drossel::ePackGroupMemberIn], 6);
    EXPECT_EQ(w->memberList()->getCount(), 3);
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 1/3"));
}

TEST_F(GroupWindows, AnUnknownGroupKeepsItsPlaceholdersAndStillAsks) {
    // The group is removed from the local table only; the server still knows it and answers with
    // its three members.
    GroupInfoManage::inst()->delGroup(7);
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* w = GroupDlgMange::instance()->window(7);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("群组聊天"));
    EXPECT_EQ(w->labelName()->text(), QStringLiteral("我的群组"));
    EXPECT_TRUE(w->labelIntroPage()->text().isEmpty());
    EXPECT_TRUE(pump([&] { return w->memberList()->getCount() == 3; }));
}

TEST_F(GroupWindows, MemberPacketsAddUpdateAndRemoveRows) {
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* w = GroupDlgMange::instance()->window(7);
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 3; }));

    // bob logs in: his state reaches the group's window.
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    // Bob's login reaches the window as a member-state packet; no member-in packet is involved.
    ASSERT_TRUE(pump([&] { return !w->memberList()->isOffline(2); }));
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 2/3"));

    // The same uid again (offline now): one row, which takes the state.
    std::unique_ptr<NetData> again(
        memberPacket(drossel::ePackGroupMemberIn, 2, u"bob", 7, eOnlineStateOffline));
    // The packet goes straight through the registry, without the server. A known uid updates its
    // existing row.
    GroupDlgMange::instance()->dispatchNetData(again.get());
    EXPECT_EQ(w->memberList()->getCount(), 3);
    EXPECT_TRUE(w->memberList()->isOffline(2));
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 1/3"));
    // A packet for another group changes nothing.
    std::unique_ptr<NetData> other(memberPacket(drossel::ePackGroupMemberIn, 4, u"dave", 8, 0));
    // Group 8's packet is ignored by group 7's window even though dave is not listed there.
    GroupDlgMange::instance()->dispatchNetData(other.get());
    EXPECT_EQ(w->memberList()->getCount(), 3);

    // dave joins (membership packet, sub-kind 0): a new row, online.
    GroupWorld::Peer dave(world, 4, u"dave");
    ASSERT_TRUE(dave.ok);
    dave.link.requests->sendJoinGroup(4, 7, u"dave");
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 4; }));
    EXPECT_EQ(w->memberList()->getName(4), "dave");
    EXPECT_FALSE(w->memberList()->isOffline(4));
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 2/4"));

    // dave quits: his row goes, the rows below close up, the figures drop.
    const QList<int> before = w->memberList()->uids();
    dave.link.requests->sendGroupOpera(4, 7, u"dave", eGroupOperaQuit, 0);
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 3; }));
    EXPECT_FALSE(w->memberList()->contains(4));
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 1/3"));
    EXPECT_EQ(before.mid(0, 3), w->memberList()->uids());
    // With rows in the order 1, 2, 3, deleting uid 2 moves carol's row up from 60 to 30, one row
    // height.
    w->memberList()->delItem(2);
    EXPECT_EQ(w->memberList()->getItem(3)->rect().top(), 30);
}

TEST_F(GroupWindows, MenusFollowTheRoleAndNoneOpensOnEmptySpace) {
    ChatRequests requests;
    auto* owned = world.adopt(new TestGroupChat());
    owned->setChatId(7);
    owned->show();
    ASSERT_TRUE(pump([&] { return owned->memberList()->getCount() == 3; }));
    QSkinListGroupMember* list = owned->memberList();
    // The list area is given a fixed size before the pixel presses, so rowCentre hits the intended
    // rows.
    list->getScroll()->resize(201, 239);
    QCoreApplication::processEvents();

    QTest::mousePress(list, Qt::RightButton, {}, rowCentre(0));    // own row
    QTest::mousePress(list, Qt::RightButton, {}, rowCentre(1));    // bob, alice manages the group
    // The three rows end at y 90, so a press at 200 selects no member and opens no menu.
    QTest::mousePress(list, Qt::RightButton, {}, QPoint(60, 200)); // below the rows
    ASSERT_EQ(owned->menus.size(), 2u);
    // On her own row alice is offered only the first item. As owner of group 7 she also gets the
    // removal item on bob's row.
    EXPECT_EQ(texts(owned->menus[0]), QStringList{QStringLiteral("查看资料")});
    EXPECT_EQ(texts(owned->menus[1]), (QStringList{QStringLiteral("查看资料"), QStringLiteral("发送信息"),
                                                   QStringLiteral("从本群中删除")}));

    owned->choice = MemberChatDialog::eMenuMessage;
    // The argument is the uid; the message choice posts a 1031 request with that uid.
    owned->onMemberListRightClick(2);
    ASSERT_TRUE(pump([&] { return requests.uids == QList<int>{2}; }));

    // Removal: the row stays until the server's membership packet takes it away.
    owned->choice = MemberChatDialog::eMenuRemove;
    owned->onMemberListRightClick(2);
    EXPECT_TRUE(list->contains(2));
    ASSERT_TRUE(pump([&] { return !list->contains(2); }));
    // Bob's row is gone, leaving 2 members with alice online.
    EXPECT_EQ(owned->labelOnline()->text(), QStringLiteral("群成员在线： 1/2"));

    // In bob's group alice is a member: no removal item; and the server refuses a removal
    // she sends anyway.
    auto* member = world.adopt(new TestGroupChat());
    member->setChatId(8);
    member->show();
    ASSERT_TRUE(pump([&] { return member->memberList()->getCount() == 2; }));
    member->onMemberListRightClick(2);
    EXPECT_EQ(texts(member->menus.back()),
              (QStringList{QStringLiteral("查看资料"), QStringLiteral("发送信息")}));
    // Alice sends the removal directly, without the menu. The server refuses it because bob owns
    // group 8.
    NetServiceG::inst()->sendGroupOpera(1, 8, u"alice", eGroupOperaRemoveMember, 2);
    ASSERT_TRUE(world.roundTrip());
    EXPECT_TRUE(member->memberList()->contains(2));
    // Uid 0 matches no member, so no menu is recorded and the count stays at the one from uid 2.
    member->onMemberListRightClick(0);
    EXPECT_EQ(member->menus.size(), 1u);
}

TEST_F(GroupWindows, PacketsDuringAnOpenMenuDoNotReachDeletedRowsOrWindows) {
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    auto* w = world.adopt(new TestGroupChat());
    w->setChatId(7);
    w->show();
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 3; }));
    // bob leaves while the menu on his row is open; then "remove" is chosen for him.
    w->whileOpen = [&] {
        bob.link.requests->sendGroupOpera(2, 7, u"bob", eGroupOperaQuit, 0);
        pump([&] { return !w->memberList()->contains(2); });
    };
    // The removal choice then refers to a row that no longer exists. The test checks only that the
    // row stays gone and the round trip still works.
    w->choice = MemberChatDialog::eMenuRemove;
    QTest::mousePress(w->memberList(), Qt::RightButton, {}, rowCentre(1));
    EXPECT_FALSE(w->memberList()->contains(2));
    ASSERT_TRUE(world.roundTrip());

    // The window itself goes while its menu is open.
    QPointer<TestGroupChat> alive(w);
    // Closing and flushing the deferred deletes inside popMenu destroy the window before popMenu
    // returns.
    w->whileOpen = [&] {
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    w->choice = MemberChatDialog::eMenuMessage;
    // Built after the first half, so it records only what this second menu might post.
    ChatRequests requests;
    w->onMemberListRightClick(3);
    EXPECT_TRUE(alive.isNull());
    ASSERT_TRUE(world.roundTrip());
    // The window was gone by the time the message choice would have been acted on, so no chat
    // request was posted.
    EXPECT_TRUE(requests.uids.isEmpty());
}

TEST_F(GroupWindows, MessagesShowTheMemberTableNameAndTheDefaultHead) {
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* w = GroupDlgMange::instance()->window(7);
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 3; }));
    // Waits until the page defines addMsgLeft, so the appended message has a function to go
    // through.
    ASSERT_TRUE(pageReady(w->recvView(), "addMsgLeft"));
    // The sender uid is 3, and the page shows carol's escaped name from the member table, not the
    // name passed here.
    w->appendMess(1000, 3, u"alice", u"hi");
    const QString page =
        w->recvView()->page()->mainFrame()->evaluateJavaScript("document.body.innerHTML").toString();
    EXPECT_TRUE(page.contains("&lt;b&gt;carol&lt;/b&gt;")) << page.toStdString();
    EXPECT_TRUE(page.contains("DefBuddyHeadPic.png"));
}

TEST_F(GroupWindows, TheTabsSwitchBetweenTheChatAndTheIntroPage) {
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* w = GroupDlgMange::instance()->window(7);
    QSkinTab* tabs = w->tabBar();
    EXPECT_TRUE(w->recvView()->isVisible());
    EXPECT_FALSE(w->labelIntroPage()->isVisible());
    // A full press and release on the second tab is needed to switch pages.
    QTest::mousePress(tabs->button(1), Qt::LeftButton);
    QTest::mouseRelease(tabs->button(1), Qt::LeftButton);
    EXPECT_FALSE(w->recvView()->isVisible());
    EXPECT_TRUE(w->labelIntroPage()->isVisible());
}

TEST_F(GroupWindows, ResizingKeepsTheMemberColumnAtTheRightEdge) {
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* w = GroupDlgMange::instance()->window(7);
    QScrollArea* area = w->memberList()->getScroll();
    const QRect listBefore = area->geometry();
    const QRect recvBefore = w->recvView()->geometry();
    // The window grows by 100 pixels in width and 50 in height. The member column moves right by
    // the full 100 and grows by 50, and the chat view takes the extra width.
    w->resize(w->width() + 100, w->height() + 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(area->geometry().left(), listBefore.left() + 100);
    EXPECT_EQ(area->geometry().height(), listBefore.height() + 50);
    // The notice label starts at x 395 and moves right by 100 along with the column.
    EXPECT_EQ(w->labelNounce()->geometry().left(), 395 + 100);
    EXPECT_EQ(w->recvView()->geometry().width(), recvBefore.width() + 100);
}

TEST_F(GroupWindows, ARoomIsEnteredThenListedAndLeftOnClose) {
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    // Bob enters the room before alice's window exists, so the list she asks for already includes
    // him.
    bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaEnter, 0);
    ASSERT_TRUE(bob.roundTrip());

    RoomDlgManage::instance()->showDlg(101, true);
    RoomChatDialog* w = RoomDlgManage::instance()->window(101);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("大厅"));
    EXPECT_EQ(w->labelIntroPage()->text(), QStringLiteral("公共<br>聊天室"));
    EXPECT_EQ(w->labelIntroduction()->text(), QStringLiteral("(不限人数房间) 系统默认分类"));
    EXPECT_EQ(w->memberList()->getScroll()->width(), 200);
    // Entered before the list was asked for: alice is in it.
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 2; }));
    // Rows are looked up by uid; item(1) is alice's own row.
    EXPECT_TRUE(w->memberList()->item(1) != nullptr);
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 2/2"));
    // Opening the window entered alice into the room, and bob sees exactly one member-in packet
    // for it.
    ASSERT_TRUE(pump([&] { return bob.seen[drossel::ePackRoomMemberIn] == 1; }));

    // A listed uid again: one row, the packet's state.
    std::unique_ptr<NetData> again(
        memberPacket(drossel::ePackRoomMemberIn, 2, u"bob", 101, eOnlineStateOffline));
    // A uid already listed updates its row's state; no second row is added.
    RoomDlgManage::instance()->dispatchNetData(again.get());
    EXPECT_EQ(w->memberList()->getCount(), 2);
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 1/2"));

    w->close();
    // Closing sends a leave, which bob sees as one room member-out packet.
    ASSERT_TRUE(pump([&] { return bob.seen[drossel::ePackRoomMemberOut] == 1; }));
    EXPECT_FALSE(RoomDlgManage::instance()->isDlgVisible(101));
}

TEST_F(GroupWindows, ARoomShownAgainListsWhoIsInItNow) {
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaEnter, 0);
    ASSERT_TRUE(bob.roundTrip());
    RoomDlgManage::instance()->showDlg(101, true);
    RoomChatDialog* w = RoomDlgManage::instance()->window(101);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 2; }));

    // Hidden, the window hears of nobody leaving.
    w->hide();
    bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaLeave, 0);
    ASSERT_TRUE(pump([&] { return world.seen[drossel::ePackRoomMemberOut] == 1; }));
    EXPECT_EQ(w->memberList()->getCount(), 2);

    const int listed = world.seen[drossel::ePackRoomMemberIn];
    RoomDlgManage::instance()->showDlg(101, true);
    // Showing the window again asks for the list again; the pump waits until at least one new
    // member-in packet has arrived.
    ASSERT_TRUE(pump([&] { return world.seen[drossel::ePackRoomMemberIn] > listed; }));
    ASSERT_TRUE(world.roundTrip());
    // The list is rebuilt from the server's current answer: bob's stale row is gone and alice's
    // row remains, 1 of 1 online.
    EXPECT_EQ(w->memberList()->getCount(), 1);
    EXPECT_NE(w->memberList()->item(1), nullptr);
    EXPECT_EQ(w->labelOnline()->text(), QStringLiteral("群成员在线： 1/1"));
}

TEST_F(GroupWindows, ARoomIsNotLeftOnCloseWhileOffline) {
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaEnter, 0);
    RoomDlgManage::instance()->showDlg(101, true);
    ASSERT_TRUE(pump([&] { return bob.seen[drossel::ePackRoomMemberIn] == 1; }));
    // With the session marked offline, closing the window sends no leave, so bob sees no
    // member-out.
    SessionInfo::instance()->setOnline(false);
    RoomDlgManage::instance()->window(101)->close();
    ASSERT_TRUE(world.roundTrip());
    ASSERT_TRUE(bob.roundTrip());
    EXPECT_EQ(bob.seen[drossel::ePackRoomMemberOut], 0);
}

// A window whose entering never reached the server (the connection was down as it opened)
// says no Leave as it closes: that would take the user out of a room she is in by other means.
TEST_F(GroupWindows, ARoomNeverEnteredIsNotLeftOnClose) {
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaEnter, 0);
    ASSERT_TRUE(bob.roundTrip());
    // The service is stopped before the window is shown, so its enter request never reaches the
    // server.
    NetService::inst()->stop();
    auto* w = world.adopt(new TestRoomChat());
    w->setChatId(101);
    w->show();

    ASSERT_TRUE(world.alice.login(1, u"alice"));
    SessionInfo::instance()->setOnline(true);
    // Alice enters by an explicit request, not through the window, which still counts itself as
    // never entered.
    NetServiceG::inst()->sendRoomOpera(1, 101, u"alice", eRoomOperaEnter, 0);
    ASSERT_TRUE(pump([&] { return bob.seen[drossel::ePackRoomMemberIn] == 1; }));
    // Closing must not send a leave; bob seeing no member-out confirms that alice stays in the
    // room.
    w->close();
    ASSERT_TRUE(world.roundTrip());
    ASSERT_TRUE(bob.roundTrip());
    EXPECT_EQ(bob.seen[drossel::ePackRoomMemberOut], 0);
}

TEST_F(GroupWindows, RoomMenusAndDoubleClicks) {
    ChatRequests requests;
    GroupWorld::Peer bob(world, 2, u"bob");
    ASSERT_TRUE(bob.ok);
    bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaEnter, 0);
    ASSERT_TRUE(bob.roundTrip());
    auto* w = world.adopt(new TestRoomChat());
    w->setChatId(101);
    w->show();
    ASSERT_TRUE(pump([&] { return w->memberList()->getCount() == 2; }));
    QMemberListSl* list = w->memberList();
    // Row positions depend on the order of the server's answer, so the row index comes from each
    // item's y divided by the 30-pixel row height.
    const int bobRow = list->item(2)->y / 30;
    const int ownRow = list->item(1)->y / 30;

    QTest::mousePress(list, Qt::RightButton, {}, rowCentre(ownRow));
    QTest::mousePress(list, Qt::RightButton, {}, rowCentre(bobRow));
    // Two rows end at y 60, so the press at 150 falls on empty space: it opens no menu and clears
    // the selection.
    QTest::mousePress(list, Qt::RightButton, {}, QPoint(60, 150));
    ASSERT_EQ(w->menus.size(), 2u);
    EXPECT_EQ(texts(w->menus[0]), QStringList{QStringLiteral("查看资料")});
    EXPECT_EQ(texts(w->menus[1]), (QStringList{QStringLiteral("查看资料"), QStringLiteral("发送信息")}));
    EXPECT_FALSE(list->item(2)->selected); // the empty-space press deselected everything

    // Double-clicking her own row posts no chat request; double-clicking bob's row posts one with
    // uid 2.
    QTest::mouseDClick(list, Qt::LeftButton, {}, rowCentre(ownRow));
    QTest::mouseDClick(list, Qt::LeftButton, {}, rowCentre(bobRow));
    ASSERT_TRUE(pump([&] { return !requests.uids.isEmpty(); }));
    // The round trip pumps the events again, so a request from the own row would have arrived by
    // now.
    ASSERT_TRUE(world.roundTrip());
    EXPECT_EQ(requests.uids, QList<int>{2});

    // bob leaves the room while the menu on his row is open.
    w->whileOpen = [&] {
        bob.link.requests->sendRoomOpera(2, 101, u"bob", eRoomOperaLeave, 0);
        pump([&] { return list->item(2) == nullptr; });
    };
    QTest::mousePress(list, Qt::RightButton, {}, rowCentre(bobRow));
    EXPECT_EQ(list->item(2), nullptr);
    EXPECT_EQ(list->getCount(), 1);
}

} // namespace
