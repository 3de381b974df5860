// Accepting a friend request in the validation window answers on the chat channel, for the
// member the window was loaded for, through the process-wide chat service.
#include "BoxAnswerer.h"
#include "ForumTestFixture.h"

#include "forum/AddFriendValidateDialog.h"

#include "chatserver/ChatServer.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Packets.h"
#include "sitedata/SiteData.h"
#include "sitedata/Ticket.h"
#include "win32/Windows.h"

#include "vantor/QSkinWebView.h"

#include <QPointer>
#include <QSignalSpy>
#include <QWebFrame>

#include <ctime>
#include <optional>

namespace {

constexpr UINT MsgData = 1025, MsgConnect = 1026, MsgDisconnect = 1027;

// One chat account: a window that keeps the packets its channel receives.
struct ChatAccount : platform::MessageHandler {
    explicit ChatAccount(NetService* s) : service(s) {
        window = platform::registerWindow(this);
        service->setNotify(window, MsgData, MsgConnect, MsgDisconnect, 0);
    }
    ~ChatAccount() override {
        service->stop();
        platform::unregisterWindow(window);
    }
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == MsgData) {
            auto* packet = reinterpret_cast<NetData*>(wParam);
            packets.emplace_back(packet->type,
                                 std::string(packet->data, static_cast<std::size_t>(packet->size)));
            service->deleteNetData(packet);
        } else if (message == MsgConnect) {
            connected = wParam != 0 ? 1 : -1;
        }
        return 0;
    }
    const std::string* find(int type) const {
        for (const auto& [t, bytes] : packets)
            if (t == type)
                return &bytes;
        return nullptr;
    }

    NetService* service;
    HWND window = nullptr;
    int connected = 0;
    std::vector<std::pair<int, std::string>> packets;
};

class FriendAnswerTest : public ForumTest {
protected:
    void SetUp() override {
        ForumTest::SetUp();
        sitedata::SiteData data;
        std::string error;
        ASSERT_TRUE(sitedata::load(FORUM_DEMO_DATA, data, &error)) << error;
        ticketKey = sitedata::ticketKey(data);
        chat.load(data);
        chatPort = testing_support::freePort();
        int filePort = testing_support::freePort();
        while (filePort == chatPort)
            filePort = testing_support::freePort();
        ASSERT_TRUE(chat.start(chatPort, filePort));
    }

    bool login(ChatAccount& a, int uid, const char16_t* name) {
        a.service->init("127.0.0.1", chatPort);
        a.service->start();
        if (!pump([&] { return a.connected != 0; }) || a.connected < 0)
            return false;
        a.service->sendPackCmd(uid, eCmdServerVersion, 0, nullptr);
        if (!pump([&] { return a.find(drossel::ePackServerVersion) != nullptr; }))
            return false;
        // The ticket the forum's login reply would carry.
        const std::string ticket =
            ticketKey ? sitedata::issueTicket(*ticketKey, uid, std::time(nullptr) + 60) : std::string();
        a.service->sendPackLogin(name, ticket.c_str(), uid, "http://forum.example");
        if (!pump([&] { return a.find(drossel::ePackLogin) != nullptr; }))
            return false;
        const auto& answer =
            *reinterpret_cast<const drossel::PackLogin*>(a.find(drossel::ePackLogin)->data());
        a.service->setSite(answer.siteId);
        return answer.result != 0;
    }

    // 张三 (uid 1, `me`) and 赵六 (uid 5, `peer` on `peerService`) log in, and 赵六's friend
    // request reaches 张三.
    void askedByZhaoLiu(ChatAccount& me, ChatAccount& peer, NetService& peerService) {
        ASSERT_TRUE(login(me, 1, u"张三"));
        ASSERT_TRUE(login(peer, 5, u"赵六"));
        NetServiceG peerRequests;
        peerRequests.init(&peerService);
        peerRequests.sendAddFriend(5, 1);
        ASSERT_TRUE(pump([&] { return me.find(drossel::ePackFriendRequest) != nullptr; }));
    }

    chatserver::ChatServer chat;
    std::optional<sitedata::TicketKey> ticketKey;
    int chatPort = 0;
};

TEST_F(FriendAnswerTest, AcceptIsAnsweredForTheLoadedMemberOnTheChatChannel) {
    ChatAccount me(NetService::inst()); // 张三, uid 1, as the client runs
    NetService peerService;
    ChatAccount peer(&peerService); // 赵六, uid 5, who asks (not yet a friend)
    ASSERT_NO_FATAL_FAILURE(askedByZhaoLiu(me, peer, peerService));

    auto* dlg = new AddFriendValidateDialog;
    QSignalSpy accepted(dlg, &AddFriendValidateDialog::sig_accept);
    dlg->load(5);
    bool cancel = false;
    // The page offers uid 4 in its link: the answer still goes to 5.
    emit dlg->webView()->sig_loadLink(QUrl(site() + "/friend_validate_ok.php?fid=4"), cancel);
    EXPECT_TRUE(cancel);
    ASSERT_TRUE(pump([&] { return accepted.count() == 1; })) << "once the forum kept it";
    EXPECT_EQ(accepted[0][0].toInt(), 5);
    ASSERT_TRUE(pump([&] { return peer.find(drossel::ePackFriendAnswer) != nullptr; }));
    const auto& answer =
        *reinterpret_cast<const drossel::PackFriendAnswer*>(peer.find(drossel::ePackFriendAnswer)->data());
    EXPECT_EQ(answer.uid, 1);
    EXPECT_EQ(answer.answer, eAddFriendAccepted);
    EXPECT_EQ(std::u16string(answer.name), u"张三");
    ASSERT_TRUE(pump([&] { return forum->news().friendships().size() == 1; }));
    EXPECT_EQ(forum->news().friendships()[0], std::make_pair(1, 5));
}

// The forum says who are friends, and the chat server follows it at each login: an acceptance
// the forum did not keep would come undone then. So while the forum cannot be reached nothing
// is answered, the user is told and the window stays for another try, which then answers.
TEST_F(FriendAnswerTest, AnAcceptanceTheForumDidNotKeepIsToldAndCanBeTriedAgain) {
    ChatAccount me(NetService::inst());
    NetService peerService;
    ChatAccount peer(&peerService);
    ASSERT_NO_FATAL_FAILURE(askedByZhaoLiu(me, peer, peerService));

    QPointer<AddFriendValidateDialog> dlg = new AddFriendValidateDialog;
    QSignalSpy accepted(dlg.data(), &AddFriendValidateDialog::sig_accept);
    dlg->load(5);
    const QUrl accept(site() + "/friend_validate_ok.php?fid=5");
    const int port = stopForum();
    BoxAnswerer boxes(true);
    bool cancel = false;
    emit dlg->webView()->sig_loadLink(accept, cancel);
    ASSERT_TRUE(pump([&] { return !boxes.texts.isEmpty(); })) << "the user is told";
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("添加好友失败，请稍后再试")});
    EXPECT_EQ(accepted.count(), 0);
    ASSERT_TRUE(dlg) << "the window stays for another try";

    startForum(port);
    emit dlg->webView()->sig_loadLink(accept, cancel);
    ASSERT_TRUE(pump([&] { return peer.find(drossel::ePackFriendAnswer) != nullptr; }));
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(forum->news().friendships(), (std::vector<std::pair<int, int>>{{1, 5}}));
    int answers = 0;
    for (const auto& [type, bytes] : peer.packets)
        answers += type == drossel::ePackFriendAnswer;
    EXPECT_EQ(answers, 1);
    delete dlg.data();
}

} // namespace
