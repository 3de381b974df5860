// The chat server on its ports, driven by plain sockets as hostile or careless clients would.
#include "chatserver/ChatServer.h"
#include "ChatPeer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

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
    void start(chatserver::Options options = {}, int rooms = 1) {
        server = std::make_unique<chatserver::ChatServer>(options);
        server->load(site(rooms));
        chatPort = testing_support::freePort();
        do
            filePort = testing_support::freePort();
        while (filePort == chatPort);
        ASSERT_TRUE(server->start(chatPort, filePort));
    }

    // Asks the version and logs in; the login answer, or none.
    static Frame login(ChatPeer& peer, int uid, const std::u16string& name) {
        ReqCmd version{};
        version.cmd = eCmdServerVersion;
        peer.send(eReqCmd, bytesOf(version));
        if (peer.readType(ePackServerVersion).type != ePackServerVersion)
            return Frame{};
        ReqLogin req{};
        req.uid = uid;
        putText(req.username, name);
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
