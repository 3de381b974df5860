// Real clients of the library against the real chat server on loopback.
#include "TestClient.h"
#include "chatserver/ChatServer.h"
#include "drossel/protocol/Codec.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"

#include <gtest/gtest.h>

#include <memory>

using namespace drossel;
using namespace drossel_test;

namespace {

// Three users. uid 1 has two teams and is friends with uid 2 both ways, filing him in team 2 with
// a remark. Group 10 has kind 1 and members 1, 2 and 3; group 20 has kind 2 and only member 1.
const char* kSite = R"({
  "users": [ {"uid": 1, "username": "alice"}, {"uid": 2, "username": "bob"},
             {"uid": 3, "username": "carol"} ],
  "teams": [ {"uid": 1, "id": 1, "name": "我的好友"}, {"uid": 1, "id": 2, "name": "同学"} ],
  "friends": [ {"uid": 1, "fuid": 2, "team": 2, "remark": "小鲍"}, {"uid": 2, "fuid": 1, "team": 1, "remark": ""} ],
  "groups": [ {"id": 10, "kind": 1, "owner": 1, "name": "读书会", "intro": "每周一本", "notice": "周五见",
               "members": [1, 2, 3]},
              {"id": 20, "kind": 2, "owner": 1, "name": "大厅", "intro": "", "notice": "", "members": [1]} ]
})";

class ChatSession : public ::testing::Test {
protected:
    void SetUp() override {
        sitedata::SiteData data;
        std::string error;
        ASSERT_TRUE(sitedata::parse(QByteArray(kSite), data, &error)) << error;
        server = std::make_unique<chatserver::ChatServer>();
        server->load(data);
        chatPort = testing_support::freePort();
        filePort = testing_support::freePort();
        // The file port is drawn again until it differs from the chat port, since the server
        // listens on both.
        while (filePort == chatPort)
            filePort = testing_support::freePort();
        ASSERT_TRUE(server->start(chatPort, filePort));
        // Snapshot taken after the server starts, so at TearDown only packets made during the test
        // must be gone.
        livePackets = NetData::liveCount();
    }
    void TearDown() override {
        // Clients go before the server, and queued events are processed before counting, so
        // packets still waiting for delivery are freed first.
        clients.clear();
        server.reset();
        QCoreApplication::processEvents();            // drops what was queued for the clients' windows
        EXPECT_EQ(NetData::liveCount(), livePackets); // every packet was released once
    }

    // Clients live behind unique_ptr, so references already handed out stay valid when later calls
    // grow the vector.
    TestClient& client() {
        clients.push_back(std::make_unique<TestClient>(chatPort, filePort));
        return *clients.back();
    }
    TestClient& loggedIn(int uid, const char16_t* name) {
        TestClient& c = client();
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a reference.
        EXPECT_TRUE(c.login(uid, name));
        return c;
    }
    // The sender name and the time set here are not what the receiver sees; tests check that the
    // server supplies the account name and a later time.
    static NetParamChatMess message(int from, int to, int kind, const std::u16string& html, int pictures = 0,
                                    const std::u16string& msgId = u"") {
        NetParamChatMess m;
        m.ownUid = from;
        m.ownName = u"whoever";
        m.peerId = to;
        m.message = html;
        m.time = 1700000000;
        m.picCount = pictures;
        m.msgId = msgId;
        m.kind = kind;
        return m;
    }

    std::unique_ptr<chatserver::ChatServer> server;
    std::vector<std::unique_ptr<TestClient>> clients;
    int chatPort = 0;
    int filePort = 0;
    int livePackets = 0;
};

// Reads a text field from a received packet's raw bytes, stopping at the first zero or after
// units.
std::u16string textAt(const Packet& p, std::size_t offset, std::size_t units) {
    return std::u16string(textOf(reinterpret_cast<const char16_t*>(p.bytes.data() + offset), units));
}

TEST_F(ChatSession, LoginAnswersVersionThenSiteAndLoadsContactsInOrder) {
    TestClient& alice = client();
    ASSERT_TRUE(alice.login(1, u"alice"));
    EXPECT_EQ(alice.connects, std::vector<int>{1});

    // The panel's sequence: group list, room list, one relation per forum friend, teams, relations.
    RecordingDialog body;
    NetNotifyManage::inst()->addDialog(&body);
    alice.requests.sendGetGroupList(1);
    alice.requests.sendGetRoomList(1, 20, u"alice");
    alice.requests.sendFriendRelation(1, 2, 0, 0);
    alice.service.sendPackCmd(1, eCmdBuddyTeams, 0, &body);
    // Only the team answers go to this dialog: uid 1 has two teams, and the second one, team 2, is
    // last, with index + 1 equal to count.
    ASSERT_TRUE(pump([&] { return body.packets.size() == 2; }));
    EXPECT_EQ(body.packets[0].type, ePackTeam);
    EXPECT_EQ(textAt(body.packets[1], offsetof(PackTeam, name), kTeamNameUnits), u"同学");
    EXPECT_EQ(body.packets[1].as<PackTeam>().index + 1, body.packets[1].as<PackTeam>().count);
    alice.service.sendPackCmd(1, eCmdRelations, 0, &body);
    ASSERT_TRUE(pump([&] { return body.packets.size() == 3; }));
    const auto& relation = body.packets[2].as<PackRelation>();
    EXPECT_EQ(relation.friendUid, 2);
    EXPECT_EQ(relation.teamId, 2);
    // bob has not logged in during this test, so the relation reports him offline.
    EXPECT_EQ(relation.state, eOnlineStateOffline);
    EXPECT_EQ(textAt(body.packets[2], offsetof(PackRelation, remark), kNameUnits), u"小鲍");
    alice.service.sendPackCmd(1, eCmdRelationsApplied, 0, nullptr);
    NetNotifyManage::inst()->delDialog(&body);

    Packet group, room;
    // The answers to the group and room list requests are taken from the client's own queue rather
    // than from the dialog.
    ASSERT_TRUE(alice.take(ePackGroupInfo, group));
    EXPECT_EQ(group.as<PackGroupRoom>().id, 10);
    EXPECT_EQ(group.as<PackGroupRoom>().ownerUid, 1);
    EXPECT_EQ(textAt(group, offsetof(PackGroupRoom, notice), kIntroUnits), u"周五见");
    ASSERT_TRUE(alice.take(ePackRoomInfo, room));
    EXPECT_EQ(room.as<PackGroupRoom>().kind, eGroupRoomRoom);
    EXPECT_EQ(room.as<PackGroupRoom>().followed, 1);
    EXPECT_EQ(alice.notifyMissed, 0);
}

TEST_F(ChatSession, BuddyMessageCarriesTheServersNameForTheSender) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    Packet state;
    // Being friends, alice is told when bob logs in.
    ASSERT_TRUE(alice.take(ePackBuddyState, state)); // bob came online
    EXPECT_EQ(state.as<PackState>().uid, 2);

    const NetParamChatMess m = message(1, 2, eChatMessBuddy, u"<p>你好 bob</p>");
    ASSERT_TRUE(alice.requests.sendPackChatMess(&m));
    Packet got;
    ASSERT_TRUE(bob.take(ePackChatMess, got));
    const auto& p = got.as<PackChatMess>();
    EXPECT_EQ(p.senderUid, 1);
    // The name arrives as "alice" although message() set "whoever", and the time is later than the
    // one sent.
    EXPECT_EQ(textAt(got, offsetof(PackChatMess, senderName), kLongNameUnits), u"alice");
    EXPECT_EQ(textAt(got, offsetof(PackChatMess, html), kHtmlUnits), u"<p>你好 bob</p>");
    EXPECT_EQ(p.kind, eChatMessBuddy);
    EXPECT_EQ(p.targetId, 2);
    EXPECT_EQ(p.history, 0);
    EXPECT_GT(p.time, 1700000000);
}

TEST_F(ChatSession, GroupMessageReachesOnlineMembersAndWaitsForOfflineOnes) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    const NetParamChatMess m = message(1, 10, eChatMessGroup, u"大家好");
    ASSERT_TRUE(alice.requests.sendPackChatMess(&m));
    Packet got;
    ASSERT_TRUE(bob.take(ePackChatMess, got));
    EXPECT_EQ(got.as<PackChatMess>().targetId, 10);
    EXPECT_EQ(got.as<PackChatMess>().kind, eChatMessGroup);
    EXPECT_TRUE(alice.none(ePackChatMess)); // not back to the sender

    // carol was offline when the message was sent; it reaches her once she logs in.
    TestClient& carol = loggedIn(3, u"carol");
    ASSERT_TRUE(carol.take(ePackChatMess, got));
    EXPECT_EQ(textAt(got, offsetof(PackChatMess, html), kHtmlUnits), u"大家好");
}

TEST_F(ChatSession, RoomMessageWithPictureArrivesOnTheFileChannel) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    Packet entered;
    alice.requests.sendRoomOpera(1, 20, u"alice", eRoomOperaEnter, 0);
    alice.service.sendPackCmd(1, eCmdRoomMembers, 20, nullptr);
    // In the site data only uid 1 belongs to room 20, so the member list holds alice alone.
    ASSERT_TRUE(alice.take(ePackRoomMemberIn, entered)); // alice herself, so she is in
    EXPECT_EQ(entered.as<PackMember>().uid, 1);
    bob.requests.sendRoomOpera(2, 20, u"bob", eRoomOperaEnter, 0);
    ASSERT_TRUE(alice.take(ePackRoomMemberIn, entered));
    EXPECT_EQ(entered.as<PackMember>().uid, 2);
    EXPECT_EQ(entered.as<PackMember>().id, 20);
    EXPECT_EQ(textAt(entered, offsetof(PackMember, name), kNameUnits), u"bob");

    // 8 header bytes plus 50000 filler bytes, 50008 in all, sent under the same msgId as the chat
    // message.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(50000, '\x5a');
    const NetParamChatMess m = message(1, 20, eChatMessRoom, u"看图 <img id=\"img1\">", 1, u"{msg-1}");
    ASSERT_TRUE(alice.requests.sendPackChatMess(&m));
    char* buffer = new char[picture.size()];
    std::copy(picture.begin(), picture.end(), buffer);
    ASSERT_TRUE(alice.uploadG.qt_sendPackImg(u"img1", u"{msg-1}", 0, u".png", u"/tmp/a.png", 1, 20, buffer,
                                             static_cast<int>(picture.size()), eChatMessRoom));

    Packet got, ready, image, done;
    ASSERT_TRUE(bob.take(ePackChatMess, got));
    EXPECT_EQ(got.as<PackChatMess>().picCount, 1);
    // bob first gets the chat message with picCount 1, then a notice on the chat channel that the
    // picture for {msg-1} is ready.
    ASSERT_TRUE(bob.take(ePackMsgImgReady, ready));
    EXPECT_EQ(textAt(ready, offsetof(PackMsgId, msgId), kLongNameUnits), u"{msg-1}");
    // The picture comes over the file channel only after bob asks for this msgId, as a PackFileImg
    // head followed by the bytes.
    bob.download.addMsgId(u"{msg-1}");
    ASSERT_TRUE(bob.take(ePackFileImg, image));
    const auto& head = image.as<PackFileImg>();
    EXPECT_EQ(textAt(image, offsetof(PackFileImg, imgId), kLongNameUnits), u"img1");
    EXPECT_EQ(textAt(image, offsetof(PackFileImg, ext), kExtUnits), u".png");
    EXPECT_EQ(head.senderUid, 1);
    EXPECT_EQ(head.targetId, 20);
    EXPECT_EQ(head.kind, eChatMessRoom);
    ASSERT_EQ(head.byteCount, static_cast<int>(picture.size()));
    EXPECT_EQ(image.bytes.substr(sizeof(PackFileImg)), picture);
    ASSERT_TRUE(bob.take(ePackFileDone, done));
}

TEST_F(ChatSession, HistoryPagesOldestFirstToTheAskingDialog) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    // Messages 第0 to 第24 are sent in this order.
    for (int i = 0; i < 25; ++i) {
        const NetParamChatMess m =
            message(1, 2, eChatMessBuddy, u"第" + platform::fromUtf8(std::to_string(i)));
        alice.requests.sendPackChatMess(&m);
    }
    ASSERT_TRUE(pump([&] { return bob.packets.size() >= 25; }));

    RecordingDialog records;
    NetNotifyManage::inst()->addDialog(&records);
    bob.requests.sendGetRecordCount(1, eCmdBuddyRecordCount, &records);
    ASSERT_TRUE(pump([&] { return records.packets.size() == 1; }));
    EXPECT_EQ(records.packets[0].type, ePackBuddyRecordCount);
    EXPECT_EQ(records.packets[0].as<PackRecordCount>().count, 25);
    // With 25 records and pages of 10, page 3 holds records 20 to 24.
    EXPECT_EQ(records.packets[0].as<PackRecordCount>().pageSize, 10);

    bob.requests.sendGetChatMessRecord(1, 0, 3, eCmdBuddyRecordPage, &records);
    // The count packet stays at index 0, so indexes 1 to 5 are the five records of page 3, oldest
    // first, each flagged as history.
    ASSERT_TRUE(pump([&] { return records.packets.size() == 6; }));
    EXPECT_EQ(textAt(records.packets[1], offsetof(PackChatMess, html), kHtmlUnits), u"第20");
    EXPECT_EQ(textAt(records.packets[5], offsetof(PackChatMess, html), kHtmlUnits), u"第24");
    EXPECT_EQ(records.packets[5].as<PackChatMess>().history, 1);

    // The same conversation seen from the other side, first page.
    RecordingDialog mine;
    NetNotifyManage::inst()->addDialog(&mine);
    // Page 1 of the same conversation, seen from alice's side, holds ten records starting with the
    // oldest.
    alice.requests.sendGetChatMessRecord(2, 0, 1, eCmdBuddyRecordPage, &mine);
    ASSERT_TRUE(pump([&] { return mine.packets.size() == 10; }));
    EXPECT_EQ(textAt(mine.packets[0], offsetof(PackChatMess, html), kHtmlUnits), u"第0");
    NetNotifyManage::inst()->delDialog(&records);
    NetNotifyManage::inst()->delDialog(&mine);
}

TEST_F(ChatSession, FriendRequestAcceptedMakesBothFriends) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& carol = loggedIn(3, u"carol");
    // An answer to a request nobody made is refused.
    carol.requests.sendAddFriendRet(3, 1, u"carol", eAddFriendAccepted);
    Packet refused;
    ASSERT_TRUE(carol.take(ePackCmd, refused));
    EXPECT_EQ(refused.as<PackCmd>().code, eCmdResultRejected);

    // Now that a request exists, the same kind of answer from alice is accepted.
    carol.requests.sendAddFriend(3, 1);
    Packet request;
    ASSERT_TRUE(alice.take(ePackFriendRequest, request));
    EXPECT_EQ(request.as<PackFriendRequest>().uid, 3);
    alice.requests.sendAddFriendRet(1, 3, u"alice", eAddFriendAccepted);
    Packet answer;
    ASSERT_TRUE(carol.take(ePackFriendAnswer, answer));
    EXPECT_EQ(answer.as<PackFriendAnswer>().uid, 1);
    EXPECT_EQ(answer.as<PackFriendAnswer>().answer, eAddFriendAccepted);
    EXPECT_EQ(textAt(answer, offsetof(PackFriendAnswer, name), kNameUnits), u"alice");

    RecordingDialog body;
    NetNotifyManage::inst()->addDialog(&body);
    // carol had no friends in the site data; her one relation is now alice, online.
    carol.service.sendPackCmd(3, eCmdRelations, 0, &body);
    ASSERT_TRUE(pump([&] { return body.packets.size() == 1; }));
    EXPECT_EQ(body.packets[0].as<PackRelation>().friendUid, 1);
    EXPECT_EQ(body.packets[0].as<PackRelation>().state, eOnlineStateOnline);
    NetNotifyManage::inst()->delDialog(&body);
}

TEST_F(ChatSession, SecondLoginOfTheSameUidPutsTheFirstOut) {
    TestClient& first = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    // Logging uid 1 in again from a new client sends the first connection a LoginElsewhere result.
    TestClient& second = loggedIn(1, u"alice");
    Packet kicked;
    ASSERT_TRUE(first.take(ePackCmd, kicked));
    EXPECT_EQ(kicked.as<PackCmd>().code, eCmdResultLoginElsewhere);

    const NetParamChatMess m = message(2, 1, eChatMessBuddy, u"where are you");
    bob.requests.sendPackChatMess(&m);
    Packet got;
    // Messages for uid 1 now reach only the newer connection.
    ASSERT_TRUE(second.take(ePackChatMess, got));
    EXPECT_TRUE(first.none(ePackChatMess));
    // The first connection speaks for nobody any more.
    const NetParamChatMess stale = message(1, 2, eChatMessBuddy, u"still here");
    first.requests.sendPackChatMess(&stale);
    Packet refused;
    ASSERT_TRUE(first.take(ePackCmd, refused));
    EXPECT_EQ(refused.as<PackCmd>().code, eCmdResultRejected);
    EXPECT_TRUE(bob.none(ePackChatMess));
}

TEST_F(ChatSession, ClientThatReconnectsGetsWhatCameMeanwhile) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    Packet state;
    ASSERT_TRUE(alice.take(ePackBuddyState, state));

    alice.service.stop();
    ASSERT_TRUE(pump([&] { return !alice.disconnects.empty(); }));
    EXPECT_EQ(alice.disconnects, std::vector<int>{0}); // closed on this side: no reconnect
    // bob is told that alice went offline.
    ASSERT_TRUE(bob.take(ePackBuddyState, state));
    EXPECT_EQ(state.as<PackState>().state, eOnlineStateOffline);
    EXPECT_FALSE(alice.requests.sendGetGroupList(1)); // nothing goes out while down

    const NetParamChatMess m = message(2, 1, eChatMessBuddy, u"留言");
    bob.requests.sendPackChatMess(&m);
    // Waits until the server no longer counts uid 1 as online before she logs in again.
    ASSERT_TRUE(pump([&] { return !server->core().isOnline(1); }));
    // Cleared so that take can only find packets that arrive after the new login.
    alice.packets.clear();
    ASSERT_TRUE(alice.login(1, u"alice"));
    Packet got;
    // The message sent while she was away arrives after the new login.
    ASSERT_TRUE(alice.take(ePackChatMess, got));
    EXPECT_EQ(textAt(got, offsetof(PackChatMess, html), kHtmlUnits), u"留言");
    ASSERT_TRUE(bob.take(ePackBuddyState, state));
    EXPECT_EQ(state.as<PackState>().state, eOnlineStateOnline);
}

TEST_F(ChatSession, RequestClaimingAnotherUidIsRefused) {
    TestClient& alice = loggedIn(1, u"alice");
    TestClient& bob = loggedIn(2, u"bob");
    // The message claims uid 2 from alice's connection. The refusal names the chat request, and
    // neither side receives the message.
    const NetParamChatMess forged = message(2, 1, eChatMessBuddy, u"I am bob");
    alice.requests.sendPackChatMess(&forged);
    Packet refused;
    ASSERT_TRUE(alice.take(ePackCmd, refused));
    EXPECT_EQ(refused.as<PackCmd>().code, eCmdResultRejected);
    EXPECT_EQ(refused.as<PackCmd>().request, eReqChatMess);
    EXPECT_TRUE(bob.none(ePackChatMess));
    EXPECT_TRUE(alice.none(ePackChatMess));

    // A group change in someone else's name, and a second login on the same connection.
    alice.requests.sendDelGroup(2, 10);
    ASSERT_TRUE(alice.take(ePackCmd, refused));
    EXPECT_EQ(refused.as<PackCmd>().code, eCmdResultRejected);
    // A login as uid 2 on alice's connection still gets a login packet back with result 0, and uid
    // 2 stays online.
    alice.service.sendPackLogin(u"bob", "", 2, "");
    Packet login;
    ASSERT_TRUE(alice.take(ePackLogin, login));
    EXPECT_EQ(login.as<PackLogin>().result, 0);
    EXPECT_TRUE(server->core().isOnline(2));
}

TEST_F(ChatSession, AnswerForADialogThatLeftIsNotDelivered) {
    TestClient& alice = loggedIn(1, u"alice");
    RecordingDialog gone;
    NetNotifyManage::inst()->addDialog(&gone);
    // The count is asked on behalf of a dialog that is removed straight afterwards.
    alice.requests.sendGetRecordCount(10, eCmdGroupRecordCount, &gone);
    NetNotifyManage::inst()->delDialog(&gone);
    // The server answers in order: once the version asked after it is here, the count has
    // arrived too, and was turned away instead of reaching the dialog.
    ASSERT_TRUE(alice.roundTrip());
    EXPECT_TRUE(alice.noneYet(ePackCmd)); // the count was answered, not refused
    EXPECT_TRUE(gone.packets.empty());
    EXPECT_EQ(alice.notified, 0);
    // A dialog never registered cannot name itself.
    RecordingDialog stranger;
    // sendGetRecordCount returns false for a dialog that was never added.
    EXPECT_FALSE(alice.requests.sendGetRecordCount(10, eCmdGroupRecordCount, &stranger));
}

} // namespace
