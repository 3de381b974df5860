// The chat server's rules, driven frame by frame without sockets.
#include "chatserver/ChatCore.h"
#include "win32/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace drossel;
using chatserver::Side;

namespace {

struct Sent {
    Side side;
    int client;
    int type;
    std::string body;
    template <class T> T as() const {
        T record{};
        std::memcpy(&record, body.data(), std::min(sizeof(T), body.size()));
        return record;
    }
};

class Recorder : public chatserver::Outbox {
public:
    bool send(Side side, int client, int type, const std::string& body) override {
        sent.push_back(Sent{side, client, type, body});
        return true;
    }
    std::vector<Sent> take(Side side, int client, int type) {
        std::vector<Sent> out, rest;
        for (auto& s : sent)
            (s.side == side && s.client == client && s.type == type ? out : rest).push_back(std::move(s));
        sent = std::move(rest);
        return out;
    }
    std::vector<Sent> sent;
};

class ChatCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        sitedata::SiteData d;
        for (int uid = 1; uid <= 3; ++uid)
            d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        d.friends = {sitedata::Friend{1, 2, 1, ""}, sitedata::Friend{2, 1, 1, ""}};
        d.groups = {sitedata::Group{10, 1, 1, "g", "", "", {1, 2}},
                    sitedata::Group{20, 2, 1, "r", "", "", {1}}};
        core.load(d);
        for (int client = 1; client <= 3; ++client) {
            core.connected(Side::Chat, client);
            core.connected(Side::File, client);
        }
    }

    template <class T>
    void send(Side side, int client, int type, const T& record, const std::string& tail = {}) {
        const std::string body = bytesOf(record) + tail;
        core.frame(side, client, type, body.data(), body.size());
    }
    void sendChat(int client, const ChatMessage& m) {
        const std::string body = encodeChat(m);
        core.frame(Side::Chat, client, eReqChatMess, body.data(), body.size());
    }
    // Logs uid in on chat connection `client` (uid n on client n by default); returns the token.
    std::array<uint8_t, kTokenBytes> login(int uid, int client) {
        ReqLogin req{};
        req.uid = uid;
        send(Side::Chat, client, eReqLogin, req);
        const auto answers = out.take(Side::Chat, client, ePackLogin);
        EXPECT_EQ(answers.size(), 1u);
        std::array<uint8_t, kTokenBytes> token{};
        if (!answers.empty()) {
            EXPECT_EQ(answers[0].as<PackLogin>().result, 1);
            std::memcpy(token.data(), answers[0].as<PackLogin>().token, token.size());
        }
        return token;
    }
    bool fileLogin(int uid, int client, const std::array<uint8_t, kTokenBytes>& token) {
        ReqFileLogin req{};
        req.uid = uid;
        std::memcpy(req.token, token.data(), token.size());
        send(Side::File, client, eReqFileLogin, req);
        const auto answers = out.take(Side::File, client, ePackFileLogin);
        return answers.size() == 1 && answers[0].as<PackFileResult>().result == 1;
    }
    void upload(int uid, int client, const char16_t* msgId, const char16_t* imgId, const char16_t* ext) {
        ReqImgUpload up{};
        up.uid = uid;
        up.byteCount = 3;
        putText(up.msgId, msgId);
        putText(up.imgId, imgId);
        putText(up.ext, ext);
        send(Side::File, client, eReqImgUpload, up, "abc");
    }
    int refusals(int client) {
        int n = 0;
        for (const auto& s : out.take(Side::Chat, client, ePackCmd))
            n += s.as<PackCmd>().code == eCmdResultRejected;
        return n;
    }

    Recorder out;
    chatserver::ChatCore core{out};
};

ReqGroupOpera groupOp(int uid, int id, int op = 0, int member = 0) {
    ReqGroupOpera r{};
    r.uid = uid;
    r.id = id;
    r.op = op;
    r.memberUid = member;
    return r;
}

TEST_F(ChatCoreTest, ChangesWithoutTheRightToMakeThemAreRefused) {
    login(1, 1);
    login(2, 2);
    login(3, 3);
    ReqEditGroup edit{};
    edit.uid = 2;
    edit.id = 10;
    edit.kind = 1;
    putText(edit.name, u"mine now");
    putText(edit.ownerName, u"user2"); // the owner named in the request counts for nothing
    ReqTeam team1{};
    team1.uid = 2;
    team1.teamId = 1;
    ReqFriend move{};
    move.uid = 2;
    move.friendUid = 1;
    move.value1 = 99;
    ReqFriend answer{};
    answer.uid = 2;
    answer.friendUid = 3;
    ReqRecord record{};
    record.uid = 3;
    record.chatId = 10;
    record.cmd = eCmdGroupRecordCount;
    ReqCmd members{};
    members.uid = 3;
    members.cmd = eCmdGroupMembers;
    members.param = 10;
    const struct {
        const char* what;
        std::function<void()> request;
        int client;
    } cases[] = {
        {"edit another's group", [&] { send(Side::Chat, 2, eReqEditGroup, edit); }, 2},
        {"remove a member as a member", [&] { send(Side::Chat, 2, eReqGroupOpera, groupOp(2, 10, 3, 1)); },
         2},
        {"dissolve another's group", [&] { send(Side::Chat, 2, eReqDelGroup, groupOp(2, 10)); }, 2},
        {"owner quits", [&] { send(Side::Chat, 1, eReqGroupOpera, groupOp(1, 10, 1)); }, 1},
        {"delete the default team", [&] { send(Side::Chat, 2, eReqTeamDelete, team1); }, 2},
        {"move to a team that is not there", [&] { send(Side::Chat, 2, eReqMoveFriend, move); }, 2},
        {"answer a request never made", [&] { send(Side::Chat, 2, eReqAddFriendRet, answer); }, 2},
        {"history of a group not joined", [&] { send(Side::Chat, 3, eReqRecordCount, record); }, 3},
        {"members of a group not joined", [&] { send(Side::Chat, 3, eReqCmd, members); }, 3},
        {"speak for another uid", [&] { send(Side::Chat, 3, eReqDelGroup, groupOp(1, 10)); }, 3},
    };
    for (const auto& c : cases) {
        c.request();
        EXPECT_EQ(refusals(c.client), 1) << c.what;
    }
    // The group is still there, unchanged, with both members.
    members.uid = 1;
    send(Side::Chat, 1, eReqCmd, members);
    EXPECT_EQ(out.take(Side::Chat, 1, ePackGroupMemberIn).size(), 2u);
    ReqRoomList list{};
    list.uid = 2;
    send(Side::Chat, 2, eReqGroupList, list);
    const auto groups = out.take(Side::Chat, 2, ePackGroupInfo);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(textOf(groups[0].as<PackGroupRoom>().name), u"g");
}

TEST_F(ChatCoreTest, BothSidesOfAnAcceptedFriendRequestLearnTheOthersState) {
    login(1, 1);
    login(3, 3);
    out.sent.clear();
    ReqFriend ask{};
    ask.uid = 3;
    ask.friendUid = 1;
    send(Side::Chat, 3, eReqAddFriend, ask);
    ASSERT_EQ(out.take(Side::Chat, 1, ePackFriendRequest).size(), 1u);
    // As the accepting client does it: the new-friend command first, then the answer.
    ReqCmd newFriend{};
    newFriend.uid = 1;
    newFriend.cmd = eCmdNewFriend;
    newFriend.param = 3;
    send(Side::Chat, 1, eReqCmd, newFriend);
    ReqFriend accept{};
    accept.uid = 1;
    accept.friendUid = 3;
    accept.value1 = eAddFriendAccepted;
    send(Side::Chat, 1, eReqAddFriendRet, accept);
    auto states = out.take(Side::Chat, 1, ePackBuddyState);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].as<PackState>().uid, 3);
    EXPECT_EQ(states[0].as<PackState>().state, eOnlineStateOnline);

    ASSERT_EQ(out.take(Side::Chat, 3, ePackFriendAnswer).size(), 1u);
    newFriend.uid = 3;
    newFriend.param = 1;
    send(Side::Chat, 3, eReqCmd, newFriend);
    states = out.take(Side::Chat, 3, ePackBuddyState);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].as<PackState>().uid, 1);
    EXPECT_EQ(states[0].as<PackState>().state, eOnlineStateOnline);
}

TEST_F(ChatCoreTest, NothingButVersionAndLoginBeforeLoggingIn) {
    ReqCmd version{};
    version.cmd = eCmdServerVersion;
    send(Side::Chat, 1, eReqCmd, version);
    EXPECT_EQ(out.take(Side::Chat, 1, ePackServerVersion).size(), 1u);
    ReqRoomList list{};
    send(Side::Chat, 1, eReqGroupList, list);
    EXPECT_EQ(refusals(1), 1);
    const std::string junk = "junk";
    core.frame(Side::Chat, 1, eReqLogin, junk.data(), junk.size());
    const auto malformed = out.take(Side::Chat, 1, ePackCmd);
    ASSERT_EQ(malformed.size(), 1u);
    EXPECT_EQ(malformed[0].as<PackCmd>().code, eCmdResultMalformed);
}

TEST_F(ChatCoreTest, FileChannelBindsOnlyWithTheTokenOfTheStandingLogin) {
    const auto token = login(1, 1);
    auto wrong = token;
    wrong[0] ^= 1;
    EXPECT_FALSE(fileLogin(1, 1, wrong));
    EXPECT_FALSE(fileLogin(2, 1, token)); // another uid with alice's token
    EXPECT_TRUE(fileLogin(1, 1, token));
    // A second login of the uid ends the first, and its token with it.
    login(1, 2);
    EXPECT_FALSE(fileLogin(1, 3, token));
}

TEST_F(ChatCoreTest, PicturesAreAnnouncedOnceCompleteAndGivenOnlyToThoseWhoMaySeeThem) {
    const auto t1 = login(1, 1);
    const auto t3 = login(3, 3);
    ASSERT_TRUE(fileLogin(1, 1, t1));
    ASSERT_TRUE(fileLogin(3, 3, t3));
    upload(1, 1, u"{m}", u"a", u".png"); // before the message: kept for it
    EXPECT_EQ(out.take(Side::File, 1, ePackFileUploadAck)[0].as<PackFileResult>().result, 1);
    ChatMessage m;
    m.senderUid = 1;
    m.targetId = 2; // bob is offline
    m.kind = eChatMessBuddy;
    m.picCount = 2;
    m.msgId = u"{m}";
    sendChat(1, m);
    upload(3, 3, u"{m}", u"b", u".png"); // somebody else's message
    EXPECT_EQ(out.take(Side::File, 3, ePackFileUploadAck)[0].as<PackFileResult>().result, 0);
    upload(1, 1, u"{m}", u"b", u".jpg");
    EXPECT_EQ(out.take(Side::File, 1, ePackFileUploadAck)[0].as<PackFileResult>().result, 1);

    const auto t2 = login(2, 2);
    ASSERT_EQ(out.take(Side::Chat, 2, ePackChatMess).size(), 1u);
    const auto ready = out.take(Side::Chat, 2, ePackMsgImgReady);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(textOf(ready[0].as<PackMsgId>().msgId), u"{m}");
    ASSERT_TRUE(fileLogin(2, 2, t2));
    ReqImgFetch fetch{};
    putText(fetch.msgId, u"{m}");
    fetch.uid = 2;
    send(Side::File, 2, eReqImgFetch, fetch);
    EXPECT_EQ(out.take(Side::File, 2, ePackFileImg).size(), 2u);
    EXPECT_EQ(out.take(Side::File, 2, ePackFileDone)[0].as<PackMsgId>().count, 2);
    fetch.uid = 3; // not a party to that conversation
    send(Side::File, 3, eReqImgFetch, fetch);
    EXPECT_TRUE(out.take(Side::File, 3, ePackFileImg).empty());
    EXPECT_EQ(out.take(Side::File, 3, ePackFileDone)[0].as<PackMsgId>().count, 0);
}

// Receivers know a picture by its id: a sender who reuses another's picture id, in a message
// of his own, would replace that picture for them. Its own ids a sender may use again.
TEST_F(ChatCoreTest, APictureIdIsItsSendersAlone) {
    const auto t1 = login(1, 1);
    const auto t3 = login(3, 3);
    ASSERT_TRUE(fileLogin(1, 1, t1));
    ASSERT_TRUE(fileLogin(3, 3, t3));
    const struct {
        int uid;
        const char16_t* msgId;
        const char16_t* imgId;
        int result;
    } cases[] = {{1, u"{a}", u"{p}", 1}, {3, u"{b}", u"{p}", 0}, {3, u"{b}", u"{q}", 1},
                 {1, u"{c}", u"{p}", 1}, {1, u"{c}", u"{q}", 0}, {3, u"{d}", u"{p}", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.msgId) + platform::toUtf8(c.imgId));
        upload(c.uid, c.uid, c.msgId, c.imgId, u".png");
        const auto acks = out.take(Side::File, c.uid, ePackFileUploadAck);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].as<PackFileResult>().result, c.result);
    }
}

TEST_F(ChatCoreTest, PictureNamesThatCouldLeaveTheFolderAreRefused) {
    const auto token = login(1, 1);
    ASSERT_TRUE(fileLogin(1, 1, token));
    const struct {
        const char16_t* imgId;
        const char16_t* ext;
    } cases[] = {{u"../x", u".png"}, {u"a/b", u".png"}, {u"c:x", u".png"}, {u"ok", u"png"},
                 {u"ok", u"./png"},  {u"ok", u".p\\g"}, {u"", u".png"}};
    for (const auto& c : cases) {
        upload(1, 1, u"{n}", c.imgId, c.ext);
        const auto acks = out.take(Side::File, 1, ePackFileUploadAck);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].as<PackFileResult>().result, 0)
            << platform::toUtf8(c.imgId) << platform::toUtf8(c.ext);
    }
}

TEST_F(ChatCoreTest, MembershipChangesReachTheMembers) {
    login(1, 1);
    login(2, 2);
    login(3, 3);
    send(Side::Chat, 3, eReqJoinGroup, groupOp(3, 10));
    EXPECT_EQ(out.take(Side::Chat, 3, ePackGroupRoomNew).size(), 1u);
    const auto joined = out.take(Side::Chat, 1, ePackGroupChange);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].as<PackMembership>().subKind, eMemberJoined);
    EXPECT_EQ(textOf(joined[0].as<PackMembership>().name), u"user3");
    out.sent.clear();

    send(Side::Chat, 1, eReqGroupOpera, groupOp(1, 10, eGroupOperaRemoveMember, 3));
    for (int client : {1, 2, 3}) {
        const auto removed = out.take(Side::Chat, client, ePackGroupChange);
        ASSERT_EQ(removed.size(), 1u) << client;
        EXPECT_EQ(removed[0].as<PackMembership>().subKind, eMemberRemoved);
        EXPECT_EQ(removed[0].as<PackMembership>().secondUid, 3);
    }
    ChatMessage m;
    m.senderUid = 3;
    m.targetId = 10;
    m.kind = eChatMessGroup;
    sendChat(3, m);
    EXPECT_EQ(refusals(3), 1); // no longer a member

    ReqEditGroup edit{};
    edit.uid = 1;
    edit.id = 10;
    edit.kind = 1;
    putText(edit.name, u"renamed");
    send(Side::Chat, 1, eReqEditGroup, edit);
    const auto edited = out.take(Side::Chat, 2, ePackGroupRoomNew);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(textOf(edited[0].as<PackGroupRoom>().name), u"renamed");

    send(Side::Chat, 1, eReqDelGroup, groupOp(1, 10));
    const auto gone = out.take(Side::Chat, 2, ePackGroupChange);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].as<PackMembership>().subKind, eGroupRemoved);
}

TEST_F(ChatCoreTest, NoMoreGroupsThanTheQuotaAndNewIdsAreFresh) {
    login(1, 1);
    ReqEditGroup create{};
    create.uid = 1;
    create.kind = 1;
    create.create = 1;
    putText(create.name, u"n");
    std::set<int> ids;
    for (int i = 0; i < 10; ++i)
        send(Side::Chat, 1, eReqEditGroup, create);
    for (const auto& s : out.take(Side::Chat, 1, ePackGroupRoomNew))
        ids.insert(s.as<PackGroupRoom>().id);
    EXPECT_EQ(ids.size(), 9u); // group 10 was already owned
    EXPECT_EQ(ids.count(10), 0u);
    EXPECT_EQ(ids.count(20), 0u);
    EXPECT_EQ(refusals(1), 1);
}

TEST_F(ChatCoreTest, RoomMessagesGoOnlyToThosePresentAndLeavingIsAnnounced) {
    login(1, 1);
    login(2, 2);
    send(Side::Chat, 1, eReqRoomOpera, groupOp(1, 20, eRoomOperaEnter));
    send(Side::Chat, 2, eReqRoomOpera, groupOp(2, 20, eRoomOperaEnter));
    EXPECT_EQ(out.take(Side::Chat, 1, ePackRoomMemberIn).size(), 1u);
    ChatMessage m;
    m.senderUid = 2;
    m.targetId = 20;
    m.kind = eChatMessRoom;
    sendChat(2, m);
    EXPECT_EQ(out.take(Side::Chat, 1, ePackChatMess).size(), 1u);
    core.disconnected(Side::Chat, 2);
    const auto left = out.take(Side::Chat, 1, ePackRoomMemberOut);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].as<PackMember>().uid, 2);
    EXPECT_FALSE(core.isOnline(2));
}

// What the transport could not write to a receiver that went waits for it, in the order it was
// sent and before what came while it was away, whether the transport reports it before or
// after the connection's end.
TEST_F(ChatCoreTest, MessagesNeverWrittenWaitForTheReceiver) {
    for (const bool reportedFirst : {true, false}) {
        SCOPED_TRACE(reportedFirst ? "unsent reported first" : "disconnect reported first");
        chatserver::ChatCore fresh(out);
        sitedata::SiteData d;
        for (int uid = 1; uid <= 2; ++uid)
            d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        fresh.load(d);
        out.sent.clear();
        const auto loginOn = [&](int uid, int client) {
            fresh.connected(Side::Chat, client);
            ReqLogin req{};
            req.uid = uid;
            const std::string body = bytesOf(req);
            fresh.frame(Side::Chat, client, eReqLogin, body.data(), body.size());
        };
        const auto say = [&](const std::string& text) {
            ChatMessage m;
            m.senderUid = 1;
            m.targetId = 2;
            m.html = platform::fromUtf8(text);
            const std::string body = encodeChat(m);
            fresh.frame(Side::Chat, 1, eReqChatMess, body.data(), body.size());
        };
        loginOn(1, 1);
        loginOn(2, 2);
        for (int i = 0; i < 300; ++i)
            say(std::to_string(i));
        const auto queued = out.take(Side::Chat, 2, ePackChatMess);
        ASSERT_EQ(queued.size(), 300u);
        // The receiver goes with the last 115 never written; one more message comes meanwhile.
        const auto returnUnsent = [&] {
            for (std::size_t i = 185; i < queued.size(); ++i)
                fresh.unsent(Side::Chat, 2, ePackChatMess, queued[i].body.data(), queued[i].body.size());
        };
        if (reportedFirst)
            returnUnsent();
        fresh.disconnected(Side::Chat, 2);
        if (!reportedFirst)
            returnUnsent();
        say("after");
        loginOn(2, 3);
        const auto again = out.take(Side::Chat, 3, ePackChatMess);
        ASSERT_EQ(again.size(), 116u);
        for (std::size_t k = 0; k < again.size(); ++k) {
            ChatMessage m;
            ASSERT_TRUE(decodeChat(again[k].body.data(), again[k].body.size(), m));
            EXPECT_EQ(platform::toUtf8(m.html), k + 1 < again.size() ? std::to_string(185 + k) : "after");
        }
    }
}

TEST_F(ChatCoreTest, ConnectionsWithoutALoginAreOverdueAfterTheTimeOut) {
    login(1, 1);
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(core.overdueLogins(now).empty());
    EXPECT_EQ(core.overdueLogins(now + chatserver::Options().loginTimeout), (std::vector<int>{2, 3}));
}

// Logging in and out tells friends and fellow members, and finds them through indexes: with
// many users, many logins take no longer than a few.
TEST(ChatCoreScale, LoginsDoNotWalkEveryUser) {
    Recorder out;
    chatserver::ChatCore core(out);
    sitedata::SiteData d;
    for (int uid = 1; uid <= 200000; ++uid)
        d.users.push_back(sitedata::User{uid, "u", "", 0, 0, "", "", ""});
    core.load(d);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 2000; ++i) {
        core.connected(Side::Chat, i);
        ReqLogin req{};
        req.uid = i;
        const std::string body = bytesOf(req);
        core.frame(Side::Chat, i, eReqLogin, body.data(), body.size());
        core.disconnected(Side::Chat, i);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(out.sent.size(), 2000u); // one login answer each
}

} // namespace

// A site whose forum vouches for its logins: only a valid, fresh ticket for the uid counts.
TEST(ChatCoreTickets, LoginNeedsTheForumsTicketForThatUid) {
    Recorder out;
    chatserver::ChatCore core{out};
    sitedata::SiteData d;
    for (int uid = 1; uid <= 2; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    d.site.insert("ticketSecret", "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=");
    core.load(d);
    const auto key = *sitedata::ticketKey(d);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string forged = sitedata::issueTicket(key, 1, now + 60);
    forged.back() = forged.back() == 'a' ? 'b' : 'a';
    const struct {
        const char* what;
        std::string ticket;
        int result;
    } cases[] = {
        {"none", "", 0},
        {"another uid's", sitedata::issueTicket(key, 2, now + 60), 0},
        {"expired", sitedata::issueTicket(key, 1, now - 1), 0},
        {"forged", forged, 0},
        {"valid", sitedata::issueTicket(key, 1, now + 60), 1},
    };
    int client = 0;
    for (const auto& c : cases) {
        ++client;
        core.connected(Side::Chat, client);
        ReqLogin req{};
        req.uid = 1;
        std::strncpy(req.ticket, c.ticket.c_str(), sizeof req.ticket - 1);
        const std::string body = bytesOf(req);
        core.frame(Side::Chat, client, eReqLogin, body.data(), body.size());
        const auto answers = out.take(Side::Chat, client, ePackLogin);
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_EQ(answers[0].as<PackLogin>().result, c.result) << c.what;
    }
}
