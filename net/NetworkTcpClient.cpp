#include "pellith/NetworkTcpClient.h"

#include "Connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Pellith {

namespace {
constexpr std::chrono::milliseconds kSendIdle{20};
// Frames that fit the queue's shared buffers are copied into them and go out many to a gathered
// write. A longer one would need a buffer of its own: it goes to the socket from the caller's
// memory when nothing waits before it. A write of their own costs shorter frames more than the
// copy: on loopback each write also does the receiving side's work, and wakes a reader that
// has caught up, which for frames of 16 KiB halved the rate of a stream.
constexpr auto kDirectBody = static_cast<uint32_t>(SendQueue::kBufferSize - kHeaderSize + 1);
// A stream of such frames wakes the send thread to report them (onSendEnd) this many at a time.
constexpr std::size_t kDirectCountsThatWake = 32;
} // namespace

// The state of one connection, shared by its threads; a later connection gets a new one, so a
// thread that outlives its connection never touches the next.
struct NetworkTcpClient::Session {
    explicit Session(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
    std::shared_ptr<Connection> conn;
    std::atomic<bool> stopped{false};
    std::atomic<int> handingOver{0}; // threads other than the send thread writing frames
    std::mutex mutex;                // for the heartbeat thread's sleep
    std::condition_variable wake;

    void halt() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        wake.notify_all();
    }
};

NetworkTcpClient::NetworkTcpClient(const NetSettings& settings)
    : m_settings(settings), m_connectWaker(std::make_unique<Waker>()) {
    m_log.setFile("NetLog.txt", false);
    m_log.setDisable(true);
}

NetworkTcpClient::~NetworkTcpClient() {
    stop();
    m_retired.joinAll();
}

bool NetworkTcpClient::init(INetworkClient* handler, const char* host, int port) {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    m_handler = handler;
    m_host = host ? host : "";
    m_port = port;
    return true;
}

void NetworkTcpClient::start() {
    std::vector<std::thread> previous;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_stopping || m_connecting || !m_stopped || !m_handler)
            return;
        m_connecting = true;
        m_cancelConnect = false;
        // The threads of the last connection end on their own once it is lost; wait for them
        // so that they never overlap the next one.
        previous.push_back(std::move(m_connectThread));
        previous.push_back(std::move(m_recvThread));
        previous.push_back(std::move(m_sendThread));
        previous.push_back(std::move(m_heartThread));
        m_retired.takeLocked(previous);
    }
    for (auto& thread : previous)
        m_retired.joinOrRetire(thread);
    m_connectWaker->reset();
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (m_cancelConnect) { // a stop() came in meanwhile
        m_connecting = false;
        return;
    }
    m_connectThread = std::thread([this] { threadConnect(); });
}

bool NetworkTcpClient::stop() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_stopping)
            return true; // called from a callback that the running stop() is waiting for
        m_stopping = true;
        m_cancelConnect = true;
        m_stopped = true;
        m_sending = false;
        m_receiving = false;
        session = m_session;
    }
    m_connectWaker->signal();
    if (session) {
        // Marked as ended here before the halt: a receive thread that the halt ends reports the
        // stop, not the server's close.
        session->conn->shutdown(true);
        session->halt();
    }
    m_queue.clear();
    m_queue.wake();

    // The connect thread first: until it ends it may still start the workers.
    std::thread connectThread;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        connectThread = std::move(m_connectThread);
    }
    m_retired.joinOrRetire(connectThread);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        workers.push_back(std::move(m_recvThread));
        workers.push_back(std::move(m_heartThread));
        workers.push_back(std::move(m_sendThread));
        m_retired.takeLocked(workers);
    }
    for (auto& thread : workers)
        m_retired.joinOrRetire(thread);

    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (m_session == session)
        m_session.reset();
    m_queue.clear();
    m_stopping = false;
    return true;
}

bool NetworkTcpClient::send(const void* data, int length, int type) {
    if (!bodyFits(data, length, m_settings.maxFrameLength))
        return false;
    const auto bodyLength = static_cast<uint32_t>(length);
    if (bodyLength >= kDirectBody && sendDirect(data, bodyLength, type))
        return true;
    m_queue.push(type, data, bodyLength);
    return true;
}

// Header and body in one gathered write from the caller's memory, while connected and nothing
// waits before the frame; what the socket does not take at once is copied to the queue's
// front. The send thread reports the frame (onSendEnd) as it reports frames handed over by the
// receive thread. False, with nothing written, when the frame must be queued instead.
bool NetworkTcpClient::sendDirect(const void* body, uint32_t bodyLength, int32_t type) {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return false;
    // Counted before `stopped` is read: the send thread's last pass waits for this write.
    ++session->handingOver;
    const bool taken = !session->stopped && m_queue.tryTakeEmpty();
    if (taken) {
        char header[kHeaderSize];
        writeHeader(header, bodyLength, type);
        iovec iov[2] = {{header, kHeaderSize}, {const_cast<void*>(body), bodyLength}};
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = 2;
        const ssize_t sent = session->conn->sendNow(message);
        const std::size_t length = kHeaderSize + bodyLength;
        std::vector<SendQueueItem> rest;
        if (sent == -EAGAIN || (sent >= 0 && static_cast<std::size_t>(sent) < length)) {
            rest.push_back(SendQueueItem{buildFrame(body, bodyLength, type), length, length,
                                         sent > 0 ? static_cast<std::size_t>(sent) : 0, 1});
        } else if (sent < 0) {
            reportSendError(static_cast<int>(-sent)); // given up, like a queued frame
        }
        m_queue.finishInline(rest, 0, rest.empty() ? 1 : 0, kDirectCountsThatWake);
    }
    --session->handingOver;
    return taken;
}

bool NetworkTcpClient::isRuning() {
    return !m_stopped;
}

bool NetworkTcpClient::isSending() {
    return m_sending || m_queue.size() > 0;
}

bool NetworkTcpClient::isRecving() {
    return m_receiving;
}

void NetworkTcpClient::sendHeart(EnHeartType type) {
    m_queue.push(type, nullptr, 0);
}

std::shared_ptr<NetworkTcpClient::Session> NetworkTcpClient::currentSession() {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    return m_session;
}

// "http://name/path" -> "name", for this attempt and all later ones.
void NetworkTcpClient::getDomain() {
    static const char prefix[] = "http://";
    const std::size_t prefixLength = sizeof prefix - 1;
    if (m_host.size() < prefixLength || strncasecmp(m_host.c_str(), prefix, prefixLength) != 0)
        return;
    const std::size_t end = m_host.find('/', prefixLength);
    m_host = m_host.substr(prefixLength, end == std::string::npos ? std::string::npos : end - prefixLength);
}

// The first IPv4 address of the host name; the text itself when it does not resolve.
std::string NetworkTcpClient::hostNameToIp() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(m_host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return m_host;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

// A connected, blocking socket, or -1. The attempt gives up after the connect time-out or
// when stop() signals the waker.
int NetworkTcpClient::connect() {
    getDomain();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    if (inet_pton(AF_INET, hostNameToIp().c_str(), &address.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return -1;
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS) {
        const int64_t deadline = monotonicNowNs() + m_settings.connectTimeout.count() * 1000000;
        pollfd waits[2] = {{fd, POLLOUT, 0}, {m_connectWaker->fd(), POLLIN, 0}};
        for (;;) {
            const int64_t leftMs = (deadline - monotonicNowNs()) / 1000000;
            if (leftMs <= 0)
                break;
            result = ::poll(waits, 2, static_cast<int>(std::min<int64_t>(leftMs, 60000)));
            if (result < 0 && errno == EINTR)
                continue;
            break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        const bool connected = result > 0 && (waits[0].revents & (POLLOUT | POLLERR | POLLHUP)) &&
                               !(waits[1].revents & POLLIN) &&
                               ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        result = connected ? 0 : -1;
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void NetworkTcpClient::threadConnect() {
    const int fd = connect();
    if (fd == -1) {
        {
            std::lock_guard<std::mutex> lock(m_lifeMutex);
            m_connecting = false;
        }
        m_handler->onConnect(false);
        return;
    }
    auto session =
        std::make_shared<Session>(std::make_shared<Connection>(fd, m_settings.sendStallTimeout.count()));
    m_handler->onConnect(true);
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    m_connecting = false;
    if (m_cancelConnect) { // stopped while connecting or during onConnect
        session->conn->closeByReader();
        return;
    }
    m_session = session;
    m_stopped = false;
    m_recvThread = std::thread([this] { threadRecv(); });
    m_sendThread = std::thread([this] { threadSend(); });
    m_heartThread = std::thread([this] { threadHeart(); });
}

class NetworkTcpClient::RecvSink : public FrameSink {
public:
    RecvSink(NetworkTcpClient& client, Session& session) : m_client(client), m_session(session) {}

    void onWait(bool midFrame) override { m_client.m_receiving.store(midFrame, std::memory_order_relaxed); }
    void onHeader() override { m_client.m_receiving.store(true, std::memory_order_relaxed); }
    bool onHeartRequest() override {
        // Frames that wait already show the peer that this end is alive once they reach it: a
        // peer that asks without reading the replies must not make them pile up here.
        if (m_client.m_queue.size() == 0)
            m_client.sendHeart(HeartReply);
        return !m_session.stopped;
    }
    bool onFrame(const char* body, int bodyLength, int type) override {
        if (m_session.stopped)
            return false;
        m_client.m_handler->onRecvData(body, bodyLength, type);
        return true;
    }
    // Frames that the callbacks of this block queued (replies, heartbeat answers) go out now,
    // from this thread, instead of waiting for the send thread to wake.
    void onBatchEnd() override {
        if (!SendQueue::DeferScope::pushedHere())
            return;
        // Once stopped, nothing is handed over here any more (the send thread relies on it).
        ++m_session.handingOver;
        if (!m_session.stopped)
            m_client.handOverQueued(m_session, m_batch);
        --m_session.handingOver;
    }

private:
    NetworkTcpClient& m_client;
    Session& m_session;
    std::vector<SendQueueItem> m_batch;
};

void NetworkTcpClient::threadRecv() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return;
    FrameReader reader(m_settings.maxFrameLength, m_settings.recvBufferSize);
    RecvSink sink(*this, *session);
    Connection::ReadEnd end;
    {
        SendQueue::DeferScope handOverHere(m_queue);
        end = session->conn->readFrames(reader, sink);
    }
    m_receiving = false;
    stopRun(session);
    session->conn->closeByReader();
    recvError(end.error, session->conn->closedHere(), session->conn->sendStalled());
}

// The connection is over: later frames wait for the next one.
void NetworkTcpClient::stopRun(const std::shared_ptr<Session>& session) {
    bool current;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        current = m_session == session;
        if (current)
            m_stopped = true;
    }
    session->halt();
    if (current)
        m_queue.clear();
    m_queue.wake();
}

void NetworkTcpClient::recvError(int code, bool closedHere, bool stalled) {
    if (closedHere) {
        m_handler->onDisconnect(eNetworkErrorClientClose);
    } else if (code == 0 && !stalled) {
        m_handler->onDisconnect(eNetworkErrorServerClose);
    } else {
        m_handler->onDisconnect(eNetworkErrorSocket);
        char text[96];
        std::snprintf(text, sizeof text, "NetworkTcpClient::recvError LastError Code = %d",
                      stalled ? EAGAIN : code);
        m_log.write(text);
    }
}

void NetworkTcpClient::reportSendError(int error) {
    char text[96];
    std::snprintf(text, sizeof text, "m_tcpClient.send LastError Code = %d \r\n", error);
    debugOutput(text);
    m_log.write(text);
}

void NetworkTcpClient::handOverQueued(Session& session, std::vector<SendQueueItem>& batch) {
    if (!m_queue.tryTakeAll(batch))
        return; // the send thread is writing: it takes these next
    // A callback that holds one pointer is kept inside the std::function: no allocation a call.
    const Connection::Progress progress =
        session.conn->sendFrames(batch.data(), batch.size(), true, [this](std::size_t, int error) {
            if (error != 0)
                reportSendError(error);
        });
    std::size_t handedOver = 0; // done, written or given up
    for (std::size_t i = 0; i < progress.next; ++i)
        handedOver += batch[i].frames;
    if (progress.next < batch.size())
        batch[progress.next].sent = progress.offset; // no second copy of the rest
    // onSendEnd stays on the send thread.
    m_queue.finishInline(batch, progress.next, handedOver);
}

void NetworkTcpClient::threadSend() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return;
    std::vector<SendQueueItem> batch;
    const std::function<void(std::size_t, int)> done = [&](std::size_t index, int error) {
        if (error != 0)
            reportSendError(error);
        if (index + 1 == batch.size())
            m_sending = false;
        for (std::size_t frame = 0; frame < batch[index].frames; ++frame)
            m_handler->onSendEnd();
    };
    // Runs until the connection is over and no other thread hands over frames, so that every
    // frame handed to the socket gets its onSendEnd here.
    for (bool last = false; !last;) {
        last = session->stopped && session->handingOver == 0;
        std::size_t handedOver = 0;
        m_queue.takeAll(batch, handedOver, last ? std::chrono::milliseconds(0) : kSendIdle);
        for (; handedOver > 0; --handedOver)
            m_handler->onSendEnd();
        if (batch.empty())
            continue;
        if (!session->stopped) {
            m_sending = true;
            session->conn->sendFrames(batch.data(), batch.size(), false, done);
            m_sending = false;
        }
        m_queue.doneWriting(batch); // taken after the end: dropped like the rest of the queue
    }
    debugOutput("end threadSend");
}

void NetworkTcpClient::threadHeart() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return;
    const int64_t silenceNs = m_settings.silenceLimit.count() * 1000000;
    const int64_t heartNs = m_settings.heartInterval.count() * 1000000;
    int64_t lastHeart = monotonicNowNs();
    session->conn->lastRecvNs = lastHeart;
    std::unique_lock<std::mutex> lock(session->mutex);
    while (!session->stopped) {
        const int64_t now = monotonicNowNs();
        const int64_t lastRecv = session->conn->lastRecvNs.load(std::memory_order_relaxed);
        if (now - lastRecv >= silenceNs) {
            lock.unlock();
            heartTimeout(session);
            return;
        }
        if (now - lastHeart >= heartNs) {
            sendHeart(HeartRequest);
            lastHeart = now;
        }
        const int64_t due = std::min(lastRecv + silenceNs, lastHeart + heartNs);
        session->wake.wait_until(lock, steadyAt(due), [&] { return session->stopped.load(); });
    }
}

// Nothing came for the silence limit: report it, then close, so that the receive thread's own
// report (closed on this side) follows this one.
void NetworkTcpClient::heartTimeout(const std::shared_ptr<Session>& session) {
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_session != session || m_stopping)
            return;
        m_stopped = true;
    }
    session->halt();
    m_queue.clear();
    m_queue.wake();
    m_handler->onDisconnect(eNetworkErrorHeartTimeout);
    session->conn->shutdown(true);
}

} // namespace Pellith
