// The contact lists after a login, with the real chat server and forum stand-ins.
#include "PanelFixture.h"

#include "core/SessionInfo.h"
#include "panel/MoveFriendDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "panel/TeamEditDialog.h"
#include "vantor/QQTree.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

using namespace panel_test;

namespace {

class ContactLoading : public PanelFixture {
protected:
    void login(const SiteShape& shape) {
        startServers(shape);
        body = std::make_unique<QQChildDialog>(nullptr);
        controller.attach(body.get());
        controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
    }
    // Every friend has its row and the end of the load was reported.
    bool loaded(int friends, int applied = 1) {
        return pump([&] {
            return body->friendTree()->itemCount() == friends && !body->isLoadingRelations() &&
                   chat->core().relationsApplied(kOwnUid) >= applied;
        });
    }
    std::vector<int> teamIds() const {
        std::vector<QSkinTreeFriendTeam*> teams;
        body->friendTree()->getTeams(&teams);
        std::vector<int> ids;
        for (const auto* t : teams)
            ids.push_back(t->getId());
        return ids;
    }
    int teamOf(int uid) const {
        std::vector<QSkinTreeFriendTeam*> teams;
        body->friendTree()->getTeams(&teams);
        for (const auto* t : teams)
            if (t->isExist(uid))
                return t->getId();
        return 0;
    }

    std::unique_ptr<QQChildDialog> body;
};

TEST_F(ContactLoading, LoadsTeamsFriendsGroupsAndRoomsAndEndsOnce) {
    login({40, 5, 4, 3});
    ASSERT_TRUE(loaded(40));
    EXPECT_EQ(teamIds(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(body->friendTree()->getTeamType(1), 0);
    EXPECT_EQ(body->friendTree()->getTeamType(2), 1);
    for (int i = 0; i < 40; ++i) {
        const int uid = kFirstFriend + i;
        EXPECT_EQ(teamOf(uid), 1 + i % 5) << uid;
        const QSkinTreeFriendItem* row = body->friendTree()->getFriend(uid);
        EXPECT_EQ(row->getName(), QStringLiteral("好友%1").arg(i));
        EXPECT_EQ(row->remark, i % 5 == 0 ? QStringLiteral("备注%1").arg(i) : QString());
        EXPECT_EQ(row->qqBadge.visible, i % 3 == 0);
        EXPECT_EQ(row->state, eOnlineStateOffline); // nobody else is online
    }
    // The buddy table holds every friend, with the forum's data.
    const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(kFirstFriend + 1);
    ASSERT_TRUE(info);
    EXPECT_EQ(QString::fromStdU16String(info->sightml), QStringLiteral("签名 <b>1</b>"));
    EXPECT_EQ(QString::fromStdU16String(info->grouptitle), QStringLiteral("注册会员"));
    // Groups in the group tree, rooms only in the room table.
    ASSERT_TRUE(pump([&] { return RoomInfoManage::inst()->ids().size() == 3; }));
    EXPECT_EQ(GroupInfoManage::inst()->ids(), (std::vector<int>{1, 2, 3, 4}));
    for (int id = 1; id <= 4; ++id)
        EXPECT_TRUE(body->groupTree()->isItemExist(id, 1)) << id;
    EXPECT_FALSE(body->groupTree()->isItemExist(5, 1));
    spin(150);
    EXPECT_EQ(chat->core().relationsApplied(kOwnUid), 1);
    EXPECT_EQ(body->friendTree()->itemCount(), 40);
}

TEST_F(ContactLoading, OnlineFriendsComeFirstInTheirTeamAndFollowLaterStates) {
    startServers({12, 2, 0, 0});
    // Friends 1004 and 1010 (both team 1) are online before the user logs in.
    Member a(chatPort, kFirstFriend + 4, u"好友4");
    Member b(chatPort, kFirstFriend + 10, u"好友10");
    ASSERT_TRUE(pump([&] { return a.loggedIn() && b.loggedIn(); }));
    body = std::make_unique<QQChildDialog>(nullptr);
    controller.attach(body.get());
    controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
    ASSERT_TRUE(loaded(12));
    const QSkinTreeFriendTeam* team = body->friendTree()->getTeam(1);
    std::vector<int> order;
    for (const QSkinTreeItem* item : team->items)
        order.push_back(item->getId());
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 2), (std::set<int>{1004, 1010}));
    EXPECT_EQ(team->onlineCount(), 2);
    EXPECT_EQ(body->friendTree()->getFriend(1004)->state, eOnlineStateOnline);
    EXPECT_EQ(body->friendTree()->getFriend(1000)->state, eOnlineStateOffline);
}

TEST_F(ContactLoading, AReconnectDuringTheLoadStartsClean) {
    // The first relation record is in: the connection drops and is made again.
    bool dropped = false;
    controller.afterPacket = [&](int type) {
        if (type == drossel::ePackRelation && !dropped) {
            dropped = true;
            EXPECT_TRUE(body->isLoadingRelations());
            controller.reconnect();
        }
    };
    login({300, 6, 2, 1});
    ASSERT_TRUE(pump([&] { return controller.connects == 2; }));
    ASSERT_TRUE(loaded(300));
    spin(150);
    EXPECT_EQ(body->friendTree()->itemCount(), 300); // each friend once
    EXPECT_EQ(teamIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(body->pendingRelations(), 0);
    EXPECT_LE(chat->core().relationsApplied(kOwnUid), 2);
}

// Rows are built a slice at a time: one tick never builds the whole list, however much waits.
TEST_F(ContactLoading, OneTickBuildsOnlyItsSlice) {
    constexpr int kFriends = 300;
    startServers({kFriends, 2, 0, 0});
    body = std::make_unique<QQChildDialog>(nullptr);
    body->setRelationSliceMs(0); // one row a tick
    controller.attach(body.get());
    controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
    ASSERT_TRUE(pump([&] { return body->pendingRelations() + body->friendTree()->itemCount() == kFriends; }));
    const int built = body->friendTree()->itemCount();
    body->onTimerAddFriend();
    EXPECT_EQ(body->friendTree()->itemCount(), built + 1);
    EXPECT_TRUE(body->isLoadingRelations());
    body->setRelationSliceMs(QQChildDialog::kRelationSliceMs);
    EXPECT_TRUE(loaded(kFriends));
}

TEST_F(ContactLoading, ARefusedLoginAsksForNothing) {
    startServers({5, 1, 1, 1});
    body = std::make_unique<QQChildDialog>(nullptr);
    drossel::PackLogin refused{};
    refused.result = 0;
    NetData packet(drossel::ePackLogin, sizeof refused);
    std::memcpy(packet.data, &refused, sizeof refused);
    body->net_notify_resp(&packet);
    spin(300);
    EXPECT_EQ(BuddyInfoManage::inst()->isExist(kFirstFriend), false);
}

TEST_F(ContactLoading, MenuChangesReachTheServerAndComeBackOnTheNextLoad) {
    login({6, 2, 2, 0});
    ASSERT_TRUE(loaded(6));
    Member friend0(chatPort, kFirstFriend, u"好友0");
    ASSERT_TRUE(pump([&] { return friend0.loggedIn(); }));

    // A new team: the largest id plus 1.
    answerModal([](QWidget* w) {
        w->findChild<QLineEdit*>()->setText(QStringLiteral("同学"));
        clickButton(w, QStringLiteral("保存"));
    });
    body->runTeamMenu(1, 0);
    EXPECT_EQ(teamIds(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(body->friendTree()->getTeamType(3), 1);

    // Friend 1001 (team 2) moves to the new team and gets a remark.
    answerModal([](QWidget* w) {
        auto* box = w->findChild<QComboBox*>();
        box->setCurrentIndex(box->findText(QStringLiteral("同学")));
        clickButton(w, QStringLiteral("保存"));
    });
    body->runFriendMenu(4, 2, 1001);
    EXPECT_EQ(teamOf(1001), 3);
    answerModal([](QWidget* w) {
        w->findChild<QLineEdit*>()->setText(QStringLiteral("老同学"));
        clickButton(w, QStringLiteral("保存"));
    });
    body->runFriendMenu(3, 3, 1001);
    EXPECT_EQ(body->friendTree()->getFriend(1001)->shownName(), QStringLiteral("老同学"));

    // Friend 1000 is deleted once the forum let him go: the friend hears of it.
    answerModal([](QWidget* w) { clickButton(w, QStringLiteral("是")); });
    body->deleteFriend(1000);
    ASSERT_TRUE(pump([&] { return !body->friendTree()->getFriend(1000); }));
    EXPECT_FALSE(BuddyInfoManage::inst()->isExist(1000));
    ASSERT_TRUE(pump([&] {
        return std::count(friend0.types.begin(), friend0.types.end(), drossel::ePackFriendRemoved) == 1;
    }));

    // The next login shows what the server kept.
    controller.reconnect();
    ASSERT_TRUE(pump([&] { return controller.connects == 2; }));
    ASSERT_TRUE(loaded(5, 2));
    EXPECT_EQ(teamIds(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(teamOf(1001), 3);
    EXPECT_EQ(body->friendTree()->getFriend(1001)->remark, QStringLiteral("老同学"));
    EXPECT_FALSE(body->friendTree()->getFriend(1000));
    const bool refusals =
        std::any_of(controller.results.begin(), controller.results.end(),
                    [](const drossel::PackCmd& c) { return c.code == drossel::eCmdResultRejected; });
    EXPECT_FALSE(refusals);
}

// The forum says who are friends and the chat server follows it at each login: a removal the
// forum did not keep would come back then, the user never told. So it is not made, and he is.
TEST_F(ContactLoading, AFriendTheForumDidNotLetGoStaysAndTheUserIsTold) {
    login({3, 1, 0, 0});
    ASSERT_TRUE(loaded(3));
    Member friend0(chatPort, kFirstFriend, u"好友0");
    ASSERT_TRUE(pump([&] { return friend0.loggedIn(); }));
    forumServer.reset(); // gone: its address refuses

    QString told;
    answerModal([&told](QWidget* question) {
        answerModal([&told](QWidget* notice) {
            told = notice->findChild<QLabel*>(QStringLiteral("label"))->text();
            clickButton(notice, QStringLiteral("确定"));
        });
        clickButton(question, QStringLiteral("是"));
    });
    body->deleteFriend(kFirstFriend);
    ASSERT_TRUE(pump([&] { return !told.isEmpty(); })) << "the user is told";
    EXPECT_EQ(told, QStringLiteral("删除好友失败，请稍后再试"));
    EXPECT_TRUE(body->friendTree()->getFriend(kFirstFriend));
    EXPECT_TRUE(BuddyInfoManage::inst()->isExist(kFirstFriend));

    // The chat server was not told either: the next load lists him, and he heard nothing.
    ASSERT_NO_FATAL_FAILURE(startForum());
    controller.reconnect();
    ASSERT_TRUE(pump([&] { return controller.connects == 2; }));
    ASSERT_TRUE(loaded(3, 2));
    EXPECT_TRUE(body->friendTree()->getFriend(kFirstFriend));
    EXPECT_EQ(std::count(friend0.types.begin(), friend0.types.end(), drossel::ePackFriendRemoved), 0);
}

TEST_F(ContactLoading, TheServerRefusesWhatTheUserMayNotDo) {
    login({3, 1, 2, 0});
    ASSERT_TRUE(loaded(3));
    ASSERT_TRUE(pump([&] { return GroupInfoManage::inst()->getGroup(2) != nullptr; }));
    // Group 2 belongs to friend 1000: dissolving it is refused, also when sent directly.
    EXPECT_EQ(GroupInfoManage::inst()->getGroup(2)->ownerUid, kFirstFriend);
    NetServiceG::inst()->sendDelGroup(kOwnUid, 2);
    // A uid that is no friend cannot be deleted.
    NetServiceG::inst()->sendDelFriend(kOwnUid, 4242);
    ASSERT_TRUE(pump([&] { return controller.results.size() >= 2; }));
    for (const drossel::PackCmd& c : controller.results)
        EXPECT_EQ(c.code, drossel::eCmdResultRejected);
    std::vector<int> answered;
    for (const drossel::PackCmd& c : controller.results)
        answered.push_back(c.request);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<int>{drossel::eReqDelFriend, drossel::eReqDelGroup}));

    // Leaving group 2 as a member is allowed: row, record and chat window go.
    QSignalSpy closed(body.get(), &QQChildDialog::sig_show_group_chat_dlg);
    answerModal([](QWidget* w) { clickButton(w, QStringLiteral("是")); });
    body->runGroupMenu(3, 2, false);
    EXPECT_FALSE(body->groupTree()->isItemExist(2, 1));
    EXPECT_FALSE(GroupInfoManage::inst()->getGroup(2));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0), (QVariantList{2, false}));
    spin(200);
    EXPECT_EQ(controller.results.size(), 2u);

    // Dissolving an own group: row gone, record kept, chat closed.
    answerModal([](QWidget* w) { clickButton(w, QStringLiteral("是")); });
    body->runGroupMenu(3, 1, true);
    EXPECT_FALSE(body->groupTree()->isItemExist(1, 1));
    EXPECT_TRUE(GroupInfoManage::inst()->getGroup(1));
    spin(200);
    EXPECT_EQ(controller.results.size(), 2u);
}

TEST_F(ContactLoading, MenusOfferWhatLiesUnderThePointer) {
    login({4, 2, 2, 0});
    ASSERT_TRUE(loaded(4));
    ASSERT_TRUE(pump([&] { return GroupInfoManage::inst()->getGroup(2) != nullptr; }));
    struct Case {
        std::function<void()> press;
        QStringList items;
    };
    const Case cases[] = {
        {[&] { body->onFriendTreeRClick(0, 0); }, {"添加分组"}},
        {[&] { body->onFriendTreeRClick(2, 0); }, {"添加分组", "修改分组", "删除分组"}},
        {[&] { body->onFriendTreeRClick(2, 1001); },
         {"站内短信", "查看资料", "修改备注", "移动联系人", "删除好友"}},
        {[&] { body->onGroupTreeRClick(1, 1); }, {"发送群消息", "查看/修改群资料", "解散群"}},
        {[&] { body->onGroupTreeRClick(1, 2); }, {"发送群消息", "查看群资料", "退出群"}},
        {[&] { body->onGroupTreeRClick(0, 0); }, {"创建群组", "查找添加群"}},
    };
    for (const Case& c : cases) {
        QStringList items;
        answerMenu(&items);
        c.press();
        EXPECT_EQ(items, c.items);
    }
    // The default team (kind 0) and an unknown group have no menu.
    for (const auto& press : {std::function<void()>([&] { body->onFriendTreeRClick(1, 0); }),
                              std::function<void()>([&] { body->onGroupTreeRClick(1, 99); })}) {
        QStringList items;
        QPointer<QTimer> wait = answerMenu(&items);
        press();
        EXPECT_TRUE(items.isEmpty());
        delete wait;
    }
    // A chosen item runs: the group chat is asked for.
    QSignalSpy chat(body.get(), &QQChildDialog::sig_show_group_chat_dlg);
    QStringList items;
    answerMenu(&items, QStringLiteral("发送群消息"));
    body->onGroupTreeRClick(1, 2);
    ASSERT_EQ(chat.count(), 1);
    EXPECT_EQ(chat.at(0), (QVariantList{2, true}));
}

TEST_F(ContactLoading, TeamsRenamedAndDeletedStaySoOnTheServer) {
    login({6, 3, 0, 0});
    ASSERT_TRUE(loaded(6));
    answerModal([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("修改分组"));
        EXPECT_EQ(w->findChild<QLineEdit*>()->text(), QStringLiteral("分组2"));
        w->findChild<QLineEdit*>()->setText(QStringLiteral("同事"));
        clickButton(w, QStringLiteral("保存"));
    });
    body->runTeamMenu(2, 2);
    EXPECT_EQ(body->friendTree()->getTeam(2)->getName(), QStringLiteral("同事"));
    // Declining keeps the team.
    answerModal([](QWidget* w) { clickButton(w, QStringLiteral("否")); });
    body->runTeamMenu(3, 3);
    EXPECT_TRUE(body->friendTree()->getTeam(3));
    answerModal([](QWidget* w) { clickButton(w, QStringLiteral("是")); });
    body->runTeamMenu(3, 3);
    EXPECT_FALSE(body->friendTree()->getTeam(3));
    EXPECT_EQ(body->friendTree()->itemCount(), 4); // its rows went with it, the buddies stay
    EXPECT_TRUE(BuddyInfoManage::inst()->isExist(1002));

    spin(200); // the requests reach the server before the connection is dropped
    controller.reconnect();
    ASSERT_TRUE(pump([&] { return controller.connects == 2; }));
    ASSERT_TRUE(loaded(6, 2));
    EXPECT_EQ(teamIds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(body->friendTree()->getTeam(2)->getName(), QStringLiteral("同事"));
    EXPECT_EQ(teamOf(1002), 1); // the server put the friends of the deleted team in team 1
}

TEST_F(ContactLoading, AClosedBodyTakesNoMorePackets) {
    login({2, 1, 0, 0});
    ASSERT_TRUE(loaded(2));
    EXPECT_NE(NetNotifyManage::inst()->handleOf(body.get()), 0u);
    body->close();
    EXPECT_EQ(NetNotifyManage::inst()->handleOf(body.get()), 0u);
    // Asking with a closed body sends nothing.
    EXPECT_FALSE(NetService::inst()->sendPackCmd(kOwnUid, eCmdBuddyTeams, 0, body.get()));
}

TEST_F(ContactLoading, AnAcceptedFriendGetsAGreyRowUntilTheForumNamesIt) {
    login({2, 1, 0, 0});
    ASSERT_TRUE(loaded(2));
    // 1001 is known already: nothing happens.
    body->onAddFriend(1001);
    EXPECT_EQ(body->friendTree()->itemCount(), 2);
    // A member the forum knows but the list does not hold yet.
    BuddyInfoManage::inst()->delBuddy(1001);
    body->friendTree()->delItem(1001);
    body->onAddFriend(1001);
    const QSkinTreeFriendItem* row = body->friendTree()->getFriend(1001);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->getName(), QStringLiteral("1001"));
    EXPECT_EQ(row->state, eOnlineStateOffline);
    EXPECT_EQ(body->friendTree()->getTeam(1)->items.back()->getId(), 1001);
    ASSERT_TRUE(
        pump([&] { return body->friendTree()->getFriend(1001)->getName() == QStringLiteral("好友1"); }));
    EXPECT_EQ(QString::fromStdU16String(BuddyInfoManage::inst()->getInfo(1001)->username),
              QStringLiteral("好友1"));
}

} // namespace
