// The chat session on its own against the forum and chat server stand-ins: the version check,
// the ticket each chat login carries (a reconnect's from the forum, then and there), what
// counts as online, and the reconnects.
#include "testing/ChatFixture.h"

#include "core/ChatSession.h"
#include "core/OmbreyEx.h"
#include "core/PlatformQt.h"
#include "core/UpdateDialog.h"
#include "drossel/NetService.h"
#include "drossel/protocol/Packets.h"
#include "tessaly/Tessaly.h"
#include "win32/Windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int ZhangUid = 1;
constexpr int ReconnectMs = 40;
constexpr UINT kData = 2101, kConnect = 2102, kDisconnect = 2103;

// The controller's part for the session: the chat channel's notifications handed to it.
class SessionDriver : public platform::MessageHandler {
public:
    explicit SessionDriver(ChatSession& session)
        : m_session(session), m_window(platform::registerWindow(this)) {
        NetService::inst()->setNotify(m_window, kData, kConnect, kDisconnect, 0);
    }
    ~SessionDriver() override {
        NetService::inst()->setNotify(nullptr, 0, 0, 0, 0);
        platform::unregisterWindow(m_window);
    }

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == kConnect) {
            m_session.onConnected(wParam != 0);
        } else if (message == kDisconnect) {
            m_session.onDisconnected(static_cast<EnNetworkError>(wParam));
        } else if (message == kData) {
            auto* packet = reinterpret_cast<NetData*>(wParam);
            if (packet->type == drossel::ePackServerVersion)
                m_session.onServerVersion(packet);
            else if (packet->type == drossel::ePackLogin)
                m_session.onLogin(packet);
            NetService::inst()->deleteNetData(packet);
        }
        return 0;
    }

private:
    ChatSession& m_session;
    HWND m_window;
};

class ChatSessionTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        NetService::inst()->init("127.0.0.1", m_chatPort);
        session.setReconnectDelay(ReconnectMs);
        QObject::connect(&session, &ChatSession::sig_online,
                         [this](bool online) { shown.push_back(online); });
    }

    void TearDown() override {
        session.stop();
        ChatFixture::TearDown();
    }

    // The forum login as the login window makes it: the session's account, uid and ticket.
    void forumLogin(const QString& name = QStringLiteral("张三"), const QString& password = "zhang123") {
        SessionInfo* info = SessionInfo::instance();
        info->setLoginInfo(name, password);
        OmbreyEx xml;
        xml.setXml(Tessaly::getHttpString(wide(info->getPluginUrl(QStringLiteral("login")))).c_str());
        ASSERT_EQ(xml.getInt("Member", "Login"), 1);
        info->setUid(xml.getInt("Member", "Uid"));
        info->setUsername(xml.getText("Member", "Username"));
        info->setChatTicket(xml.getText("Member", "Ticket"));
    }

    // Logs in and waits until the chat server has the user online.
    void startSession() {
        forumLogin();
        session.start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return loggedIn(); }, testing_support::kHangDeadlineMs))
            << "chat login";
    }

    bool loggedIn() const {
        return m_chat->core().isOnline(ZhangUid) && SessionInfo::instance()->isOnline() &&
               NetService::inst()->getSite() != 0;
    }
    int ticketRequests() { return hits("/plugin.php?quol:login"); }

    static UpdateDialog* updateDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* update = qobject_cast<UpdateDialog*>(w))
                return update;
        return nullptr;
    }

    ChatSession session;
    SessionDriver driver{session};
    std::vector<bool> shown; // what the session reported, in order
};

// The forum's tickets live five minutes: a reconnect after that logs in with a new one.
TEST_F(ChatSessionTest, AReconnectAfterTheTicketsLifeLogsInWithANewTicket) {
    startSession();
    const QString first = SessionInfo::instance()->getChatTicket();
    EXPECT_EQ(ticketRequests(), 1) << "the first chat login carries the forum login's ticket";

    moveClock(sitedata::TicketLifetimeSeconds + 1);
    m_chat->stop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty() && !shown.back(); },
                                testing_support::kHangDeadlineMs));
    ASSERT_TRUE(startChat());
    ASSERT_TRUE(QTest::qWaitFor([this] { return loggedIn(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(ticketRequests(), 2) << "the reconnect asked the forum";
    EXPECT_NE(SessionInfo::instance()->getChatTicket(), first);
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(session.reconnectCount(), 0);
}

// A chat server that refuses every ticket (its clock runs past the forum's by more than a
// ticket's life): the session never counts as online, and it gives up after eleven attempts.
TEST_F(ChatSessionTest, ARefusedChatLoginNeverCountsAsOnline) {
    startSession();
    chatClockLead = sitedata::TicketLifetimeSeconds + 100;
    m_chat->stop();
    ASSERT_TRUE(QTest::qWaitFor([] { return !SessionInfo::instance()->isOnline(); },
                                testing_support::kHangDeadlineMs));
    ASSERT_TRUE(startChat());
    bool everOnline = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            everOnline =
                everOnline || SessionInfo::instance()->isOnline() || m_chat->core().isOnline(ZhangUid);
            return session.reconnectCount() == 11 && !session.isReconnectPending() &&
                   !NetService::inst()->loginUid();
        },
        testing_support::kHangDeadlineMs));
    EXPECT_FALSE(everOnline);
    EXPECT_EQ(shown, (std::vector<bool>{true, false})) << "no green between the refusals";
    // Each attempt that reached the server asked the forum (one may have come before it was back).
    EXPECT_GE(ticketRequests() - 1, 10) << "every attempt asked the forum for a new ticket";
}

// The forum gone while a reconnect waits for its ticket: the attempt fails and the next one,
// with the forum back, logs in.
TEST_F(ChatSessionTest, NoTicketFromTheForumIsAFailedAttempt) {
    startSession();
    const QString siteBefore = SessionInfo::instance()->getSiteUrl();
    forum.reset(); // its port refuses at once
    m_chat->stop();
    ASSERT_TRUE(startChat());
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return session.reconnectCount() >= 3; }, testing_support::kHangDeadlineMs));
    EXPECT_FALSE(SessionInfo::instance()->isOnline());

    startForum(); // on a new port, which the session's addresses follow
    ASSERT_NE(SessionInfo::instance()->getSiteUrl(), siteBefore);
    ASSERT_TRUE(QTest::qWaitFor([this] { return loggedIn(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
}

TEST_F(ChatSessionTest, ReconnectPolicy) {
    startSession();

    // Closed on this side: no reconnect.
    NetService::inst()->stop();
    ASSERT_TRUE(QTest::qWaitFor([] { return !SessionInfo::instance()->isOnline(); },
                                testing_support::kHangDeadlineMs));
    QTest::qWait(ReconnectMs * 3);
    EXPECT_FALSE(session.isReconnectPending());
    EXPECT_EQ(session.reconnectCount(), 0);

    // The server goes away: attempts follow one another; when it is back, the count resets.
    NetService::inst()->start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loggedIn(); }, testing_support::kHangDeadlineMs));
    m_chat->stop();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return session.reconnectCount() >= 3; }, testing_support::kHangDeadlineMs));
    ASSERT_TRUE(startChat());
    ASSERT_TRUE(QTest::qWaitFor([this] { return loggedIn(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(session.reconnectCount(), 0);

    // Gone for good: eleven attempts, each a full delay after the last failure, then none.
    QElapsedTimer clock;
    clock.start();
    m_chat->stop();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return session.reconnectCount() == 11 && !session.isReconnectPending(); },
                        testing_support::kHangDeadlineMs));
    EXPECT_GE(clock.elapsed(), 11 * ReconnectMs);
    QTest::qWait(ReconnectMs * 4);
    EXPECT_EQ(session.reconnectCount(), 11);
    EXPECT_FALSE(session.isReconnectPending());
    EXPECT_FALSE(SessionInfo::instance()->isOnline());
}

TEST_F(ChatSessionTest, VersionCheckDecidesTheChatLogin) {
    const struct {
        const char16_t* server;
        const char16_t* lowest;
        const char* expect; // "newer", "update" or "login"
    } cases[] = {
        {u"20230101", u"20230101", "newer"},
        {u"20250101", u"20250101", "update"},
        {u"20250101", u"20240101", "login"},
    };
    forumLogin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        ASSERT_TRUE(startChat(c.server, c.lowest));
        QString shownText;
        if (std::string(c.expect) == "newer")
            whenModal([&](QWidget* box) {
                shownText = box->findChild<QLabel*>("label")->text();
                QMetaObject::invokeMethod(box, "onBtnOk");
            });
        session.start();
        if (std::string(c.expect) == "login") {
            EXPECT_TRUE(QTest::qWaitFor([this] { return loggedIn(); }, testing_support::kHangDeadlineMs));
        } else if (std::string(c.expect) == "newer") {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !shownText.isEmpty(); }, testing_support::kHangDeadlineMs));
            EXPECT_EQ(shownText, QStringLiteral("客户端版本高于通讯服务器,请更新服务器软件!"));
            EXPECT_EQ(NetService::inst()->loginUid(), 0);
        } else {
            ASSERT_TRUE(
                QTest::qWaitFor([] { return updateDialog() != nullptr; }, testing_support::kHangDeadlineMs));
            EXPECT_EQ(NetService::inst()->loginUid(), 0);
            delete updateDialog();
        }
        session.stop();
        NetService::inst()->setSite(0);
    }
}

// A server that wants a newer client ends the connection that does not log in; the update is
// offered once, however often the session reconnects.
TEST_F(ChatSessionTest, AServerThatWantsANewerClientOffersTheUpdateOnce) {
    testing_support::writeFile(app.file("update/client_version.txt"),
                               "UpdateVersion=20240101\nSoftVersion=20240101\n");
    forumLogin();
    chatOptions.loginTimeout = std::chrono::milliseconds(100);
    ASSERT_TRUE(startChat(u"20250101", u"20250101"));
    int offers = 0;
    session.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (UpdateDialog* update = updateDialog()) {
                ++offers;
                update->thread()->wait();
                delete update;
            }
            return session.reconnectCount() >= 3;
        },
        testing_support::kHangDeadlineMs));
    EXPECT_EQ(offers, 1);
    EXPECT_FALSE(SessionInfo::instance()->isOnline());
}

} // namespace
