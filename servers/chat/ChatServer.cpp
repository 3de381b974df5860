#include "chatserver/ChatServer.h"

#include "pellith/NetworkTcpServer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace chatserver {

namespace {

// The largest frame either way is a picture with its record (an upload, or a fetched picture):
// nothing longer is taken.
Pellith::NetSettings portSettings(const Options& options) {
    Pellith::NetSettings settings;
    settings.listenAddress = options.address;
    const std::size_t record =
        std::max(drossel::requestSize(drossel::eReqImgUpload), sizeof(drossel::PackFileImg));
    settings.maxFrameLength =
        static_cast<uint32_t>(Pellith::kHeaderSize + record + drossel::kMaxPictureBytes);
    return settings;
}

// Hands one port's connections and frames to the core.
class Port : public INetwork {
public:
    Port(ChatCore& core, Side side, const Options& options)
        : server(portSettings(options)), m_core(core), m_side(side) {}
    NetworkTcpServer server;
    std::atomic<int> departures{0}; // connections gone since the sweeper last looked

private:
    void onRecvData(const void* body, int bodyLength, int type, ClientInfo client) override {
        if (bodyLength >= 0)
            m_core.frame(m_side, client.id, type, body, static_cast<std::size_t>(bodyLength));
    }
    void onReserved() override {}
    void onClientConnect(ClientInfo client) override { m_core.connected(m_side, client.id); }
    void onClientDisconnect(ClientInfo client) override {
        m_core.disconnected(m_side, client.id);
        ++departures;
    }
    // Comes after onClientDisconnect: the core knows the receiver as departed by then.
    void onUnsent(ClientInfo client, int type, const void* body, int bodyLength) override {
        if (bodyLength >= 0)
            m_core.unsent(m_side, client.id, type, body, static_cast<std::size_t>(bodyLength));
    }

    ChatCore& m_core;
    const Side m_side;
};

} // namespace

struct ChatServer::Impl final : Outbox {
    explicit Impl(const Options& options)
        : loginTimeout(options.loginTimeout), core(*this, options), chat(core, Side::Chat, options),
          file(core, Side::File, options) {}

    // Called with the core's lock held: a frame is queued before the connection it is meant
    // for can be reported gone, and Pellith hands back (onUnsent) what it could not write.
    bool send(Side side, int clientId, int type, const std::string& body) override {
        Port& port = side == Side::Chat ? chat : file;
        return port.server.send(clientId, body.data(), static_cast<int>(body.size()), type);
    }

    void startSweep() {
        {
            std::lock_guard<std::mutex> lock(sweepMutex);
            sweepStopped = false;
        }
        sweeper = std::thread([this] { sweep(); });
    }
    void stopSweep() {
        {
            std::lock_guard<std::mutex> lock(sweepMutex);
            sweepStopped = true;
        }
        sweepWake.notify_all();
        if (sweeper.joinable())
            sweeper.join();
    }
    // Drops chat connections that have not logged in within the login time-out; looks about
    // once a second, more often for a shorter time-out. Once connections have gone, gives the
    // memory their queues held back to the system: after a flood from clients that read
    // nothing, the heap would otherwise stay at its peak.
    void sweep() {
        const auto interval = std::min<std::chrono::milliseconds>(
            std::chrono::seconds(1), std::max(loginTimeout, std::chrono::milliseconds(10)));
        std::unique_lock<std::mutex> lock(sweepMutex);
        while (!sweepWake.wait_for(lock, interval, [this] { return sweepStopped; })) {
            lock.unlock();
            for (int clientId : core.overdueLogins(std::chrono::steady_clock::now()))
                chat.server.disconnect(clientId);
            if (chat.departures.exchange(0) + file.departures.exchange(0) > 0)
                malloc_trim(0);
            lock.lock();
        }
    }

    const std::chrono::milliseconds loginTimeout;
    ChatCore core;
    Port chat;
    Port file;
    std::mutex sweepMutex;
    std::condition_variable sweepWake;
    bool sweepStopped = true;
    std::thread sweeper;
};

ChatServer::ChatServer(Options options) : d(std::make_unique<Impl>(options)) {}

ChatServer::~ChatServer() {
    stop();
}

void ChatServer::load(const sitedata::SiteData& data) {
    d->core.load(data);
}

bool ChatServer::open(const std::string& dataFolder, std::string* error) {
    return d->core.open(dataFolder, error);
}

bool ChatServer::start(int chatPort, int filePort) {
    d->chat.server.init(&d->chat, chatPort);
    d->file.server.init(&d->file, filePort);
    if (d->chat.server.start() != 1)
        return false;
    if (d->file.server.start() != 1) {
        d->chat.server.stop();
        return false;
    }
    d->stopSweep(); // one sweeper, however often started
    d->startSweep();
    return true;
}

void ChatServer::stop() {
    d->stopSweep();
    d->chat.server.stop();
    d->file.server.stop();
}

ChatCore& ChatServer::core() {
    return d->core;
}

} // namespace chatserver
