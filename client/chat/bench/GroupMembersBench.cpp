// Opens the window of a group of N members (N = 500, 1000, 2000) whose member list comes from
// the chat server stand-in, and reports the time until every row is listed and painted, and the
// longest time the GUI thread went without returning to its event loop meanwhile.
//   corvane_group_bench [members...]
#include "chat/GroupChatDialog.h"
#include "chat/GroupDlgMange.h"
#include "chat/QSkinListGroupMember.h"
#include "chatserver/ChatServer.h"
#include "core/SessionInfo.h"
#include "drossel/Drossel.h"
#include "drossel/protocol/Packets.h"
#include "sitedata/SiteData.h"
#include "testing/XDisplay.h"
#include "win32/Windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

namespace {
// Message ids handed to NetService::setNotify and compared in handleMessage; kMsgDisconnect is
// registered but handleMessage does not act on it.
constexpr UINT kMsgData = 1025, kMsgConnect = 1026, kMsgDisconnect = 1027;

// The controller's part: connection, login, member packets to the group registry.
class Controller : public platform::MessageHandler {
public:
    // NetService posts its notices to the handle registerWindow returns, which routes them to
    // handleMessage.
    Controller() {
        m_window = platform::registerWindow(this);
        NetService::inst()->setNotify(m_window, kMsgData, kMsgConnect, kMsgDisconnect, 0);
    }
    ~Controller() override { platform::unregisterWindow(m_window); }
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        // A nonzero wParam means the connection succeeded (1), zero means it failed (0); the
        // initial -1 means no answer yet, which is what the first pumpUntil waits past.
        if (message == kMsgConnect) {
            connected = wParam != 0 ? 1 : 0;
        } else if (message == kMsgData) {
            // The packet arrives as a pointer in wParam. Login packets only set loggedIn, every
            // other packet goes to the group registry, and each one is handed back to NetService
            // for deletion after dispatch.
            auto* packet = reinterpret_cast<NetData*>(wParam);
            if (packet->type == drossel::ePackLogin)
                loggedIn = true;
            else
                GroupDlgMange::instance()->dispatchNetData(packet);
            NetService::inst()->deleteNetData(packet);
        }
        return 0;
    }
    int connected = -1;
    bool loggedIn = false;

private:
    HWND m_window = nullptr;
};

// For 3 members this lists uid 1 "owner" plus 成员2 and 成员3, and group 7, owned by 1, with members
// 1,2,3.
QByteArray siteOf(int members) {
    QByteArray users = "{\"uid\":1,\"username\":\"owner\"}";
    QByteArray ids = "1";
    for (int uid = 2; uid <= members; ++uid) {
        users += QStringLiteral(",{\"uid\":%1,\"username\":\"成员%1\"}").arg(uid).toUtf8();
        ids += "," + QByteArray::number(uid);
    }
    return "{\"users\":[" + users +
           "],\"teams\":[],\"friends\":[],\"groups\":[{\"id\":7,\"kind\":1,\"owner\":1,"
           "\"name\":\"bench\",\"intro\":\"\",\"notice\":\"\",\"members\":[" +
           ids + "]}]}";
}

// Listening on port 0 lets the system pick a free port; the probe closes on return, so two calls
// can return the same port.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Events are handled in slices of at most 5 ms, and longestStall keeps the longest single slice,
// which is how long the GUI thread stayed away from its loop. The value only grows, so callers
// reset it. Returns false after timeoutMs, 20 seconds by default.
template <class F> bool pumpUntil(F condition, qint64& longestStall, int timeoutMs = 20000) {
    QElapsedTimer total, step;
    total.start();
    while (!condition()) {
        if (total.elapsed() > timeoutMs)
            return false;
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestStall = std::max(longestStall, step.elapsed());
    }
    return true;
}

bool run(int members) {
    sitedata::SiteData data;
    if (!sitedata::parse(siteOf(members), data))
        return false;
    chatserver::ChatServer server;
    server.load(data);
    const int chatPort = freePort();
    int filePort = freePort();
    // The chat and file servers need distinct ports.
    while (filePort == chatPort)
        filePort = freePort();
    if (!server.start(chatPort, filePort))
        return false;
    Controller controller;
    NetService::inst()->init("127.0.0.1", chatPort);
    NetService::inst()->start();
    qint64 stall = 0;
    // Fails if no connection notice comes within the timeout, or if the notice reports a failure.
    if (!pumpUntil([&] { return controller.connected >= 0; }, stall) || controller.connected == 0)
        return false;
    NetService::inst()->sendPackCmd(1, eCmdServerVersion, 0, nullptr);
    NetService::inst()->sendPackLogin(u"owner", "", 1, "http://forum.example");
    if (!pumpUntil([&] { return controller.loggedIn; }, stall))
        return false;

    // The group is registered locally under the same id 7 the site data gives the server.
    TGroupInfo group;
    group.id = 7;
    group.ownerUid = 1;
    group.name = u"bench";
    GroupInfoManage::inst()->addGroup(&group);
    SessionInfo::instance()->setUid(1);
    SessionInfo::instance()->setUsername("owner");
    SessionInfo::instance()->setOnline(true);

    QElapsedTimer clock;
    clock.start();
    // Reset so the waits for the connection and the login are not counted as stalls.
    stall = 0;
    GroupDlgMange::instance()->showDlg(7, true);
    GroupChatDialog* window = GroupDlgMange::instance()->window(7);
    // The count includes the owner, so it equals members once every row is listed.
    const bool filled = pumpUntil([&] { return window->memberList()->getCount() == members; }, stall);
    QCoreApplication::processEvents(); // the deferred height and the paint
    QElapsedTimer paint;
    paint.start();
    // repaint paints synchronously, so this elapsed time is the list's paint alone.
    window->memberList()->repaint();
    const qint64 paintMs = paint.elapsed();
    const qint64 totalMs = clock.elapsed();
    std::printf("%5d members: listed and painted in %4lld ms (paint %lld ms), longest GUI stall %lld ms%s\n",
                members, static_cast<long long>(totalMs), static_cast<long long>(paintMs),
                static_cast<long long>(stall), filled ? "" : "  (NOT FILLED)");
    // The teardown leaves no window, group or connection behind for the next size: deferred
    // deletions run before the network stops, and the server stops only after pending events are
    // processed.
    window->close();
    GroupDlgMange::instance()->clearAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    NetService::inst()->stop();
    QCoreApplication::processEvents();
    server.stop();
    GroupInfoManage::inst()->clear();
    return filled;
}

} // namespace

int main(int argc, char** argv) {
    const auto display = testing_support::benchDisplay();
    QApplication app(argc, argv);
    testing_support::printBenchPlatform(QGuiApplication::platformName().toStdString());
    QList<int> sizes;
    // A non-numeric argument becomes 0 members.
    for (int i = 1; i < argc; ++i)
        sizes << QString(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {500, 1000, 2000};
    bool ok = true;
    for (int members : sizes)
        ok = run(members) && ok;
    return ok ? 0 : 1;
}
