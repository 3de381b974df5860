// Load benchmark: N clients of the library log in to an in-process chat server on loopback and
// each sends M buddy messages to the next client. Prints logins per second, messages delivered
// end to end per second, and the median and 99th-percentile delivery latency (from the send
// call to the receiving window's handler on the GUI thread).
//   sv_chat_bench [--clients 200] [--messages 100] [--rate 5000]
// Messages go out in rounds (one from every client to the next), spread evenly at `rate`
// messages per second; --rate 0 sends them all at once.
#include "chatserver/ChatServer.h"
#include "drossel/Drossel.h"
#include "drossel/protocol/Codec.h"
#include "win32/Text.h"
#include "win32/Windows.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace drossel;
using Clock = std::chrono::steady_clock;

namespace {

// Ids the service posts to this client's window; handleMessage tells the events apart only by
// them, so they must differ.
constexpr UINT kMsgData = 1025, kMsgConnect = 1026, kMsgDisconnect = 1027;

// The sender thread writes this value into each message's text and the receiver subtracts it from
// its own reading; both run in one process, so they read the same steady clock.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Port 0 is left in addr, so the kernel picks a free loopback port and getsockname reads it back.
// The socket is closed before the server binds, so two calls can return the same port, which main
// checks for.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Shared by every client. It is changed only in handlers run by processEvents on the main thread;
// the sender thread never touches it.
struct Stats {
    int loggedIn = 0;
    int failed = 0;
    std::vector<int64_t> latencies; // ns
};

class BenchClient : public platform::MessageHandler {
public:
    // The window is registered before setNotify so the service has a target. init does not connect
    // yet: main calls service.start() once all clients exist.
    BenchClient(int uid, int port, Stats& stats) : m_uid(uid), m_stats(stats) {
        m_window = platform::registerWindow(this);
        service.setNotify(m_window, kMsgData, kMsgConnect, kMsgDisconnect, 0);
        service.init("127.0.0.1", port);
        requests.init(&service);
    }
    // Stops the service before the window it posts to is unregistered.
    ~BenchClient() override {
        service.stop();
        platform::unregisterWindow(m_window);
    }

    // A connect event with a nonzero wParam starts the login by asking for the server version. A
    // failed connect counts as a failed login.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == kMsgConnect) {
            if (wParam)
                service.sendPackCmd(m_uid, eCmdServerVersion, 0, nullptr);
            else
                ++m_stats.failed;
        } else if (message == kMsgData) {
            // For data events, wParam carries the packet. It is released right after use, so
            // onPacket must not keep it.
            auto* packet = reinterpret_cast<NetData*>(wParam);
            onPacket(*packet);
            service.deleteNetData(packet);
        }
        return 0;
    }

    NetService service;
    NetServiceG requests;

private:
    // The version reply triggers the login as "user<uid>", matching the names main gives the
    // server. A chat message's text is the sender's nowNs in decimal, so now minus that number is
    // its latency.
    void onPacket(const NetData& packet) {
        if (packet.type == ePackServerVersion) {
            const std::u16string name = u"user" + platform::fromUtf8(std::to_string(m_uid));
            service.sendPackLogin(name.c_str(), "", m_uid, "");
        } else if (packet.type == ePackLogin) {
            (packet.as<PackLogin>()->result ? m_stats.loggedIn : m_stats.failed) += 1;
        } else if (packet.type == ePackChatMess) {
            const std::string sent = platform::toUtf8(textOf(packet.as<PackChatMess>()->html));
            m_stats.latencies.push_back(nowNs() - std::atoll(sent.c_str()));
        }
    }

    const int m_uid;
    Stats& m_stats;
    HWND m_window = nullptr;
};

// Runs the Qt event loop in slices of up to 10 ms, so posted window messages get handled between
// checks. It returns false once the deadline passes.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

double ms(int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Arguments are read in key/value pairs. Unknown keys and a trailing lone word are ignored. At
    // least 2 clients keeps each sender's peer distinct.
    int clients = 200, messages = 100, rate = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--clients")
            clients = std::max(2, value);
        else if (key == "--messages")
            messages = std::max(1, value);
        else if (key == "--rate")
            rate = std::max(0, value);
    }

    // Users 1..clients are known to the server before it starts, so every BenchClient uid can log
    // in.
    sitedata::SiteData data;
    for (int uid = 1; uid <= clients; ++uid)
        data.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    chatserver::ChatServer server;
    server.load(data);
    const int chatPort = freePort();
    int filePort = freePort();
    while (filePort == chatPort)
        filePort = freePort();
    if (!server.start(chatPort, filePort)) {
        std::fprintf(stderr, "cannot start the chat server\n");
        return 1;
    }

    Stats stats;
    stats.latencies.reserve(static_cast<std::size_t>(clients) * messages);
    std::vector<std::unique_ptr<BenchClient>> all;
    for (int uid = 1; uid <= clients; ++uid)
        all.push_back(std::make_unique<BenchClient>(uid, chatPort, stats));

    const auto loginStart = Clock::now();
    for (auto& c : all)
        c->service.start();
    // Any failed login ends the run, as does not hearing from every client within 60 s.
    if (!pumpUntil([&] { return stats.loggedIn + stats.failed == clients; }, std::chrono::seconds(60)) ||
        stats.failed) {
        std::fprintf(stderr, "logins: %d accepted, %d failed\n", stats.loggedIn, stats.failed);
        return 1;
    }
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginStart).count();

    // One sending thread; the k-th message leaves at k / rate seconds.
    const int total = clients * messages;
    const auto sendStart = Clock::now();
    std::thread sender([&] {
        for (int k = 0; k < total; ++k) {
            if (rate)
                std::this_thread::sleep_until(sendStart +
                                              std::chrono::nanoseconds(int64_t(k) * 1000000000 / rate));
            // Round robin: with 3 clients, k=0 sends uid 1→2, k=1 sends 2→3, and k=2 sends 3→1,
            // since (2+1)%3+1 is 1.
            const int i = k % clients;
            NetParamChatMess m;
            m.ownUid = i + 1;
            m.peerId = (i + 1) % clients + 1;
            m.kind = eChatMessBuddy;
            m.message = platform::fromUtf8(std::to_string(nowNs()));
            all[static_cast<std::size_t>(i)]->requests.sendPackChatMess(&m);
        }
    });
    // Delivery is counted on the main thread while the sender thread is still sending.
    const bool allDelivered = pumpUntil([&] { return static_cast<int>(stats.latencies.size()) >= total; },
                                        std::chrono::seconds(120));
    // Measured before the join, so it ends when the last message arrives or when the 120 s limit
    // is reached.
    const double sendSeconds = std::chrono::duration<double>(Clock::now() - sendStart).count();
    sender.join();

    auto& lat = stats.latencies;
    std::sort(lat.begin(), lat.end());
    // Quantile by index floor(q·n), capped at the last element. For n=20000, q=0.99 picks index
    // 19800.
    const auto at = [&](double q) {
        return lat.empty() ? 0 : lat[std::min(lat.size() - 1, static_cast<std::size_t>(q * lat.size()))];
    };
    std::printf("clients %d, messages per client %d, offered rate %s\n", clients, messages,
                rate ? (std::to_string(rate) + " messages/s").c_str() : "all at once");
    std::printf("logins: %d in %.3f s = %.0f logins/s\n", clients, loginSeconds, clients / loginSeconds);
    std::printf("delivered: %zu of %d in %.3f s = %.0f messages/s\n", lat.size(), total, sendSeconds,
                lat.size() / sendSeconds);
    std::printf("latency: median %.3f ms, p99 %.3f ms, max %.3f ms\n", ms(at(0.5)), ms(at(0.99)),
                ms(lat.empty() ? 0 : lat.back()));
    // Clients are stopped before the server, so none is left connected when it stops.
    all.clear();
    server.stop();
    return allDelivered ? 0 : 1;
}
