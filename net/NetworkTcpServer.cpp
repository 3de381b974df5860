#include "pellith/NetworkTcpServer.h"

#include "Connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

using Pellith::Connection;
using Pellith::FrameReader;
using Pellith::monotonicNowNs;
using Pellith::steadyAt;

namespace {
constexpr std::chrono::milliseconds kSendIdle{100};
constexpr int kAcceptPollMs = 1000;   // also how often finished receive threads are reaped
constexpr int kAcceptBackOffMs = 100; // after accept failed for want of descriptors or memory
} // namespace

NetworkTcpServer::NetworkTcpServer(const Pellith::NetSettings& settings)
    : settings_(settings), table_(*this), acceptWaker_(std::make_unique<Pellith::Waker>()) {
    log_.setFile("TcpLog.txt", false);
}

NetworkTcpServer::~NetworkTcpServer() {
    stop();
    retired_.joinAll();
}

int NetworkTcpServer::init(INetwork* handler, int port) {
    std::lock_guard<std::mutex> lock(lifeMutex_);
    handler_ = handler;
    port_ = port;
    inited_ = handler != nullptr;
    return inited_ ? 1 : 0;
}

void NetworkTcpServer::log(const char* text) {
    log_.write(text);
}

int NetworkTcpServer::start() {
    std::vector<std::thread> previous;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        if (!inited_ || !stopped_ || stopping_)
            return 0;
        retired_.takeLocked(previous);
    }
    for (auto& thread : previous)
        retired_.joinOrRetire(thread);

    std::lock_guard<std::mutex> lock(lifeMutex_);
    if (!stopped_ || stopping_)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return 0;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return 0;
    }
    listenSocket_ = fd;
    acceptWaker_->reset();
    stopped_ = false;
    acceptThread_ = std::thread([this] { threadWaitConnect(); });
    sendThread_ = std::thread([this] { threadSend(); });
    heartThread_ = std::thread([this] { threadHeart(); });
    return 1;
}

int NetworkTcpServer::stop() {
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        if (stopping_)
            return 1; // called from a callback that the running stop() is waiting for
        stopping_ = true;
        stopped_ = true;
    }
    acceptWaker_->signal();
    queue_.wake();
    { std::lock_guard<std::mutex> lock(heartMutex_); }
    heartWake_.notify_all();

    // No new client after this: the accept thread ends first, and a record it adds once
    // stopped is refused.
    std::thread acceptThread;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        acceptThread = std::move(acceptThread_);
    }
    retired_.joinOrRetire(acceptThread);
    table_.removeAll();
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        if (listenSocket_ != -1)
            ::close(listenSocket_);
        listenSocket_ = -1;
    }
    reapRecvThreads(true);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        workers.push_back(std::move(sendThread_));
        workers.push_back(std::move(heartThread_));
        retired_.takeLocked(workers);
    }
    for (auto& thread : workers)
        retired_.joinOrRetire(thread);
    // Frames still queued would go to whichever client holds their id after a new start.
    queue_.clear();
    std::lock_guard<std::mutex> lock(lifeMutex_);
    stopping_ = false;
    return 1;
}

bool NetworkTcpServer::send(int clientId, const void* data, int length, int type) {
    if (!Pellith::bodyFits(data, length, settings_.maxFrameLength))
        return false;
    queue_.push(clientId, Pellith::buildFrame(data, static_cast<uint32_t>(length), type),
                length + static_cast<int>(Pellith::kHeaderSize));
    return true;
}

void NetworkTcpServer::sendHeartPack(int clientId, EnHeartType type) {
    queue_.push(clientId, Pellith::buildFrame(nullptr, 0, type), static_cast<int>(Pellith::kHeaderSize));
}

int NetworkTcpServer::getOnLineCount() {
    return table_.size();
}

void NetworkTcpServer::setHeartSecond(int seconds) {
    heartSecond_ = seconds;
}

void NetworkTcpServer::delSocket(Info* info) {
    info->socket->shutdown(true);
    handler_->onClientDisconnect(ClientInfo{info->id, info->name});
    // Never delivered to a later client that gets the same id: that includes what the owner
    // queued for this client until it learned of the loss. The id is not handed out again
    // before this, as the table's lock is held.
    queue_.removeKey(info->id);
}

void NetworkTcpServer::backOff() {
    pollfd wait{acceptWaker_->fd(), POLLIN, 0};
    ::poll(&wait, 1, kAcceptBackOffMs);
}

void NetworkTcpServer::threadWaitConnect() {
    pollfd waits[2] = {{listenSocket_, POLLIN, 0}, {acceptWaker_->fd(), POLLIN, 0}};
    while (!stopped_) {
        const int ready = ::poll(waits, 2, kAcceptPollMs);
        reapRecvThreads(false);
        if (ready <= 0 || stopped_ || !(waits[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenSocket_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd == -1) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                backOff();
            continue;
        }
        auto socket = std::make_shared<Connection>(fd, settings_.sendStallTimeout.count());
        char name[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
        Info record;
        if (!table_.addClient(socket, name, stopped_, settings_.maxClients, record)) {
            if (!stopped_)
                log("too many clients, connection refused");
            continue; // the connection closes with its last reference
        }
        const ClientInfo client{record.id, record.name};
        handler_->onClientConnect(client);
        if (!stopped_)
            startRecvThread(socket, client);
    }
}

void NetworkTcpServer::startRecvThread(const std::shared_ptr<Connection>& socket, const ClientInfo& client) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, socket, client, done] {
            threadRecv(socket, client);
            *done = true;
        });
        std::lock_guard<std::mutex> lock(recvMutex_);
        recvThreads_.push_back(RecvThread{std::move(thread), done});
    } catch (const std::system_error&) {
        log("no thread for a new client");
        table_.removeById(client.id, socket.get());
    }
}

void NetworkTcpServer::reapRecvThreads(bool all) {
    std::vector<RecvThread> finished;
    {
        std::lock_guard<std::mutex> lock(recvMutex_);
        auto split = std::stable_partition(recvThreads_.begin(), recvThreads_.end(),
                                           [all](const RecvThread& r) { return !all && !*r.done; });
        finished.insert(finished.end(), std::make_move_iterator(split),
                        std::make_move_iterator(recvThreads_.end()));
        recvThreads_.erase(split, recvThreads_.end());
    }
    for (auto& r : finished)
        retired_.joinOrRetire(r.thread);
}

class RecvSink : public Pellith::FrameSink {
public:
    RecvSink(NetworkTcpServer& server, INetwork& handler, const ClientInfo& client,
             const std::atomic<bool>& stopped)
        : server_(server), handler_(handler), client_(client), stopped_(stopped) {}

    bool onHeartRequest() override {
        server_.sendHeartPack(client_.id, HeartReply);
        return !stopped_;
    }
    bool onFrame(const char* body, int bodyLength, int type) override {
        if (stopped_)
            return false;
        handler_.onRecvData(body, bodyLength, type, client_);
        return true;
    }
    // Frames that the callbacks of this block queued (replies, heartbeat answers) go out now,
    // from this thread, instead of waiting for the send thread to wake.
    void onBatchEnd() override {
        if (SendQueue::DeferScope::pushedHere() && !stopped_)
            server_.handOverQueued(batch_, rest_);
    }

private:
    NetworkTcpServer& server_;
    INetwork& handler_;
    const ClientInfo& client_;
    const std::atomic<bool>& stopped_;
    std::vector<SendQueueItem> batch_;
    std::vector<SendQueueItem> rest_;
};

void NetworkTcpServer::threadRecv(std::shared_ptr<Connection> socket, ClientInfo client) {
    Info record;
    if (table_.findById(client.id, socket.get(), record)) {
        FrameReader reader(settings_.maxFrameLength, settings_.recvBufferSize);
        RecvSink sink(*this, *handler_, client, stopped_);
        Connection::ReadEnd end;
        {
            SendQueue::DeferScope handOverHere(queue_);
            end = socket->readFrames(reader, sink);
        }
        if (end.verdict == FrameReader::Verdict::BadHeader)
            log("PackHeader error");
        if (end.error != 0 && !socket->closedHere()) {
            char text[64];
            std::snprintf(text, sizeof text, "socket 出错了!,返回值:%d\n", end.error);
            Pellith::debugOutput(text);
        }
    }
    socket->closeByReader();
    // Nothing happens when the sweep or stop() removed the record meanwhile: one report per client.
    table_.removeById(client.id, socket.get());
}

void NetworkTcpServer::writeBatch(std::vector<SendQueueItem>& batch, std::vector<SendQueueItem>* rest) {
    auto byKey = [](const SendQueueItem& a, const SendQueueItem& b) { return a.key < b.key; };
    if (!std::is_sorted(batch.begin(), batch.end(), byKey))
        std::stable_sort(batch.begin(), batch.end(), byKey); // each client's frames stay in order
    const std::function<void(std::size_t, int)> release = [&](std::size_t index, int) {
        batch[index].data.reset();
    };
    for (std::size_t first = 0; first < batch.size();) {
        std::size_t last = first + 1;
        while (last < batch.size() && batch[last].key == batch[first].key)
            ++last;
        // A frame for an id that no client holds is dropped.
        if (auto socket = table_.getSocket(batch[first].key)) {
            const Connection::Progress progress =
                socket->sendFrames(&batch[first], last - first, rest != nullptr, release);
            if (rest && first + progress.next < last) {
                Pellith::dropHandedOver(batch[first + progress.next], progress.offset);
                for (std::size_t i = first + progress.next; i < last; ++i)
                    rest->push_back(std::move(batch[i]));
            }
        }
        first = last;
    }
    batch.clear();
}

void NetworkTcpServer::handOverQueued(std::vector<SendQueueItem>& batch, std::vector<SendQueueItem>& rest) {
    if (!queue_.tryTakeAll(batch))
        return; // the send thread is writing: it takes these next
    writeBatch(batch, &rest);
    queue_.finishInline(rest, 0, 0);
}

void NetworkTcpServer::threadSend() {
    std::vector<SendQueueItem> batch;
    while (!stopped_) {
        std::size_t handedOver = 0;
        queue_.takeAll(batch, handedOver, kSendIdle);
        if (batch.empty())
            continue;
        writeBatch(batch, nullptr);
        queue_.doneWriting();
    }
}

void NetworkTcpServer::threadHeart() {
    const int64_t sweepNs = settings_.sweepInterval.count() * 1000000;
    const int64_t silenceNs = settings_.silenceLimit.count() * 1000000;
    const int64_t heartNs = settings_.heartInterval.count() * 1000000;
    int64_t lastSweep = monotonicNowNs();
    int64_t lastHeart = lastSweep;
    std::unique_lock<std::mutex> lock(heartMutex_);
    while (!stopped_) {
        const int64_t now = monotonicNowNs();
        lock.unlock();
        if (now - lastSweep >= sweepNs) {
            table_.removeTimedOut(now, silenceNs);
            lastSweep = now;
        }
        if (now - lastHeart >= heartNs) {
            table_.heartAll();
            lastHeart = now;
        }
        lock.lock();
        const int64_t due = std::min(lastSweep + sweepNs, lastHeart + heartNs);
        heartWake_.wait_until(lock, steadyAt(due), [this] { return stopped_.load(); });
    }
}
