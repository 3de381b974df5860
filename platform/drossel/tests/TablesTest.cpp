// The buddy, group and room tables, and the codec's handling of bad input.
#include "drossel/Drossel.h"
#include "drossel/protocol/Codec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace drossel;

// The search folds case over both the name and the remark, and an empty text matches every buddy.
// Results are compared in order.
TEST(BuddyTable, SearchFoldsCaseOverNameAndRemark) {
    BuddyInfoManage table;
    table.addBuddy(7, u"Alice", 0, u"", u"", eOnlineStateOffline, u"", u"", u"");
    table.addBuddy(8, u"bob", 0, u"", u"", eOnlineStateOnline, u"", u"", u"123");
    // With this remark "ali" also finds uid 8, and "老" finds it only through the remark.
    table.setRemarkName(8, u"老ALI");
    const struct {
        const char16_t* text;
        std::vector<int> uids;
    } cases[] = {{u"ali", {7, 8}}, {u"BOB", {8}}, {u"", {7, 8}}, {u"zed", {}}, {u"老", {8}}};
    for (const auto& c : cases) {
        std::vector<BUDDY_INFO*> found;
        table.getBuddyByUsername(found, c.text);
        std::vector<int> uids;
        for (auto* b : found)
            uids.push_back(b->uid);
        EXPECT_EQ(uids, c.uids);
    }
}

TEST(BuddyTable, RemarkGivenBeforeTheBuddyIsKeptAndHeadOfAStrangerIsIgnored) {
    BuddyInfoManage table;
    // The remark is given before uid 9 exists, and addBuddy later picks it up. The head given for
    // the stranger is not the one found after the add.
    table.setRemarkName(9, u"同事");
    table.setBuddyHead(9, u"x.png");
    EXPECT_FALSE(table.isExist(9));
    table.addBuddy(9, u"carol", 1, u"g", u"sig", eOnlineStateOffline, u"h.png", u"", u"");
    ASSERT_NE(table.getInfo(9), nullptr);
    EXPECT_EQ(table.getInfo(9)->remark, u"同事");
    EXPECT_EQ(table.getInfo(9)->headpath, u"h.png");
    table.delBuddy(9);
    EXPECT_EQ(table.getInfo(9), nullptr);
}

// addGroup stores a copy, so changes to g afterwards are not seen. updateGroup changes the stored
// record in place.
TEST(GroupTable, AddCopiesUpdateTakesTextsOnlyAndOwnerManages) {
    GroupInfoManage table;
    TGroupInfo g;
    g.id = 4;
    g.ownerUid = 1;
    g.name = u"old";
    table.addGroup(&g);
    TGroupInfo* stored = table.getGroup(4);
    g.name = u"changed after add";
    EXPECT_EQ(stored->name, u"old");
    TGroupInfo edit;
    edit.id = 4;
    edit.name = u"new";
    edit.notice = u"n";
    // edit leaves ownerUid at its default, yet the stored owner stays 1, so only the texts are
    // taken.
    table.updateGroup(&edit);
    EXPECT_EQ(table.getGroup(4), stored); // in place
    EXPECT_EQ(stored->name, u"new");
    EXPECT_EQ(stored->ownerUid, 1);
    EXPECT_TRUE(table.isManager(1, 4));
    EXPECT_FALSE(table.isManager(2, 4));
    // A group that does not exist has no manager.
    EXPECT_FALSE(table.isManager(0, 5));
    EXPECT_EQ(table.getGroupCountByUid(1), 1);
    // RoomInfoManage converts to GroupInfoManage, but its instance is a different table.
    EXPECT_NE(static_cast<GroupInfoManage*>(RoomInfoManage::inst()), GroupInfoManage::inst());
}

TEST(Codec, ChatRecordRoundTripsAndCutsLongTexts) {
    ChatMessage m;
    m.senderUid = 3;
    m.kind = eChatMessGroup;
    m.picCount = 2;
    // 9000 units, longer than a record holds. They come back cut to kHtmlUnits - 1.
    m.html = std::u16string(9000, u'a');
    m.msgId = u"{id}";
    ChatMessage back;
    ASSERT_TRUE(decodeChat(encodeChat(m).data(), encodeChat(m).size(), back));
    EXPECT_EQ(back.html.size(), static_cast<std::size_t>(kHtmlUnits - 1));
    EXPECT_EQ(back.msgId, u"{id}");
    EXPECT_EQ(back.picCount, 2);
}

TEST(Codec, BadChatRecordsAreRefused) {
    ChatMessage m;
    m.html = u"x";
    const std::string good = encodeChat(m);
    ChatWire head;
    // Copies the header out with memcpy, changes it, and copies it back. The record is never read
    // in place from the string's buffer.
    auto with = [&](auto change) {
        std::string bytes = good;
        std::memcpy(&head, bytes.data(), sizeof head);
        change(head);
        std::memcpy(bytes.data(), &head, sizeof head);
        return bytes;
    };
    // The records are one byte short, two bytes long, a changed picCount, a changed kind, an html
    // length of kHtmlUnits, and a cut to 10 bytes. decodeChat must refuse each of them.
    const std::string cases[] = {
        good.substr(0, good.size() - 1),
        good + "xx",
        with([](ChatWire& h) { h.picCount = 5; }),
        with([](ChatWire& h) { h.kind = 3; }),
        with([](ChatWire& h) { h.lengths[eTextHtml] = kHtmlUnits; }),
        good.substr(0, 10),
    };
    for (const auto& bytes : cases) {
        ChatMessage out;
        EXPECT_FALSE(decodeChat(bytes.data(), bytes.size(), out));
    }
}

TEST(Codec, PictureCountMustMatchTheBytesThatFollow) {
    PackFileImg head{};
    head.byteCount = 4;
    // byteCount 4 followed by exactly four bytes is accepted. One extra byte or a negative count
    // is refused.
    const std::string good = bytesOf(head) + "abcd";
    EXPECT_NE(decodeFilePacket(ePackFileImg, good.data(), good.size()), nullptr);
    const std::string longer = good + "e";
    EXPECT_EQ(decodeFilePacket(ePackFileImg, longer.data(), longer.size()), nullptr);
    head.byteCount = -1;
    const std::string negative = bytesOf(head);
    EXPECT_EQ(decodeFilePacket(ePackFileImg, negative.data(), negative.size()), nullptr);
    // A chat-channel type is not a file packet.
    const std::string state = bytesOf(PackState{});
    EXPECT_EQ(decodeFilePacket(ePackBuddyState, state.data(), state.size()), nullptr);
}
