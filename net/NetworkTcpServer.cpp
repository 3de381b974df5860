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
    : m_settings(settings), m_table(*this), m_acceptWaker(std::make_unique<Pellith::Waker>()) {
    m_log.setFile("TcpLog.txt", false);
}

NetworkTcpServer::~NetworkTcpServer() {
    stop();
    m_retired.joinAll();
}

int NetworkTcpServer::init(INetwork* handler, int port) {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    m_handler = handler;
    m_port = port;
    m_inited = handler != nullptr;
    return m_inited ? 1 : 0;
}

void NetworkTcpServer::log(const char* text) {
    m_log.write(text);
}

int NetworkTcpServer::start() {
    std::vector<std::thread> previous;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (!m_inited || !m_stopped || m_stopping)
            return 0;
        m_retired.takeLocked(previous);
    }
    for (auto& thread : previous)
        m_retired.joinOrRetire(thread);

    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (!m_stopped || m_stopping)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return 0;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return 0;
    }
    m_listenSocket = fd;
    m_acceptWaker->reset();
    m_stopped = false;
    m_acceptThread = std::thread([this] { threadWaitConnect(); });
    m_sendThread = std::thread([this] { threadSend(); });
    m_heartThread = std::thread([this] { threadHeart(); });
    return 1;
}

int NetworkTcpServer::stop() {
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_stopping)
            return 1; // called from a callback that the running stop() is waiting for
        m_stopping = true;
        m_stopped = true;
    }
    m_acceptWaker->signal();
    m_queue.wake();
    { std::lock_guard<std::mutex> lock(m_heartMutex); }
    m_heartWake.notify_all();

    // No new client after this: the accept thread ends first, and a record it adds once
    // stopped is refused.
    std::thread acceptThread;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        acceptThread = std::move(m_acceptThread);
    }
    m_retired.joinOrRetire(acceptThread);
    m_table.removeAll();
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_listenSocket != -1)
            ::close(m_listenSocket);
        m_listenSocket = -1;
    }
    reapRecvThreads(true);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        workers.push_back(std::move(m_sendThread));
        workers.push_back(std::move(m_heartThread));
        m_retired.takeLocked(workers);
    }
    for (auto& thread : workers)
        m_retired.joinOrRetire(thread);
    // Frames still queued would go to whichever client holds their id after a new start.
    m_queue.clear();
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    m_stopping = false;
    return 1;
}

bool NetworkTcpServer::send(int clientId, const void* data, int length, int type) {
    if (!Pellith::bodyFits(data, length, m_settings.maxFrameLength))
        return false;
    m_queue.push(clientId, Pellith::buildFrame(data, static_cast<uint32_t>(length), type),
                 length + static_cast<int>(Pellith::kHeaderSize));
    return true;
}

void NetworkTcpServer::sendHeartPack(int clientId, EnHeartType type) {
    m_queue.push(clientId, Pellith::buildFrame(nullptr, 0, type), static_cast<int>(Pellith::kHeaderSize));
}

int NetworkTcpServer::getOnLineCount() {
    return m_table.size();
}

void NetworkTcpServer::setHeartSecond(int seconds) {
    m_heartSecond = seconds;
}

void NetworkTcpServer::delSocket(Info* info) {
    info->socket->shutdown(true);
    m_handler->onClientDisconnect(ClientInfo{info->id, info->name});
    // Never delivered to a later client that gets the same id: that includes what the owner
    // queued for this client until it learned of the loss. The id is not handed out again
    // before this, as the table's lock is held.
    m_queue.removeKey(info->id);
}

void NetworkTcpServer::backOff() {
    pollfd wait{m_acceptWaker->fd(), POLLIN, 0};
    ::poll(&wait, 1, kAcceptBackOffMs);
}

void NetworkTcpServer::threadWaitConnect() {
    pollfd waits[2] = {{m_listenSocket, POLLIN, 0}, {m_acceptWaker->fd(), POLLIN, 0}};
    while (!m_stopped) {
        const int ready = ::poll(waits, 2, kAcceptPollMs);
        reapRecvThreads(false);
        if (ready <= 0 || m_stopped || !(waits[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd == -1) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                backOff();
            continue;
        }
        auto socket = std::make_shared<Connection>(fd, m_settings.sendStallTimeout.count());
        char name[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
        Info record;
        if (!m_table.addClient(socket, name, m_stopped, m_settings.maxClients, record)) {
            if (!m_stopped)
                log("too many clients, connection refused");
            continue; // the connection closes with its last reference
        }
        const ClientInfo client{record.id, record.name};
        m_handler->onClientConnect(client);
        if (!m_stopped)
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
        std::lock_guard<std::mutex> lock(m_recvMutex);
        m_recvThreads.push_back(RecvThread{std::move(thread), done});
    } catch (const std::system_error&) {
        log("no thread for a new client");
        m_table.removeById(client.id, socket.get());
    }
}

void NetworkTcpServer::reapRecvThreads(bool all) {
    std::vector<RecvThread> finished;
    {
        std::lock_guard<std::mutex> lock(m_recvMutex);
        auto split = std::stable_partition(m_recvThreads.begin(), m_recvThreads.end(),
                                           [all](const RecvThread& r) { return !all && !*r.done; });
        finished.insert(finished.end(), std::make_move_iterator(split),
                        std::make_move_iterator(m_recvThreads.end()));
        m_recvThreads.erase(split, m_recvThreads.end());
    }
    for (auto& r : finished)
        m_retired.joinOrRetire(r.thread);
}

class RecvSink : public Pellith::FrameSink {
public:
    RecvSink(NetworkTcpServer& server, INetwork& handler, const ClientInfo& client,
             const std::atomic<bool>& stopped)
        : m_server(server), m_handler(handler), m_client(client), m_stopped(stopped) {}

    bool onHeartRequest() override {
        m_server.sendHeartPack(m_client.id, HeartReply);
        return !m_stopped;
    }
    bool onFrame(const char* body, int bodyLength, int type) override {
        if (m_stopped)
            return false;
        m_handler.onRecvData(body, bodyLength, type, m_client);
        return true;
    }
    // Frames that the callbacks of this block queued (replies, heartbeat answers) go out now,
    // from this thread, instead of waiting for the send thread to wake.
    void onBatchEnd() override {
        if (SendQueue::DeferScope::pushedHere() && !m_stopped)
            m_server.handOverQueued(m_batch, m_rest);
    }

private:
    NetworkTcpServer& m_server;
    INetwork& m_handler;
    const ClientInfo& m_client;
    const std::atomic<bool>& m_stopped;
    std::vector<SendQueueItem> m_batch;
    std::vector<SendQueueItem> m_rest;
};

void NetworkTcpServer::threadRecv(std::shared_ptr<Connection> socket, ClientInfo client) {
    Info record;
    if (m_table.findById(client.id, socket.get(), record)) {
        FrameReader reader(m_settings.maxFrameLength, m_settings.recvBufferSize);
        RecvSink sink(*this, *m_handler, client, m_stopped);
        Connection::ReadEnd end;
        {
            SendQueue::DeferScope handOverHere(m_queue);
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
    m_table.removeById(client.id, socket.get());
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
        if (auto socket = m_table.getSocket(batch[first].key)) {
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
    if (!m_queue.tryTakeAll(batch))
        return; // the send thread is writing: it takes these next
    writeBatch(batch, &rest);
    m_queue.finishInline(rest, 0, 0);
}

void NetworkTcpServer::threadSend() {
    std::vector<SendQueueItem> batch;
    while (!m_stopped) {
        std::size_t handedOver = 0;
        m_queue.takeAll(batch, handedOver, kSendIdle);
        if (batch.empty())
            continue;
        writeBatch(batch, nullptr);
        m_queue.doneWriting();
    }
}

void NetworkTcpServer::threadHeart() {
    const int64_t sweepNs = m_settings.sweepInterval.count() * 1000000;
    const int64_t silenceNs = m_settings.silenceLimit.count() * 1000000;
    const int64_t heartNs = m_settings.heartInterval.count() * 1000000;
    int64_t lastSweep = monotonicNowNs();
    int64_t lastHeart = lastSweep;
    std::unique_lock<std::mutex> lock(m_heartMutex);
    while (!m_stopped) {
        const int64_t now = monotonicNowNs();
        lock.unlock();
        if (now - lastSweep >= sweepNs) {
            m_table.removeTimedOut(now, silenceNs);
            lastSweep = now;
        }
        if (now - lastHeart >= heartNs) {
            m_table.heartAll();
            lastHeart = now;
        }
        lock.lock();
        const int64_t due = std::min(lastSweep + sweepNs, lastHeart + heartNs);
        m_heartWake.wait_until(lock, steadyAt(due), [this] { return m_stopped.load(); });
    }
}
