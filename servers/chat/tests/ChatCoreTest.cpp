// The chat server's rules, driven frame by frame without sockets.
#include "chatserver/ChatCore.h"
#include "sitedata/Members.h"
#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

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
    // A broken connection takes nothing, as the transport refuses it.
    bool send(Side side, int client, int type, const std::string& body) override {
        if (side == Side::Chat && broken.count(client))
            return false;
        sent.push_back(Sent{side, client, type, body});
        return true;
    }
    // Nothing waits unless the test says so: the socket takes all at once.
    std::size_t waiting(Side side, int client) override {
        const auto held = queued.find(client);
        return side == Side::Chat && held != queued.end() ? held->second : 0;
    }
    std::vector<Sent> take(Side side, int client, int type) {
        std::vector<Sent> out, rest;
        for (auto& s : sent)
            (s.side == side && s.client == client && s.type == type ? out : rest).push_back(std::move(s));
        sent = std::move(rest);
        return out;
    }
    std::vector<Sent> sent;
    std::set<int> broken;
    std::map<int, std::size_t> queued; // bytes waiting on a chat connection
};

// The frames of `sent` from `first` on, as the transport hands back what it never wrote.
std::vector<chatserver::Unsent> unsentFrom(const std::vector<Sent>& sent, std::size_t first) {
    std::vector<chatserver::Unsent> unsent;
    for (std::size_t i = first; i < sent.size(); ++i)
        unsent.push_back({sent[i].type, sent[i].body.data(), sent[i].body.size()});
    return unsent;
}

// The texts of the chat messages among `sent`, in order.
std::vector<std::string> texts(const std::vector<Sent>& sent) {
    std::vector<std::string> out;
    for (const Sent& s : sent) {
        ChatMessage m;
        out.push_back(decodeChat(s.body.data(), s.body.size(), m) ? platform::toUtf8(m.html) : "?");
    }
    return out;
}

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
    // A buddy message from uid `from` on its client to `to`, with a text to know it by.
    void say(int from, int to, const std::string& text, int pictures = 0, const std::u16string& msgId = {}) {
        ChatMessage m;
        m.senderUid = from;
        m.targetId = to;
        m.kind = eChatMessBuddy;
        m.html = platform::fromUtf8(text);
        m.picCount = pictures;
        m.msgId = msgId;
        sendChat(from, m);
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
    void upload(int uid, int client, const std::u16string& msgId, const std::u16string& imgId,
                const std::u16string& ext, const std::string& bytes = "abc") {
        ReqImgUpload up{};
        up.uid = uid;
        up.byteCount = static_cast<int32_t>(bytes.size());
        putText(up.msgId, msgId);
        putText(up.imgId, imgId);
        putText(up.ext, ext);
        send(Side::File, client, eReqImgUpload, up, bytes);
    }
    // Whether the last upload acknowledged on the file client was taken.
    bool uploadTaken(int client) {
        const auto acks = out.take(Side::File, client, ePackFileUploadAck);
        EXPECT_EQ(acks.size(), 1u);
        return !acks.empty() && acks.back().as<PackFileResult>().result == 1;
    }
    // The pictures the file client gets for a message: sender uid and picture id of each.
    std::vector<std::pair<int, std::string>> fetch(int uid, int client, const std::u16string& msgId) {
        ReqImgFetch req{};
        req.uid = uid;
        putText(req.msgId, msgId);
        send(Side::File, client, eReqImgFetch, req);
        std::vector<std::pair<int, std::string>> pictures;
        for (const Sent& s : out.take(Side::File, client, ePackFileImg))
            pictures.emplace_back(s.as<PackFileImg>().senderUid,
                                  platform::toUtf8(textOf(s.as<PackFileImg>().imgId)));
        out.take(Side::File, client, ePackFileDone);
        return pictures;
    }
    // Users 1 and 2 log in; 1 sends 2 the messages "0" to "<count - 1>" (returned as queued to
    // client 2); then 2's connection breaks, and refuses the message "refused".
    std::vector<Sent> queueThenBreak(int count) {
        login(1, 1);
        login(2, 2);
        for (int i = 0; i < count; ++i)
            say(1, 2, std::to_string(i));
        auto queued = out.take(Side::Chat, 2, ePackChatMess);
        out.broken.insert(2);
        say(1, 2, "refused");
        return queued;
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

// Receivers keep a picture under its sender and its id: a group member who reads the victim's
// picture id from its message, and uploads a picture of that id first, takes nothing from it;
// nor can he add to the victim's message.
TEST_F(ChatCoreTest, NobodyTakesAnotherSendersPictureIds) {
    const auto t1 = login(1, 1);
    const auto t2 = login(2, 2);
    ASSERT_TRUE(fileLogin(1, 1, t1));
    ASSERT_TRUE(fileLogin(2, 2, t2));
    ChatMessage m;
    m.senderUid = 1;
    m.targetId = 10;
    m.kind = eChatMessGroup;
    m.html = u"<img id=\"{p}\">";
    m.picCount = 1;
    m.msgId = u"{v}";
    sendChat(1, m); // the message goes before its picture
    ASSERT_EQ(out.take(Side::Chat, 2, ePackChatMess).size(), 1u);
    upload(2, 2, u"{v}", u"{p}", u".png", "fake");
    EXPECT_FALSE(uploadTaken(2)) << "added to another's message";
    upload(2, 2, u"{x}", u"{p}", u".png", "fake");
    EXPECT_TRUE(uploadTaken(2)) << "a sender's own message may use any picture id";
    upload(1, 1, u"{v}", u"{p}", u".png", "real");
    EXPECT_TRUE(uploadTaken(1));
    EXPECT_EQ(out.take(Side::Chat, 2, ePackMsgImgReady).size(), 1u);
    EXPECT_EQ(fetch(2, 2, u"{v}"), (std::vector<std::pair<int, std::string>>{{1, "{p}"}}));
}

// The store of waiting pictures is shared by senders: a sender past either bound loses its own
// oldest, never another's waiting picture.
TEST(ChatCorePictureShares, OneSendersFloodLeavesTheOthersPicturesWaiting) {
    const struct {
        const char* bound;
        std::size_t messages;
        std::size_t bytes;
    } cases[] = {{"messages", 8, 1u << 20}, {"bytes", 1000, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        Recorder out;
        chatserver::Options options;
        options.pendingPicturesLimit = c.messages;
        options.pictureBytesLimit = c.bytes;
        chatserver::ChatCore core(out, options);
        sitedata::SiteData d;
        for (int uid = 1; uid <= 3; ++uid)
            d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        core.load(d);
        std::array<std::array<uint8_t, kTokenBytes>, 4> tokens{};
        for (int uid = 1; uid <= 3; ++uid) {
            core.connected(Side::Chat, uid);
            core.connected(Side::File, uid);
            ReqLogin login{};
            login.uid = uid;
            const std::string body = bytesOf(login);
            core.frame(Side::Chat, uid, eReqLogin, body.data(), body.size());
            std::memcpy(tokens[uid].data(), out.take(Side::Chat, uid, ePackLogin).at(0).as<PackLogin>().token,
                        kTokenBytes);
            ReqFileLogin file{};
            file.uid = uid;
            std::memcpy(file.token, tokens[uid].data(), kTokenBytes);
            const std::string fileBody = bytesOf(file);
            core.frame(Side::File, uid, eReqFileLogin, fileBody.data(), fileBody.size());
        }
        const auto upload = [&](int uid, const std::u16string& msgId, const std::string& bytes) {
            ReqImgUpload up{};
            up.uid = uid;
            up.byteCount = static_cast<int32_t>(bytes.size());
            putText(up.msgId, msgId);
            putText(up.imgId, u"{i}");
            putText(up.ext, u".png");
            const std::string body = bytesOf(up) + bytes;
            core.frame(Side::File, uid, eReqImgUpload, body.data(), body.size());
        };
        upload(1, u"{mine}", std::string(40, 'v')); // before its message: it waits for it
        for (int i = 0; i < 50; ++i)
            upload(3, u"{flood" + platform::fromUtf8(std::to_string(i)) + u"}", std::string(30, 'f'));
        ChatMessage m;
        m.senderUid = 1;
        m.targetId = 2;
        m.kind = eChatMessBuddy;
        m.picCount = 1;
        m.msgId = u"{mine}";
        const std::string body = encodeChat(m);
        core.frame(Side::Chat, 1, eReqChatMess, body.data(), body.size());
        EXPECT_EQ(out.take(Side::Chat, 2, ePackMsgImgReady).size(), 1u);
        EXPECT_LE(core.pendingPictures(), c.messages);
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
    core.disconnected(Side::Chat, 2, {});
    const auto left = out.take(Side::Chat, 1, ePackRoomMemberOut);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].as<PackMember>().uid, 2);
    EXPECT_FALSE(core.isOnline(2));
}

// What the transport could not write to a receiver that went waits for its next login, in the
// order it was sent: what was queued and is handed back with the loss, then what its broken
// connection refused at once, then what came while it was away.
TEST_F(ChatCoreTest, MessagesNeverWrittenWaitForTheReceiverInOrder) {
    const auto queued = queueThenBreak(300);
    ASSERT_EQ(queued.size(), 300u);
    core.disconnected(Side::Chat, 2, unsentFrom(queued, 185)); // the last 115 never written
    say(1, 2, "away");
    login(2, 3);
    std::vector<std::string> expected;
    for (int i = 185; i < 300; ++i)
        expected.push_back(std::to_string(i));
    expected.insert(expected.end(), {"refused", "away"});
    EXPECT_EQ(texts(out.take(Side::Chat, 3, ePackChatMess)), expected);
}

// A login that takes over a connection the transport has broken waits for that connection's
// end: what the broken one still held, and what it refused meanwhile, reaches the user first
// and in order. A held login whose own connection goes first is forgotten.
TEST_F(ChatCoreTest, ALoginOverABrokenConnectionWaitsForItsEnd) {
    const auto queued = queueThenBreak(10);
    for (int client : {3, 4}) {
        core.connected(Side::Chat, client);
        ReqLogin req{};
        req.uid = 2;
        send(Side::Chat, client, eReqLogin, req);
        EXPECT_TRUE(out.take(Side::Chat, client, ePackLogin).empty()) << "answered before the end of 2";
    }
    say(1, 2, "while held");
    core.disconnected(Side::Chat, 4, {});
    core.disconnected(Side::Chat, 2, unsentFrom(queued, 5));
    const auto answers = out.take(Side::Chat, 3, ePackLogin);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].as<PackLogin>().result, 1);
    EXPECT_TRUE(out.take(Side::Chat, 4, ePackLogin).empty());
    say(1, 2, "live");
    EXPECT_EQ(texts(out.take(Side::Chat, 3, ePackChatMess)),
              (std::vector<std::string>{"5", "6", "7", "8", "9", "refused", "while held", "live"}));
    EXPECT_TRUE(core.isOnline(2));
}

// A message is committed to the data folder's file before anyone sees it: a receiver who saw
// it finds it in the history after the server was killed.
TEST(ChatCoreStore, AMessageIsCommittedBeforeAnyoneSeesIt) {
    testing_support::TempDir dir;
    // At each message written to a receiver, the history as another process would read it.
    class Reader : public Recorder {
    public:
        explicit Reader(std::string db) : m_db(std::move(db)) {}
        bool send(Side side, int client, int type, const std::string& body) override {
            if (type == ePackChatMess)
                recordsSeen.push_back(records());
            return Recorder::send(side, client, type, body);
        }
        std::vector<int> recordsSeen;

    private:
        int records() const {
            sqlite3* db = nullptr;
            int count = -1;
            if (sqlite3_open_v2(m_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
                sqlite3_exec(
                    db, "SELECT count(*) FROM history",
                    [](void* out, int, char** values, char**) {
                        *static_cast<int*>(out) = std::atoi(values[0]);
                        return 0;
                    },
                    &count, nullptr);
            sqlite3_close(db);
            return count;
        }
        std::string m_db;
    } out(dir.file("data/chat.db"));
    chatserver::ChatCore core(out);
    sitedata::SiteData d;
    for (int uid = 1; uid <= 2; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    core.load(d);
    std::string error;
    ASSERT_TRUE(core.open(dir.file("data"), &error)) << error;
    for (int uid = 1; uid <= 2; ++uid) {
        core.connected(Side::Chat, uid);
        ReqLogin req{};
        req.uid = uid;
        const std::string body = bytesOf(req);
        core.frame(Side::Chat, uid, eReqLogin, body.data(), body.size());
    }
    for (int i = 0; i < 3; ++i) {
        ChatMessage m;
        m.senderUid = 1;
        m.targetId = 2;
        m.kind = eChatMessBuddy;
        const std::string body = encodeChat(m);
        core.frame(Side::Chat, 1, eReqChatMess, body.data(), body.size());
    }
    EXPECT_EQ(out.recordsSeen, (std::vector<int>{1, 2, 3}));
}

TEST_F(ChatCoreTest, ConnectionsWithoutALoginAreOverdueAfterTheTimeOut) {
    login(1, 1);
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(core.overdueLogins(now).empty());
    EXPECT_EQ(core.overdueLogins(now + chatserver::Options().loginTimeout), (std::vector<int>{2, 3}));
}

std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// This thread's processor time for `rounds` logins and logouts on a core of `users` users.
std::chrono::nanoseconds loginCost(int users, int rounds) {
    Recorder out;
    chatserver::ChatCore core(out);
    sitedata::SiteData d;
    for (int uid = 1; uid <= users; ++uid)
        d.users.push_back(sitedata::User{uid, "u", "", 0, 0, "", "", ""});
    core.load(d);
    const auto start = threadTime();
    for (int i = 1; i <= rounds; ++i) {
        core.connected(Side::Chat, i);
        ReqLogin req{};
        req.uid = i;
        const std::string body = bytesOf(req);
        core.frame(Side::Chat, i, eReqLogin, body.data(), body.size());
        core.disconnected(Side::Chat, i, {});
    }
    const auto spent = threadTime() - start;
    EXPECT_EQ(out.sent.size(), static_cast<std::size_t>(rounds)); // one login answer each
    return spent;
}

// Logging in and out tells friends and fellow members, and finds them through indexes: a login
// among 100 times as many users costs about the same. One that walked every user would cost
// 100 times as much; processor time, so that other work on the machine does not count.
TEST(ChatCoreScale, LoginsDoNotWalkEveryUser) {
    constexpr int kRounds = 1000;
    const auto few = loginCost(kRounds, kRounds);
    const auto many = loginCost(100 * kRounds, kRounds);
    EXPECT_LT(many, few * 10) << "among " << kRounds << " users: " << few.count() / 1000 << " us, among "
                              << 100 * kRounds << ": " << many.count() / 1000 << " us";
}

} // namespace

namespace {

// The answer to a login of `uid` with `ticket` on a new chat connection `client`.
int loginResult(chatserver::ChatCore& core, Recorder& out, int client, int uid, const std::string& ticket,
                const std::u16string& name = {}) {
    core.connected(Side::Chat, client);
    ReqLogin req{};
    req.uid = uid;
    putText(req.username, name);
    std::strncpy(req.ticket, ticket.c_str(), sizeof req.ticket - 1);
    const std::string body = bytesOf(req);
    core.frame(Side::Chat, client, eReqLogin, body.data(), body.size());
    const auto answers = out.take(Side::Chat, client, ePackLogin);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? -1 : answers[0].as<PackLogin>().result;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A site of users 1 and 2 whose forum vouches for its logins.
sitedata::SiteData keyedSite() {
    sitedata::SiteData d;
    for (int uid = 1; uid <= 2; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    d.site.insert("ticketSecret", "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=");
    return d;
}

} // namespace

// A site whose forum vouches for its logins: only a valid, fresh ticket for the uid counts.
TEST(ChatCoreTickets, LoginNeedsTheForumsTicketForThatUid) {
    Recorder out;
    chatserver::ChatCore core{out};
    const sitedata::SiteData d = keyedSite();
    core.load(d);
    const auto key = *sitedata::ticketKey(d);
    const std::int64_t now = nowSeconds();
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
    for (const auto& c : cases)
        EXPECT_EQ(loginResult(core, out, ++client, 1, c.ticket), c.result) << c.what;
}

// A member who signed up after the start is read from the forum's accounts file at its first
// login. While that file cannot be read the login is refused: taken as a guest, the member
// and what others wrote to it would be forgotten when it leaves.
TEST(ChatCoreTickets, ASignedUpMemberWaitsForAnAccountsFileThatCanBeRead) {
    testing_support::TempDir forum;
    ASSERT_TRUE(sitedata::saveMembers(forum.path(), {sitedata::User{300, "newbie", "", 10, 0, "", "", ""}}));
    const std::string accounts = forum.file("members.json");
    const std::string whole = testing_support::readFile(accounts);
    Recorder out;
    chatserver::Options options;
    options.membersFolder = forum.path();
    chatserver::ChatCore core(out, options);
    const sitedata::SiteData d = keyedSite();
    core.load(d);
    const std::string ticket = sitedata::issueTicket(*sitedata::ticketKey(d), 300, nowSeconds() + 60);
    testing_support::writeFile(accounts, whole.substr(0, whole.size() / 2));
    EXPECT_EQ(loginResult(core, out, 1, 300, ticket, u"newbie"), 0);
    testing_support::writeFile(accounts, whole);
    EXPECT_EQ(loginResult(core, out, 2, 300, ticket, u"newbie"), 1);
    core.disconnected(Side::Chat, 2, {});
    EXPECT_TRUE(core.isKnown(300)) << "taken as a guest";
}

namespace {

// A core on a data folder, as one run of the server: users 1 to 4, 1 and 2 friends in the site
// data. Each user logs in on the chat connection numbered as its uid.
class StoredCore {
public:
    // With `forum`, the forum's data folder.
    explicit StoredCore(const std::string& folder, const std::string& forum = {})
        : core(out, forumOptions(forum)) {
        sitedata::SiteData d;
        for (int uid = 1; uid <= 4; ++uid)
            d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        d.friends = {sitedata::Friend{1, 2, 1, ""}, sitedata::Friend{2, 1, 1, ""}};
        core.load(d);
        std::string error;
        EXPECT_TRUE(core.open(folder, &error)) << error;
    }
    void login(int uid) {
        core.connected(Side::Chat, uid);
        ReqLogin req{};
        req.uid = uid;
        send(uid, eReqLogin, req);
    }
    void logout(int uid) { core.disconnected(Side::Chat, uid, {}); }
    template <class T> void send(int uid, int type, T record) {
        record.uid = uid;
        const std::string body = bytesOf(record);
        core.frame(Side::Chat, uid, type, body.data(), body.size());
    }
    void befriend(int uid, int type, int friendUid, int value = 0, const std::u16string& text = {}) {
        ReqFriend f{};
        f.friendUid = friendUid;
        f.value1 = value;
        putText(f.text, text);
        send(uid, type, f);
    }
    void team(int uid, int type, int id, const std::u16string& name = {}) {
        ReqTeam t{};
        t.teamId = id;
        putText(t.name, name);
        send(uid, type, t);
    }
    // The user's teams and friends as its client asks for them: "id:name" and "uid@team:remark".
    std::vector<std::string> contacts(int uid) {
        ReqCmd cmd{};
        cmd.cmd = eCmdBuddyTeams;
        send(uid, eReqCmd, cmd);
        cmd.cmd = eCmdRelations;
        send(uid, eReqCmd, cmd);
        std::vector<std::string> out;
        for (const Sent& t : this->out.take(Side::Chat, uid, ePackTeam))
            out.push_back(std::to_string(t.as<PackTeam>().teamId) + ":" +
                          platform::toUtf8(textOf(t.as<PackTeam>().name)));
        for (const Sent& r : this->out.take(Side::Chat, uid, ePackRelation))
            out.push_back(std::to_string(r.as<PackRelation>().friendUid) + "@" +
                          std::to_string(r.as<PackRelation>().teamId) + ":" +
                          platform::toUtf8(textOf(r.as<PackRelation>().remark)));
        return out;
    }
    std::vector<int> from(int uid, int type) {
        std::vector<int> uids;
        for (const Sent& s : out.take(Side::Chat, uid, type))
            uids.push_back(s.as<PackUid>().uid);
        return uids;
    }

    Recorder out;
    chatserver::ChatCore core;

private:
    static chatserver::Options forumOptions(const std::string& forum) {
        chatserver::Options options;
        options.membersFolder = forum;
        return options;
    }
};

} // namespace

// Every change to friends made through the clients outlives the server: a friendship made by
// request and answer, a team made, renamed and moved into, a remark, a friendship ended (one
// the site data gave), a request not answered yet and an answer that waits for its requester.
TEST(ChatCoreContacts, FriendsTeamsRemarksAndRequestsOutliveARestart) {
    testing_support::TempDir dir;
    {
        StoredCore run(dir.file("data"));
        for (int uid = 1; uid <= 4; ++uid)
            run.login(uid);
        run.befriend(2, eReqAddFriend, 3);
        run.befriend(3, eReqAddFriendRet, 2, eAddFriendAccepted, u"user3");
        run.team(3, eReqTeamAdd, 5, u"同学");
        run.team(3, eReqTeamAdd, 6, u"同事");
        run.befriend(3, eReqMoveFriend, 2, 5);
        run.befriend(3, eReqRemark, 2, 0, u"老同学");
        run.team(3, eReqTeamRename, 5, u"大学同学");
        run.team(3, eReqTeamDelete, 6);
        run.befriend(1, eReqAddFriend, 3); // never answered
        run.befriend(1, eReqDelFriend, 2);
        run.befriend(4, eReqAddFriend, 2);
        run.logout(4);
        run.befriend(2, eReqAddFriendRet, 4, eAddFriendAccepted, u"user2");
        EXPECT_EQ(run.contacts(3), (std::vector<std::string>{"1:我的好友", "5:大学同学", "2@5:老同学"}));
    }
    StoredCore again(dir.file("data"));
    for (int uid = 1; uid <= 4; ++uid)
        again.login(uid);
    EXPECT_EQ(again.contacts(3), (std::vector<std::string>{"1:我的好友", "5:大学同学", "2@5:老同学"}));
    EXPECT_EQ(again.contacts(2), (std::vector<std::string>{"1:我的好友", "3@1:", "4@1:"}));
    EXPECT_EQ(again.contacts(1), (std::vector<std::string>{"1:我的好友"}));
    EXPECT_EQ(again.from(3, ePackFriendRequest), std::vector<int>{1});
    EXPECT_EQ(again.from(4, ePackFriendAnswer), std::vector<int>{2});
    // Answered and given: neither comes again.
    again.befriend(3, eReqAddFriendRet, 1, eAddFriendRefused, u"user3");
    again.logout(3);
    again.logout(4);
    again.login(3);
    again.login(4);
    EXPECT_TRUE(again.from(3, ePackFriendRequest).empty());
    EXPECT_TRUE(again.from(4, ePackFriendAnswer).empty());
}

// The forum says which pairs are friends; the teams and remarks are the chat server's. At each
// login a friendship the forum's store has is made, in the default team, and one it does not
// have is ended, with an online friend told. A store that cannot be read changes nothing.
TEST(ChatCoreContacts, TheForumsStoreSaysWhichPairsAreFriends) {
    testing_support::TempDir dir;
    const std::string forum = dir.file("forum");
    std::filesystem::create_directories(forum);
    // As the forum writes it: 3 and 2 made friends, 1 and 2 (the site data's) no longer.
    const auto forumHas = [&](const std::string& made, const std::string& ended) {
        testing_support::writeFile(dir.file("forum/forum.json"), "{\"threads\": [], \"friendships\": [" +
                                                                     made + "], \"endedFriendships\": [" +
                                                                     ended + "]}");
    };
    forumHas("[3, 2]", "[1, 2]");
    {
        StoredCore run(dir.file("data"), forum);
        for (int uid = 1; uid <= 4; ++uid)
            run.login(uid);
        EXPECT_EQ(run.contacts(1), (std::vector<std::string>{"1:我的好友"}));
        EXPECT_EQ(run.contacts(2), (std::vector<std::string>{"1:我的好友", "3@1:"}));
        run.team(3, eReqTeamAdd, 5, u"同学");
        run.befriend(3, eReqMoveFriend, 2, 5);
        run.befriend(3, eReqRemark, 2, 0, u"老二");
        // Made here only (the forum was not told): the next login of either ends it.
        run.befriend(4, eReqAddFriend, 1);
        run.befriend(1, eReqAddFriendRet, 4, eAddFriendAccepted, u"user1");
        EXPECT_EQ(run.contacts(4), (std::vector<std::string>{"1:我的好友", "1@1:"}));
        run.logout(4);
        run.login(4);
        EXPECT_EQ(run.contacts(4), (std::vector<std::string>{"1:我的好友"}));
        EXPECT_EQ(run.from(1, ePackFriendRemoved), std::vector<int>{4});
        // A store that cannot be read: what was read last stands.
        testing_support::writeFile(dir.file("forum/forum.json"), "{\"friendships\": [[3, 2]");
        run.logout(3);
        run.login(3);
        EXPECT_EQ(run.contacts(3), (std::vector<std::string>{"1:我的好友", "5:同学", "2@5:老二"}));
    }
    // While the server was down 3 and 2 stopped being friends and 1 and 4 became friends.
    forumHas("[1, 4]", "[1, 2]");
    StoredCore again(dir.file("data"), forum);
    for (int uid = 1; uid <= 4; ++uid)
        again.login(uid);
    EXPECT_EQ(again.contacts(3), (std::vector<std::string>{"1:我的好友", "5:同学"}));
    EXPECT_EQ(again.contacts(2), (std::vector<std::string>{"1:我的好友"}));
    EXPECT_EQ(again.contacts(1), (std::vector<std::string>{"1:我的好友", "4@1:"}));
    again.befriend(1, eReqRemark, 4, 0, u"老四");
    // Friends again on the forum: the team and remark 3 gave are gone with the friendship.
    forumHas("[1, 4], [3, 2]", "[1, 2]");
    again.logout(2);
    again.login(2);
    EXPECT_EQ(again.contacts(2), (std::vector<std::string>{"1:我的好友", "3@1:"}));
    EXPECT_EQ(again.contacts(3), (std::vector<std::string>{"1:我的好友", "5:同学", "2@1:"}));
    EXPECT_EQ(again.contacts(1), (std::vector<std::string>{"1:我的好友", "4@1:老四"}));
}

// A data folder of the earlier form (no contacts, offline rows put back at the front marked
// as returned) is taken as it is: its messages reach their receiver in their order, and the
// contacts are kept from then on.
TEST(ChatCoreContacts, AFileOfTheEarlierFormKeepsWhatItHolds) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("data/chat.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, R"(
        CREATE TABLE history(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INT, a INT, b INT, message BLOB);
        CREATE TABLE offline(seq INTEGER PRIMARY KEY AUTOINCREMENT, uid INT, returned INT, message BLOB);
        CREATE TABLE chat_groups(id INTEGER PRIMARY KEY, kind INT, owner INT, name TEXT, intro TEXT, notice TEXT);
        CREATE TABLE members(group_id INT, uid INT, PRIMARY KEY(group_id, uid));
        CREATE TABLE meta(key TEXT PRIMARY KEY, value INT);)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const auto& [returned, text] :
         std::vector<std::pair<int, std::string>>{{0, "later"}, {1, "first"}}) {
        ChatMessage m;
        m.senderUid = 1;
        m.targetId = 2;
        m.html = platform::fromUtf8(text);
        const std::string wire = encodeChat(m);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO offline(uid, returned, message) VALUES(2, ?, ?)", -1, &insert,
                           nullptr);
        sqlite3_bind_int(insert, 1, returned);
        sqlite3_bind_blob(insert, 2, wire.data(), static_cast<int>(wire.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
    {
        StoredCore run(dir.file("data"));
        run.login(1);
        run.login(2);
        EXPECT_EQ(texts(run.out.take(Side::Chat, 2, ePackChatMess)),
                  (std::vector<std::string>{"first", "later"}));
        run.befriend(1, eReqRemark, 2, 0, u"老朋友");
    }
    StoredCore again(dir.file("data"));
    again.login(1);
    again.login(2);
    EXPECT_TRUE(again.out.take(Side::Chat, 2, ePackChatMess).empty()) << "given twice";
    EXPECT_EQ(again.contacts(1), (std::vector<std::string>{"1:我的好友", "2@1:老朋友"}));
}

// A backlog goes to a login a slice at a time: each slice no more than a connection may hold
// waiting, the next once the connection has drained. One login brings all of it, in order, and
// a message that comes meanwhile goes behind it.
TEST(ChatCoreBacklog, ABacklogGoesOverInSlicesTheConnectionTakes) {
    // A socket that takes nothing until the test drains it.
    class Slow : public Recorder {
    public:
        bool send(Side side, int client, int type, const std::string& body) override {
            queued[client] += side == Side::Chat ? body.size() : 0;
            return Recorder::send(side, client, type, body);
        }
    } out;
    ChatMessage sample;
    sample.html = std::u16string(100, u'x');
    const std::size_t wire = encodeChat(sample).size();
    chatserver::Options options;
    options.answerBytesLimit = 3 * wire + wire / 2;
    chatserver::ChatCore core(out, options);
    sitedata::SiteData d;
    for (int uid = 1; uid <= 2; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    core.load(d);
    const auto frame = [&](int client, int type, const std::string& body) {
        core.frame(Side::Chat, client, type, body.data(), body.size());
    };
    const auto say = [&](const std::string& text) {
        ChatMessage m = sample;
        m.senderUid = 1;
        m.targetId = 2;
        m.html = platform::fromUtf8(text) + std::u16string(100 - text.size(), u' ');
        frame(1, eReqChatMess, encodeChat(m));
    };
    ReqLogin login{};
    for (int uid = 1; uid <= 2; ++uid) {
        if (uid == 2)
            for (int i = 0; i < 10; ++i)
                say(std::to_string(i));
        core.connected(Side::Chat, uid);
        login.uid = uid;
        frame(uid, eReqLogin, bytesOf(login));
    }
    say("meanwhile");
    std::vector<std::string> got;
    for (int drains = 0; drains < 20 && got.size() < 11; ++drains) {
        EXPECT_LE(out.queued[2], options.answerBytesLimit) << "after " << got.size();
        for (std::string& text : texts(out.take(Side::Chat, 2, ePackChatMess)))
            got.push_back(text.substr(0, text.find(' ')));
        out.queued[2] = 0;
        core.drained(Side::Chat, 2);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(std::to_string(i));
    expected.push_back("meanwhile");
    EXPECT_EQ(got, expected);
}

// A message the file cannot take is refused to its sender by its number on the connection, as
// the sender numbers what it sends: every chat message frame counts, refused or not.
TEST(ChatCoreStore, ARefusalNamesTheMessageByItsNumberOnTheConnection) {
    testing_support::TempDir dir;
    const bool named = testing_support::withFileSizeLimit(256 * 1024, [&] {
        Recorder out;
        chatserver::ChatCore core(out);
        sitedata::SiteData d;
        for (int uid = 1; uid <= 2; ++uid)
            d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        core.load(d);
        std::string error;
        if (!core.open(dir.file("data"), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        core.connected(Side::Chat, 1);
        ReqLogin login{};
        login.uid = 1;
        const std::string body = bytesOf(login);
        core.frame(Side::Chat, 1, eReqLogin, body.data(), body.size());
        std::vector<int> refused, expected;
        for (int number = 1; number <= 200 && refused.size() < 3; ++number) {
            ChatMessage m;
            m.senderUid = 1;
            m.targetId = number == 2 ? 99 : 2; // nobody: refused for another reason
            m.html = std::u16string(4000, u'x');
            const std::string wire = encodeChat(m);
            core.frame(Side::Chat, 1, eReqChatMess, wire.data(), wire.size());
            for (const Sent& s : out.take(Side::Chat, 1, ePackCmd))
                if (s.as<PackCmd>().code == eCmdResultDbError) {
                    refused.push_back(s.as<PackCmd>().param);
                    expected.push_back(number);
                }
        }
        return !refused.empty() && refused == expected;
    });
    EXPECT_TRUE(named);
}
