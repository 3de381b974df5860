// The chat server on its ports, driven by plain sockets as hostile or careless clients would.
#include "chatserver/ChatServer.h"
#include "ChatPeer.h"
#include "sitedata/Members.h"
#include "sitedata/Ticket.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <sys/wait.h>
#include <unistd.h>

using namespace drossel;
using chattest::ChatPeer;
using chattest::Frame;

namespace {

sitedata::SiteData site(int rooms) {
    sitedata::SiteData d;
    for (int uid = 1; uid <= 3; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    d.friends = {sitedata::Friend{1, 2, 1, ""}, sitedata::Friend{2, 1, 1, ""}};
    d.groups = {sitedata::Group{10, 1, 1, "g", "", "", {1, 2}}};
    for (int i = 0; i < rooms; ++i)
        d.groups.push_back(sitedata::Group{100 + i, 2, 1, "room", std::string(1000, 'i'), "", {1}});
    return d;
}

class ChatServerTest : public ::testing::Test {
protected:
    void start(chatserver::Options options = {}, int rooms = 1) { start(options, site(rooms)); }
    void start(const chatserver::Options& options, const sitedata::SiteData& data) {
        server = std::make_unique<chatserver::ChatServer>(options);
        server->load(data);
        chatPort = testing_support::freePort();
        do
            filePort = testing_support::freePort();
        while (filePort == chatPort);
        ASSERT_TRUE(server->start(chatPort, filePort));
    }

    // Asks the version and logs in; the login answer, or none.
    static Frame login(ChatPeer& peer, int uid, const std::u16string& name, const std::string& ticket = {}) {
        ReqCmd version{};
        version.cmd = eCmdServerVersion;
        peer.send(eReqCmd, bytesOf(version));
        if (peer.readType(ePackServerVersion).type != ePackServerVersion)
            return Frame{};
        ReqLogin req{};
        req.uid = uid;
        putText(req.username, name);
        std::strncpy(req.ticket, ticket.c_str(), sizeof req.ticket - 1);
        peer.send(eReqLogin, bytesOf(req));
        return peer.readType(ePackLogin);
    }
    // A version question and its answer: what the server queued before it has arrived, and
    // what is passed over on the way is returned.
    static std::vector<Frame> roundTrip(ChatPeer& peer) {
        ReqCmd version{};
        version.cmd = eCmdServerVersion;
        peer.send(eReqCmd, bytesOf(version));
        std::vector<Frame> before;
        for (Frame f = peer.read(); f.type != -1; f = peer.read()) {
            if (f.type == ePackServerVersion)
                return before;
            before.push_back(std::move(f));
        }
        ADD_FAILURE() << "no version answer";
        return before;
    }
    // The names of the groups the server lists for `uid`.
    static std::vector<std::u16string> groupNames(ChatPeer& peer, int uid) {
        ReqRoomList list{};
        list.uid = uid;
        peer.send(eReqGroupList, bytesOf(list));
        std::vector<std::u16string> groups;
        for (const Frame& f : roundTrip(peer))
            if (f.type == ePackGroupInfo)
                groups.emplace_back(textOf(f.as<PackGroupRoom>().name));
        return groups;
    }
    static std::string chat(int from, int to, int kind, const std::u16string& html, int pictures = 0,
                            const std::u16string& msgId = {}) {
        ChatMessage m;
        m.senderUid = from;
        m.targetId = to;
        m.kind = kind;
        m.html = html;
        m.picCount = pictures;
        m.msgId = msgId;
        return encodeChat(m);
    }

    std::unique_ptr<chatserver::ChatServer> server;
    int chatPort = 0;
    int filePort = 0;
};

// The largest request is a picture upload; a header announcing more ends the connection at
// once, on either port, and the largest picture itself still goes through.
TEST_F(ChatServerTest, FramesBeyondTheLargestRequestEndTheConnection) {
    start();
    ChatPeer alice(chatPort);
    const Frame answer = login(alice, 1, u"user1");
    ASSERT_EQ(answer.as<PackLogin>().result, 1);
    ChatPeer file(filePort);
    ReqFileLogin fileLogin{};
    fileLogin.uid = 1;
    std::memcpy(fileLogin.token, answer.as<PackLogin>().token, kTokenBytes);
    file.send(eReqFileLogin, bytesOf(fileLogin));
    ASSERT_EQ(file.readType(ePackFileLogin).as<PackFileResult>().result, 1);
    ReqImgUpload up{};
    up.uid = 1;
    up.byteCount = kMaxPictureBytes;
    putText(up.msgId, u"{big}");
    putText(up.imgId, u"a");
    putText(up.ext, u".png");
    ASSERT_TRUE(file.send(eReqImgUpload, bytesOf(up) + std::string(kMaxPictureBytes, 'p')));
    EXPECT_EQ(file.readType(ePackFileUploadAck).as<PackFileResult>().result, 1);

    for (int port : {chatPort, filePort}) {
        ChatPeer peer(port);
        ASSERT_TRUE(peer.connected());
        std::string header(12, '\0');
        const int32_t fields[] = {0x00ABCDEF, 12 + 5 * 1024 * 1024, eReqImgUpload};
        std::memcpy(header.data(), fields, sizeof fields);
        peer.sendBytes(header);
        EXPECT_TRUE(peer.closedByServer()) << "port " << (port == chatPort ? "chat" : "file");
    }
}

// A uid the site data does not know logs in as a guest, and is gone with its connection.
TEST_F(ChatServerTest, GuestsAreForgottenWhenTheyLeave) {
    start();
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    {
        ChatPeer guest(chatPort);
        ASSERT_EQ(login(guest, 99, u"stranger").as<PackLogin>().result, 1);
        alice.send(eReqChatMess, chat(1, 99, eChatMessBuddy, u"hello"));
        EXPECT_EQ(guest.readType(ePackChatMess).as<ChatWire>().senderUid, 1);
        EXPECT_TRUE(server->core().isKnown(99));
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return !server->core().isKnown(99); }));
    alice.send(eReqChatMess, chat(1, 99, eChatMessBuddy, u"still there?"));
    const Frame refused = alice.readType(ePackCmd);
    EXPECT_EQ(refused.as<PackCmd>().code, eCmdResultRejected);
    EXPECT_EQ(refused.as<PackCmd>().request, eReqChatMess);
}

// Messages announcing pictures that never come are kept up to a bound, oldest dropped first.
TEST_F(ChatServerTest, MessagesWaitingForPicturesAreBounded) {
    chatserver::Options options;
    options.pendingPicturesLimit = 20;
    start(options);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    for (int i = 0; i < 60; ++i) {
        const std::u16string msgId = u"{" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"}";
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, u"look", 1, msgId));
    }
    for (const Frame& f : roundTrip(alice))
        EXPECT_NE(f.type, ePackCmd) << "a message was refused";
    EXPECT_EQ(server->core().pendingPictures(), 20u);
}

// One request never queues more than the answer bound, however long its list; a reader
// still sees a complete answer as far as it goes.
TEST_F(ChatServerTest, OneRequestQueuesNoMoreThanItsBound) {
    chatserver::Options options;
    options.answerBytesLimit = 64 * 1024;
    start(options, 200);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    ReqRoomList list{};
    list.uid = 1;
    alice.send(eReqRoomList, bytesOf(list));
    std::size_t rooms = 0;
    for (const Frame& f : roundTrip(alice))
        rooms += f.type == ePackRoomInfo;
    EXPECT_EQ(rooms, options.answerBytesLimit / sizeof(PackGroupRoom));

    // A history page is cut the same way.
    ChatPeer bob(chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    for (int i = 0; i < 10; ++i)
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, std::u16string(4000, u'x')));
    roundTrip(alice);
    ReqRecord page{};
    page.uid = 2;
    page.chatId = 1;
    page.cmd = eCmdBuddyRecordPage;
    page.page = 1;
    bob.send(eReqRecordPage, bytesOf(page));
    std::size_t records = 0, bytes = 0;
    for (const Frame& f : roundTrip(bob)) {
        records += f.type == ePackChatMess && f.as<ChatWire>().history;
        bytes += f.type == ePackChatMess && f.as<ChatWire>().history ? f.body.size() : 0;
    }
    EXPECT_GT(records, 0u);
    EXPECT_LT(records, 10u);
    EXPECT_LE(bytes, options.answerBytesLimit);
}

// The relation list is cut by the same bound, and numbered as it is sent: the last record's
// index + 1 is the count, which is how the client knows its load has ended.
TEST_F(ChatServerTest, RelationsCutByTheBoundAreNumberedAsSent) {
    constexpr int kFits = 10;
    chatserver::Options options;
    options.answerBytesLimit = kFits * sizeof(PackRelation) + sizeof(PackRelation) / 2;
    sitedata::SiteData data = site(1);
    for (int uid = 4; uid < 4 + 3 * kFits; ++uid) {
        data.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
        data.friends.push_back(sitedata::Friend{1, uid, 1, ""});
    }
    start(options, data);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    ReqCmd relations{};
    relations.uid = 1;
    relations.cmd = eCmdRelations;
    alice.send(eReqCmd, bytesOf(relations));
    std::vector<PackRelation> records;
    for (const Frame& f : roundTrip(alice))
        if (f.type == ePackRelation)
            records.push_back(f.as<PackRelation>());
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kFits));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].index, static_cast<int>(i));
        EXPECT_EQ(records[i].count, kFits);
    }
}

// A client that asks for history page after page and reads nothing is dropped once its unsent
// answers pass the transport's bound; the others are served meanwhile.
TEST_F(ChatServerTest, HistoryFloodWithoutReadingGetsTheClientDropped) {
    start();
    ChatPeer alice(chatPort), bob(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    for (int i = 0; i < 10; ++i)
        alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, std::u16string(8000, u'x')));
    roundTrip(alice);
    ReqRecord page{};
    page.uid = 2;
    page.chatId = 1;
    page.cmd = eCmdBuddyRecordPage;
    page.page = 1;
    for (int i = 0; i < 2000 && server->core().isOnline(2); ++i)
        bob.send(eReqRecordPage, bytesOf(page));
    EXPECT_TRUE(testing_support::waitUntil([&] { return !server->core().isOnline(2); }));
    const auto asked = std::chrono::steady_clock::now();
    roundTrip(alice);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
}

// Chat messages a peer reads until nothing more comes, as the numbers their texts begin with.
std::vector<int> chatNumbers(ChatPeer& peer, int upTo, std::chrono::milliseconds wait) {
    std::vector<int> numbers;
    while (static_cast<int>(numbers.size()) < upTo) {
        const Frame f = peer.read(wait);
        if (f.type == -1)
            break;
        ChatMessage m;
        if (f.type == ePackChatMess && decodeChat(f.body.data(), f.body.size(), m))
            numbers.push_back(std::stoi(std::string(m.html.begin(), m.html.begin() + m.html.find(u':'))));
    }
    return numbers;
}

// How many records the server keeps of `uid`'s chat with `chatId`.
int buddyRecordCount(ChatPeer& peer, int uid, int chatId) {
    ReqRecord count{};
    count.uid = uid;
    count.chatId = chatId;
    count.cmd = eCmdBuddyRecordCount;
    peer.send(eReqRecordCount, bytesOf(count));
    return peer.readType(ePackBuddyRecordCount).as<PackRecordCount>().count;
}

// A receiver that reads nothing while messages pile up for it and is then dropped finds each
// message exactly once, in order: what its old connection did not get waits for its next
// login, whether it left itself or the server dropped it for reading nothing.
TEST_F(ChatServerTest, MessagesNotWrittenToADroppedReceiverWaitForItsReturn) {
    const struct {
        const char* name;
        int messages; // of the largest text each
        bool leaves;  // the receiver ends its connection; else the transport's unsent bound drops it
    } cases[] = {{"the receiver leaves", 300, true}, {"the server drops it", 900, false}};
    for (const auto& c : cases) {
        const int kMessages = c.messages;
        start();
        ChatPeer alice(chatPort);
        ChatPeer bob(chatPort, "127.0.0.1", 4096);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
        for (int i = 0; i < kMessages; ++i) {
            const std::string number = std::to_string(i);
            std::u16string text = std::u16string(number.begin(), number.end()) + u":";
            text.resize(kHtmlUnits - 1, u'm');
            alice.send(eReqChatMess, chat(1, 2, eChatMessBuddy, text));
        }
        roundTrip(alice);
        if (c.leaves)
            bob.shutdownWrite();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !server->core().isOnline(2); })) << c.name;
        std::vector<int> got = chatNumbers(bob, kMessages, std::chrono::seconds(2));
        const std::size_t first = got.size();
        EXPECT_LT(first, static_cast<std::size_t>(kMessages)) << c.name << ": nothing waited at the server";

        ChatPeer back(chatPort);
        ASSERT_EQ(login(back, 2, u"user2").as<PackLogin>().result, 1) << c.name;
        const std::vector<int> later =
            chatNumbers(back, kMessages - static_cast<int>(first), std::chrono::seconds(2));
        got.insert(got.end(), later.begin(), later.end());
        std::vector<int> expected(kMessages);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(got, expected) << c.name << ": " << first << " on the first connection";
        server.reset();
    }
}

// sv_chatserver as a program on fresh ports, with a data folder; killed without warning.
class ChatProgram {
public:
    ChatProgram(const std::string& site, const std::string& folder, const std::string& forumStore = {}) {
        chatPort = testing_support::freePort();
        do
            filePort = testing_support::freePort();
        while (filePort == chatPort);
        const std::string chat = std::to_string(chatPort), file = std::to_string(filePort);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (forumStore.empty())
                ::execl(SV_CHATSERVER_PROGRAM, "sv_chatserver", "--data", site.c_str(), "--data-folder",
                        folder.c_str(), "--chat-port", chat.c_str(), "--file-port", file.c_str(), nullptr);
            else
                ::execl(SV_CHATSERVER_PROGRAM, "sv_chatserver", "--data", site.c_str(), "--data-folder",
                        folder.c_str(), "--chat-port", chat.c_str(), "--file-port", file.c_str(),
                        "--forum-store", forumStore.c_str(), nullptr);
            ::_exit(127);
        }
        listening = testing_support::waitUntil([&] { return ChatPeer(chatPort).connected(); });
    }
    ~ChatProgram() { kill(); }
    void kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int chatPort = 0, filePort = 0;
    bool listening = false;

private:
    pid_t m_pid = -1;
};

// Offline messages, history and a new group are kept in the data folder as each request is
// served: after SIGKILL and a restart, all of it is there.
TEST_F(ChatServerTest, NothingAcceptedIsLostWhenTheProgramIsKilled) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("site.json"),
                               R"({"site": {}, "users": [{"uid": 1, "username": "user1"},
                                   {"uid": 2, "username": "user2"}], "teams": [], "friends": [],
                                   "groups": [{"id": 10, "kind": 1, "owner": 1, "name": "g",
                                               "members": [1, 2]}]})");
    constexpr int kMessages = 50;
    {
        ChatProgram first(dir.file("site.json"), dir.file("data"));
        ASSERT_TRUE(first.listening);
        ChatPeer alice(first.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
        for (int i = 0; i < kMessages; ++i) {
            const std::string number = std::to_string(i);
            alice.send(eReqChatMess,
                       chat(1, 2, eChatMessBuddy, std::u16string(number.begin(), number.end()) + u":"));
        }
        ReqEditGroup group{};
        group.uid = 1;
        group.kind = eGroupRoomGroup;
        group.create = 1;
        putText(group.name, u"kept");
        alice.send(eReqEditGroup, bytesOf(group));
        ASSERT_EQ(alice.readType(ePackGroupRoomNew).type, ePackGroupRoomNew);
        roundTrip(alice); // everything before it is served
        first.kill();
    }
    ChatProgram second(dir.file("site.json"), dir.file("data"));
    ASSERT_TRUE(second.listening);
    ChatPeer bob(second.chatPort);
    ASSERT_EQ(login(bob, 2, u"user2").as<PackLogin>().result, 1);
    std::vector<int> expected(kMessages);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(chatNumbers(bob, kMessages, std::chrono::seconds(2)), expected);

    ChatPeer alice(second.chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    EXPECT_EQ(buddyRecordCount(alice, 1, 2), kMessages);
    EXPECT_EQ(groupNames(alice, 1), (std::vector<std::u16string>{u"g", u"kept"}));
}

// A member who signed up on the forum is as lasting as one of the site data: what waits for
// them, their history and the groups they own or joined are there after a restart, before they
// log in again.
TEST_F(ChatServerTest, ASignedUpMembersMessagesAndGroupsOutliveARestart) {
    testing_support::TempDir dir;
    const std::string secret = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
    testing_support::writeFile(dir.file("site.json"), R"({"site": {"ticketSecret": ")" + secret + R"("},
                                   "users": [{"uid": 1, "username": "user1"}], "teams": [],
                                   "friends": [], "groups": []})");
    std::filesystem::create_directories(dir.file("forum"));
    ASSERT_TRUE(
        sitedata::saveMembers(dir.file("forum"), {sitedata::User{206, "newbie", "", 10, 0, "", "", ""}}));
    sitedata::SiteData keyed;
    keyed.site.insert("ticketSecret", QString::fromStdString(secret));
    const auto key = *sitedata::ticketKey(keyed);
    const auto ticket = [&](int uid) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return sitedata::issueTicket(key, uid, now + 60);
    };
    constexpr int kMessages = 3;
    {
        ChatProgram first(dir.file("site.json"), dir.file("data"), dir.file("forum"));
        ASSERT_TRUE(first.listening);
        {
            ChatPeer newbie(first.chatPort);
            ASSERT_EQ(login(newbie, 206, u"newbie", ticket(206)).as<PackLogin>().result, 1);
            ReqEditGroup group{};
            group.uid = 206;
            group.kind = eGroupRoomGroup;
            group.create = 1;
            putText(group.name, u"newbie's");
            newbie.send(eReqEditGroup, bytesOf(group));
            ASSERT_EQ(newbie.readType(ePackGroupRoomNew).type, ePackGroupRoomNew);
            // Gone before the messages come: a message the server wrote to a connection whose
            // end it had not seen yet would be lost with it.
            newbie.shutdownWrite();
            ASSERT_TRUE(newbie.closedByServer());
        }
        ChatPeer alice(first.chatPort);
        ASSERT_EQ(login(alice, 1, u"user1", ticket(1)).as<PackLogin>().result, 1);
        for (int i = 0; i < kMessages; ++i) {
            const std::string number = std::to_string(i);
            alice.send(eReqChatMess,
                       chat(1, 206, eChatMessBuddy, std::u16string(number.begin(), number.end()) + u":"));
        }
        roundTrip(alice);
        first.kill();
    }
    ChatProgram second(dir.file("site.json"), dir.file("data"), dir.file("forum"));
    ASSERT_TRUE(second.listening);
    ChatPeer newbie(second.chatPort);
    ASSERT_EQ(login(newbie, 206, u"newbie", ticket(206)).as<PackLogin>().result, 1);
    EXPECT_EQ(chatNumbers(newbie, kMessages, std::chrono::seconds(2)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(buddyRecordCount(newbie, 206, 1), kMessages);
    EXPECT_EQ(groupNames(newbie, 206), (std::vector<std::u16string>{u"newbie's"}));
}

// A connection that never logs in is dropped once the login time is up; one that logged in
// stays.
TEST_F(ChatServerTest, ConnectionsThatNeverLogInAreDropped) {
    chatserver::Options options;
    options.loginTimeout = std::chrono::milliseconds(300);
    start(options);
    ChatPeer alice(chatPort);
    ASSERT_EQ(login(alice, 1, u"user1").as<PackLogin>().result, 1);
    const auto connected = std::chrono::steady_clock::now();
    ChatPeer idle(chatPort);
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(idle.closedByServer(std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - connected, options.loginTimeout);
    EXPECT_TRUE(server->core().isOnline(1));
    roundTrip(alice);
    EXPECT_TRUE(alice.connected());
}

// The ports listen on the address given, loopback unless told otherwise: a connection to
// another local address finds nobody.
TEST_F(ChatServerTest, ListensOnlyOnTheAddressGiven) {
    const struct {
        const char* address;
        bool otherAddressAnswers;
    } cases[] = {{"127.0.0.1", false}, {"0.0.0.0", true}};
    for (const auto& c : cases) {
        chatserver::Options options;
        if (std::string(c.address) != chatserver::Options().address)
            options.address = c.address;
        start(options);
        for (int port : {chatPort, filePort}) {
            EXPECT_TRUE(ChatPeer(port).connected()) << c.address;
            EXPECT_EQ(ChatPeer(port, "127.0.0.2").connected(), c.otherAddressAnswers) << c.address;
        }
        server.reset();
    }
}

} // namespace
