// After the forum login the chat channel is ready for the chat server the forum named, on the
// configured port, and the forum's ticket gets the member through the chat server's login.
#include "testing/LoginFixture.h"

#include "app/LoginDialog.h"
#include "chatserver/ChatServer.h"
#include "drossel/NetService.h"
#include "drossel/protocol/Packets.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"
#include "win32/Windows.h"

#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT kData = 2001, kConnect = 2002, kDisconnect = 2003;

// The controller's side of the chat channel, as far as this test needs it.
class ChannelOwner : public platform::MessageHandler {
public:
    ChannelOwner() : window(platform::registerWindow(this)) {}
    ~ChannelOwner() override { platform::unregisterWindow(window); }
    // Runs on the GUI thread for each message posted to the owner's window: each connect result is
    // recorded in arrival order, and each data packet is released here whatever its type, after a
    // login packet's result has been taken from it.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == kConnect)
            connects.push_back(wParam != 0);
        if (message == kData) {
            auto* packet = reinterpret_cast<NetData*>(wParam);
            // The size check keeps the cast below from reading past the data of a packet shorter
            // than a login reply.
            if (packet->type == drossel::ePackLogin &&
                packet->size >= static_cast<int>(sizeof(drossel::PackLogin)))
                logins.push_back(reinterpret_cast<const drossel::PackLogin*>(packet->data)->result);
            NetService::inst()->deleteNetData(packet);
        }
        return 0;
    }
    HWND window;
    std::vector<bool> connects;
    std::vector<int> logins;
};

using ChatHandOverTest = LoginFixture;

TEST_F(ChatHandOverTest, ForumTicketGetsTheMemberThroughTheChatLogin) {
    sitedata::SiteData data;
    ASSERT_TRUE(sitedata::load(FORUM_DEMO_DATA, data));
    chatserver::ChatServer chat;
    chat.load(data); // the same site data: the same ticket key
    const int chatPort = testing_support::freePort();
    int filePort = testing_support::freePort();
    // The chat and file channels need two ports, so the file port is drawn again until it differs.
    while (filePort == chatPort)
        filePort = testing_support::freePort();
    ASSERT_TRUE(chat.start(chatPort, filePort));
    startForum();
    setConfig("Server", "ChatPort", std::to_string(chatPort));
    setConfig("Server", "FilePort", std::to_string(filePort));

    // A successful forum login fills the session with the name, uid and chat ticket that the chat
    // logins below send.
    auto* dialog = new LoginDialog;
    QSignalSpy success(dialog, &LoginDialog::sig_web_login_success);
    dialog->show();
    dialog->accountBox()->setEditText(QStringLiteral("李四"));
    dialog->passwordEdit()->setText("li4pass");
    QTest::mouseClick(dialog->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return success.count() == 1; }, testing_support::kHangDeadlineMs));
    delete dialog;

    // What the controller does next: connect, then log in with the session's ticket.
    ChannelOwner owner;
    NetService* service = NetService::inst();
    // Set before start(), so the connect result of the connection it begins reaches the owner's
    // window.
    service->setNotify(owner.window, kData, kConnect, kDisconnect, 0);
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.connects.empty(); }, testing_support::kHangDeadlineMs));
    ASSERT_TRUE(owner.connects.front()) << "the channel was prepared for the forum's chat server";
    SessionInfo* session = SessionInfo::instance();
    const std::u16string name = session->getUsername().toStdU16String();
    const QByteArray ticket = session->getChatTicket().toLatin1();
    QByteArray forged = ticket;
    // Flips the last character between '0' and '1', so the forged ticket differs from the real one
    // in one character only: "...a0" becomes "...a1" and "...a7" becomes "...a0".
    forged[forged.size() - 1] = forged.endsWith('0') ? '1' : '0';
    // Three logins on one connection, in this order, so that the results line up one to one:
    // forged, empty, then the forum's own ticket.
    service->sendPackLogin(name.c_str(), forged.constData(), session->getUid(), "");
    service->sendPackLogin(name.c_str(), "", session->getUid(), "");
    service->sendPackLogin(name.c_str(), ticket.constData(), session->getUid(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.logins.size() == 3; }, testing_support::kHangDeadlineMs));
    // Only the genuine ticket passes with result 1; a single changed character or an empty ticket
    // gets 0.
    EXPECT_EQ(owner.logins, (std::vector<int>{0, 0, 1})) << "forged, none, the forum's";
    service->stop();
    chat.stop();
}

} // namespace
