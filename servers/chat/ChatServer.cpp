#include "chatserver/ChatServer.h"

#include "ChatPort.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace chatserver {

struct ChatServer::Impl final : Outbox {
    explicit Impl(const Options& options)
        : loginTimeout(options.loginTimeout), core(*this, options), chat(core, Side::Chat, options),
          file(core, Side::File, options) {}

    // Called with the core's lock held: a frame is queued before the connection it is meant
    // for can be reported gone, and Pellith hands back what it could not write with that report.
    bool send(Side side, int clientId, int type, const std::string& body) override {
        ChatPort& port = side == Side::Chat ? chat : file;
        return port.server.send(clientId, body.data(), static_cast<int>(body.size()), type);
    }
    std::size_t waiting(Side side, int clientId) override {
        return (side == Side::Chat ? chat : file).server.unsentBytes(clientId);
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
    // once a second, more often for a shorter time-out. Writes what the data folder's file
    // could not take before. Once connections have gone, gives the memory their queues held
    // back to the system: after a flood from clients that read nothing, the heap would
    // otherwise stay at its peak.
    void sweep() {
        const auto interval = std::min<std::chrono::milliseconds>(
            std::chrono::seconds(1), std::max(loginTimeout, std::chrono::milliseconds(10)));
        std::unique_lock<std::mutex> lock(sweepMutex);
        while (!sweepWake.wait_for(lock, interval, [this] { return sweepStopped; })) {
            lock.unlock();
            for (int clientId : core.overdueLogins(std::chrono::steady_clock::now()))
                chat.server.disconnect(clientId);
            core.retryStore();
            if (chat.departures.exchange(0) + file.departures.exchange(0) > 0)
                malloc_trim(0);
            lock.lock();
        }
    }

    const std::chrono::milliseconds loginTimeout;
    ChatCore core;
    ChatPort chat;
    ChatPort file;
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
