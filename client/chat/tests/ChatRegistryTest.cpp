// The pending cache's take rules, and the group and room registries' entries.
#include "ChatTestSupport.h"

#include "chat/ChatBaseDialog.h"
#include "chat/ChatBaseManage.h"
#include "chat/GroupDlgMange.h"
#include "chat/PendingMessageCache.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

ChatMessItem mess(EnChatMessType kind, int sender, int target, const QString& text) {
    ChatMessItem m;
    m.kind = kind;
    m.senderUid = sender;
    m.targetId = target;
    m.html = text;
    return m;
}

QStringList texts(const QList<ChatMessItem>& list) {
    QStringList out;
    for (const auto& m : list)
        out << m.html;
    return out;
}

class PendingCache : public ::testing::Test {
protected:
    void SetUp() override { cache->clear(); }
    void TearDown() override { cache->clear(); }
    PendingMessageCache* cache = PendingMessageCache::instance();
};

TEST_F(PendingCache, TakesByKindAndKeyInArrivalOrder) {
    cache->addChatMess(mess(eChatMessBuddy, 5, 1, "a"));
    cache->addChatMess(mess(eChatMessBuddy, 6, 1, "b"));
    cache->addChatMess(mess(eChatMessBuddy, 5, 1, "c"));
    cache->addChatMess(mess(eChatMessGroup, 7, 9, "group"));
    cache->addChatMess(mess(eChatMessRoom, 7, 9, "room"));
    cache->addChatMess(mess(eChatMessBuddy, 8, 9, "buddy to 9"));
    cache->addChatMess(mess(eChatMessBuddy, 5, 1, "d"));

    QList<ChatMessItem> taken{mess(eChatMessBuddy, 0, 0, "already there")};
    cache->takeBuddyMess(5, taken);
    EXPECT_EQ(texts(taken), (QStringList{"already there", "a", "c", "d"}));
    QList<ChatMessItem> group;
    cache->takeGroupMess(9, group);
    EXPECT_EQ(texts(group), QStringList{"group"});
    QList<ChatMessItem> again;
    cache->takeBuddyMess(5, again);
    EXPECT_TRUE(again.isEmpty()) << "taking twice yields nothing";
    QList<ChatMessItem> room;
    cache->takeRoomMess(9, room);
    EXPECT_EQ(texts(room), QStringList{"room"});
    EXPECT_EQ(cache->messageCount(), 2) << "buddy 6 and the buddy message whose target is 9 stay";
}

TEST_F(PendingCache, PicturesStayApartAndLogOutEmptiesBoth) {
    cache->addChatMess(mess(eChatMessBuddy, 5, 1, "text"));
    ChatImgItem img;
    img.imgId = "p1";
    img.senderUid = 5;
    img.kind = eChatMessBuddy;
    cache->addChatImg(img);
    QList<ChatMessItem> messages;
    cache->takeBuddyMess(5, messages);
    EXPECT_EQ(cache->imageCount(), 1);
    cache->addChatMess(mess(eChatMessGroup, 5, 3, "later"));
    cache->clear();
    EXPECT_EQ(cache->messageCount(), 0);
    EXPECT_EQ(cache->imageCount(), 0);
}

class MemberRegistries : public ::testing::Test {
protected:
    void TearDown() override {
        GroupDlgMange::instance()->clearAll();
        RoomDlgManage::instance()->clearAll();
        for (auto& w : m_hidden)
            delete w.data();
        chat_test::pump([] { return false; }, std::chrono::milliseconds(1));
    }
    chat_test::AppFolder app;
    std::vector<QPointer<QWidget>> m_hidden;
};

TEST_F(MemberRegistries, GroupAndRoomOfOneNumberAreTwoWindowsMadeOnce) {
    GroupDlgMange* groups = GroupDlgMange::instance();
    RoomDlgManage* rooms = RoomDlgManage::instance();
    groups->showDlg(7, true);
    ChatBaseDialog* group = groups->dialog(7);
    groups->showDlg(7, true);
    EXPECT_EQ(groups->dialog(7), group) << "made once";
    rooms->showDlg(7, true);
    ASSERT_NE(rooms->dialog(7), nullptr);
    EXPECT_NE(static_cast<ChatBaseDialog*>(rooms->dialog(7)), group);
    EXPECT_EQ(group->chatType(), eChatMessGroup);
    EXPECT_EQ(rooms->dialog(7)->chatType(), eChatMessRoom);
    EXPECT_FALSE(BuddyDlgManage::instance()->isDlgVisible(7));
}

TEST_F(MemberRegistries, ClearAllClosesVisibleWindowsAndForgetsHiddenOnes) {
    RoomDlgManage* rooms = RoomDlgManage::instance();
    rooms->showDlg(1, true);
    rooms->showDlg(2, true);
    QPointer<QWidget> shown = rooms->dialog(1);
    QPointer<QWidget> hidden = rooms->dialog(2);
    hidden->hide();
    m_hidden.push_back(hidden);
    rooms->clearAll();
    EXPECT_FALSE(shown && shown->isVisible()) << "closed";
    EXPECT_TRUE(hidden) << "a hidden window is forgotten, not closed";
    EXPECT_EQ(rooms->dialog(1), nullptr);
    EXPECT_EQ(rooms->dialog(2), nullptr);

    // A window forgotten earlier that closes late does not take a newer window's entry.
    rooms->showDlg(2, true);
    QWidget* fresh = rooms->dialog(2);
    hidden->close();
    EXPECT_EQ(rooms->dialog(2), fresh);
    EXPECT_TRUE(rooms->isDlgVisible(2));
}

} // namespace
