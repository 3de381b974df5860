// Pushes chat messages from the chat server stand-in to one logged-in controller.
//   corvane_controller_bench [count]   (default 20000)
// A second member sends `count` buddy messages while no chat window is open: every one goes
// to the pending cache. Then the chat opens and takes them; then `count` more arrive in one
// burst while it is open. Printed: the platform (an Xvfb display of its own unless
// QT_QPA_PLATFORM is set), messages per second until the last one was kept, the time the
// hand-over took and the time until the last of the burst was shown, whether the page shows
// the newest in order, and the longest time the GUI thread was busy at once in each phase
// (measured as the largest gap between the ticks of a 1 ms timer).
#include "app/SorvanIM.h"
#include "chat/ChatBaseDialog.h"
#include "chat/ChatBaseManage.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatWebView.h"
#include "chat/MessageDelivery.h"
#include "chat/PendingMessageCache.h"
#include "chatserver/ChatServer.h"
#include "core/AccountStore.h"
#include "core/ImgServices.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "drossel/Drossel.h"
#include "drossel/protocol/Packets.h"
#include "forumserver/ForumServer.h"
#include "sitedata/SiteData.h"
#include "sitedata/Ticket.h"
#include "testing/TestSupport.h"
#include "testing/XDisplay.h"
#include "win32/Ini.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebFrame>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

constexpr UINT kData = 3001;
constexpr UINT kConnect = 3002;
constexpr UINT kDisconnect = 3003;

// The longest gap between ticks of a 1 ms timer: how long the GUI thread was busy at once.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    void restart() {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start(1);
    }
    // Counts the gap up to now too: a phase that ends inside a long call still shows it.
    double worstMs() {
        m_worst = std::max(m_worst, m_clock.nsecsElapsed() - m_last);
        return m_worst / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

bool pump(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class Sender : public platform::MessageHandler {
public:
    Sender(int port, const std::string& ticket, int uid, std::u16string name)
        : m_ticket(ticket), m_uid(uid), m_name(std::move(name)) {
        m_window = platform::registerWindow(this);
        m_service.setNotify(m_window, kData, kConnect, kDisconnect, 0);
        m_service.init("127.0.0.1", port);
        m_requests.init(&m_service);
        m_service.start();
    }
    ~Sender() override {
        m_service.stop();
        platform::unregisterWindow(m_window);
    }
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == kConnect && wParam)
            m_service.sendPackLogin(m_name.c_str(), m_ticket.c_str(), m_uid, "");
        else if (message == kData) {
            auto* packet = reinterpret_cast<NetData*>(wParam);
            if (const auto* login = packet->as<drossel::PackLogin>();
                login && packet->type == drossel::ePackLogin)
                loggedIn = login->result != 0;
            m_service.deleteNetData(packet);
        }
        return 0;
    }
    void say(int to, const QString& text) {
        NetParamChatMess m;
        m.ownUid = m_uid;
        m.ownName = m_name;
        m.peerId = to;
        m.message = text.toStdU16String();
        m_requests.sendPackChatMess(&m);
    }
    bool loggedIn = false;

private:
    NetService m_service;
    NetServiceG m_requests;
    HWND m_window = nullptr;
    std::string m_ticket;
    int m_uid;
    std::u16string m_name;
};

// How many of the page's bubbles read `prefix`0, 1, 2... from the newest `shown` messages of
// `count` on: the newest part of what was sent, in order.
int shownInOrder(ChatBaseDialog* window, const QString& prefix, int count) {
    if (!window)
        return 0;
    return window->recvView()
        ->page()
        ->mainFrame()
        ->evaluateJavaScript(QStringLiteral("var ps = document.querySelectorAll('.triangle-left'), n = 0,"
                                            "  first = %1 - ps.length;"
                                            "for (var i = 0; i < ps.length; ++i)"
                                            "  if (ps[i].textContent == '%2' + (first + i)) ++n; n")
                                 .arg(count)
                                 .arg(prefix))
        .toInt();
}

int shownCount(ChatBaseDialog* window) {
    return window ? window->recvView()
                        ->page()
                        ->mainFrame()
                        ->evaluateJavaScript("document.querySelectorAll('.triangle-left').length")
                        .toInt()
                  : 0;
}

bool lastShownIs(ChatBaseDialog* window, const QString& text) {
    return window && window->recvView()
                             ->page()
                             ->mainFrame()
                             ->evaluateJavaScript("var b = document.querySelectorAll('.triangle-left');"
                                                  "b.length ? b[b.length - 1].textContent : ''")
                             .toString() == text;
}

// The backlog: `count` messages while the chat is closed, all kept; then the chat opens.
bool waitingThenOpened(SorvanIM& controller, Sender& li, int count) {
    StallMeter meter;
    PendingMessageCache* cache = PendingMessageCache::instance();
    QElapsedTimer clock;
    clock.start();
    meter.restart();
    // Sent from a thread of its own, as from another machine: the GUI thread is the client's.
    std::thread sending([&] {
        for (int i = 0; i < count; ++i)
            li.say(1, QStringLiteral("m%1").arg(i));
    });
    const bool all = pump([&] { return cache->messageCount() >= count; }, 120000);
    sending.join();
    const double deliverMs = clock.nsecsElapsed() / 1e6;
    std::printf("delivered %d of %d messages to the cache in %.0f ms: %.0f messages/s, GUI busy at most "
                "%.1f ms\n",
                cache->messageCount(), count, deliverMs, cache->messageCount() / (deliverMs / 1000.0),
                meter.worstMs());

    clock.restart();
    meter.restart();
    controller.showChatDlg(2);
    const double showMs = clock.nsecsElapsed() / 1e6;
    StallMeter messagesMeter; // the turns after the window is up
    messagesMeter.restart();
    pump([&] { return !controller.isHandingOver(); }, 120000);
    ChatBaseDialog* window = BuddyDlgManage::instance()->dialog(2);
    pump([&] { return lastShownIs(window, QStringLiteral("m%1").arg(count - 1)); }, 10000);
    const double openMs = clock.nsecsElapsed() / 1e6;
    const double openStall = meter.worstMs();
    const double messagesStall = messagesMeter.worstMs();
    const int inOrder = shownInOrder(window, "m", count);
    std::printf(
        "hand-over of %d waiting messages to the opened chat: %.0f ms, GUI busy at most %.1f ms (making and "
        "showing the window %.1f ms; the turns after it at most %.1f ms); the newest %d shown in order, %d "
        "left in "
        "the cache\n",
        count, openMs, openStall, showMs, messagesStall, inOrder, cache->messageCount());
    return all && inOrder == std::min(count, MessageDelivery::kBacklogShown) && cache->messageCount() == 0;
}

// A burst of `count` messages into the open chat.
bool burstIntoOpenChat(Sender& li, int count) {
    ChatBaseDialog* window = BuddyDlgManage::instance()->dialog(2);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.restart();
    // Sent from a thread of its own, as from another machine: the GUI thread is the client's.
    std::thread sending([&] {
        for (int i = 0; i < count; ++i)
            li.say(1, QStringLiteral("b%1").arg(i));
    });
    const bool all = pump([&] { return lastShownIs(window, QStringLiteral("b%1").arg(count - 1)); }, 120000);
    sending.join();
    pump([&] { return shownCount(window) <= kChatPageMessages; }, 5000); // the page's tidying after the burst
    const double ms = clock.nsecsElapsed() / 1e6;
    const double stall = meter.worstMs();
    const int inOrder = shownInOrder(window, "b", count);
    std::printf(
        "burst of %d messages into the open chat: the last shown after %.0f ms (%.0f messages/s), GUI "
        "busy at most %.1f ms; the newest %d shown in order\n",
        count, ms, count / (ms / 1000.0), stall, inOrder);
    return all && inOrder == std::min(count, kChatPageMessages);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    testing_support::TempDir home;
    testing_support::TempDir app;
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(home.file("Documents")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.file(".config")));
    const auto display = testing_support::benchDisplay();
    QApplication qtApp(argc, argv);
    testing_support::printBenchPlatform(QGuiApplication::platformName().toStdString());
    QDir::setCurrent(QString::fromStdString(app.path()));

    sitedata::SiteData data;
    std::string error;
    if (!sitedata::load(FORUM_DEMO_DATA, data, &error)) {
        std::fprintf(stderr, "site data: %s\n", error.c_str());
        return 1;
    }
    const auto key = sitedata::ticketKey(data);
    chatserver::Options options;
    options.version = u"20240101";
    options.lowestClientVersion = u"20240101";
    options.offlineLimit = static_cast<std::size_t>(count);
    chatserver::ChatServer chat(options);
    chat.load(data);
    const int chatPort = testing_support::freePort();
    int filePort = testing_support::freePort();
    while (filePort == chatPort)
        filePort = testing_support::freePort();
    forum::ForumServer forumServer(data, FORUM_DEMO_DATA);
    forum::registerCoreActions(forumServer);
    forum::registerContactActions(forumServer);
    if (!chat.start(chatPort, filePort) || !forumServer.start()) {
        std::fprintf(stderr, "servers did not start\n");
        return 1;
    }
    const std::string config = app.file("config.ocx");
    const std::string site = "http://127.0.0.1:" + std::to_string(forumServer.port());
    platform::iniSet(config, "Server", "WebSite", site);
    platform::iniSet(config, "Server", "ChatPort", std::to_string(chatPort));
    platform::iniSet(config, "Server", "FilePort", std::to_string(filePort));
    platform::iniSet(config, "Client", "SoftVersion", "20240101");
    platform::iniSet(config, "Client", "UpdateVersion", "20240101");
    StUserLocalData zhang;
    zhang.userName = QStringLiteral("张三");
    zhang.password = "zhang123";
    zhang.rememberPw = true;
    zhang.autoLogin = true;
    AccountStore().saveUser(zhang);
    AccountStore().saveLastUser(zhang);

    int rc = 0;
    {
        SorvanIM controller;
        if (!pump([] { return NetService::inst()->getSite() != 0 && SessionInfo::instance()->isOnline(); },
                  20000)) {
            std::fprintf(stderr, "the controller did not log in\n");
            return 1;
        }
        pump([] { return BuddyInfoManage::inst()->getInfo(2) != nullptr; }, 10000);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        Sender li(chatPort, key ? sitedata::issueTicket(*key, 2, now + 300) : std::string(), 2, u"李四");
        if (!pump([&] { return li.loggedIn; }, 10000)) {
            std::fprintf(stderr, "the sender did not log in\n");
            return 1;
        }

        const bool backlog = waitingThenOpened(controller, li, count);
        const bool burst = burstIntoOpenChat(li, count);
        rc = backlog && burst ? 0 : 2;
        BuddyDlgManage::instance()->clearAll();
        NetService::inst()->stop();
    }
    WebServices::instance()->stop();
    ImgServices::instance()->stop();
    chat.stop();
    forumServer.stop();
    return rc;
}
