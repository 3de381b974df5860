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
#include <unistd.h>

namespace Pellith {

namespace {
constexpr std::chrono::milliseconds kSendIdle{20};
} // namespace

// The state of one connection, shared by its threads; a later connection gets a new one, so a
// thread that outlives its connection never touches the next.
struct NetworkTcpClient::Session {
    explicit Session(std::shared_ptr<Connection> c) : conn(std::move(c)) {}
    std::shared_ptr<Connection> conn;
    std::atomic<bool> stopped{false};
    std::atomic<bool> handingOver{false}; // the receive thread is writing queued frames
    std::mutex mutex;                     // for the heartbeat thread's sleep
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
    : settings_(settings), connectWaker_(std::make_unique<Waker>()) {
    log_.setFile("NetLog.txt", false);
    log_.setDisable(true);
}

NetworkTcpClient::~NetworkTcpClient() {
    stop();
    retired_.joinAll();
}

bool NetworkTcpClient::init(INetworkClient* handler, const char* host, int port) {
    std::lock_guard<std::mutex> lock(lifeMutex_);
    handler_ = handler;
    host_ = host ? host : "";
    port_ = port;
    return true;
}

void NetworkTcpClient::start() {
    std::vector<std::thread> previous;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        if (stopping_ || connecting_ || !stopped_ || !handler_)
            return;
        connecting_ = true;
        cancelConnect_ = false;
        // The threads of the last connection end on their own once it is lost; wait for them
        // so that they never overlap the next one.
        previous.push_back(std::move(connectThread_));
        previous.push_back(std::move(recvThread_));
        previous.push_back(std::move(sendThread_));
        previous.push_back(std::move(heartThread_));
        retired_.takeLocked(previous);
    }
    for (auto& thread : previous)
        retired_.joinOrRetire(thread);
    connectWaker_->reset();
    std::lock_guard<std::mutex> lock(lifeMutex_);
    if (cancelConnect_) { // a stop() came in meanwhile
        connecting_ = false;
        return;
    }
    connectThread_ = std::thread([this] { threadConnect(); });
}

bool NetworkTcpClient::stop() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        if (stopping_)
            return true; // called from a callback that the running stop() is waiting for
        stopping_ = true;
        cancelConnect_ = true;
        stopped_ = true;
        sending_ = false;
        receiving_ = false;
        session = session_;
    }
    connectWaker_->signal();
    if (session) {
        session->halt();
        session->conn->shutdown(true);
    }
    queue_.clear();
    queue_.wake();

    // The connect thread first: until it ends it may still start the workers.
    std::thread connectThread;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        connectThread = std::move(connectThread_);
    }
    retired_.joinOrRetire(connectThread);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        workers.push_back(std::move(recvThread_));
        workers.push_back(std::move(heartThread_));
        workers.push_back(std::move(sendThread_));
        retired_.takeLocked(workers);
    }
    for (auto& thread : workers)
        retired_.joinOrRetire(thread);

    std::lock_guard<std::mutex> lock(lifeMutex_);
    if (session_ == session)
        session_.reset();
    queue_.clear();
    stopping_ = false;
    return true;
}

bool NetworkTcpClient::send(const void* data, int length, int type) {
    if (!bodyFits(data, length, settings_.maxFrameLength))
        return false;
    queue_.push(0, buildFrame(data, static_cast<uint32_t>(length), type),
                length + static_cast<int>(kHeaderSize));
    return true;
}

bool NetworkTcpClient::isRuning() {
    return !stopped_;
}

bool NetworkTcpClient::isSending() {
    return sending_ || queue_.size() > 0;
}

bool NetworkTcpClient::isRecving() {
    return receiving_;
}

void NetworkTcpClient::sendHeart(EnHeartType type) {
    queue_.push(0, buildFrame(nullptr, 0, type), static_cast<int>(kHeaderSize));
}

std::shared_ptr<NetworkTcpClient::Session> NetworkTcpClient::currentSession() {
    std::lock_guard<std::mutex> lock(lifeMutex_);
    return session_;
}

// "http://name/path" -> "name", for this attempt and all later ones.
void NetworkTcpClient::getDomain() {
    static const char prefix[] = "http://";
    const std::size_t prefixLength = sizeof prefix - 1;
    if (host_.size() < prefixLength || strncasecmp(host_.c_str(), prefix, prefixLength) != 0)
        return;
    const std::size_t end = host_.find('/', prefixLength);
    host_ = host_.substr(prefixLength, end == std::string::npos ? std::string::npos : end - prefixLength);
}

// The first IPv4 address of the host name; the text itself when it does not resolve.
std::string NetworkTcpClient::hostNameToIp() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host_.c_str(), nullptr, &hints, &found) != 0 || !found)
        return host_;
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
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (inet_pton(AF_INET, hostNameToIp().c_str(), &address.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return -1;
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS) {
        const int64_t deadline = monotonicNowNs() + settings_.connectTimeout.count() * 1000000;
        pollfd waits[2] = {{fd, POLLOUT, 0}, {connectWaker_->fd(), POLLIN, 0}};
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
            std::lock_guard<std::mutex> lock(lifeMutex_);
            connecting_ = false;
        }
        handler_->onConnect(false);
        return;
    }
    auto session =
        std::make_shared<Session>(std::make_shared<Connection>(fd, settings_.sendStallTimeout.count()));
    handler_->onConnect(true);
    std::lock_guard<std::mutex> lock(lifeMutex_);
    connecting_ = false;
    if (cancelConnect_) { // stopped while connecting or during onConnect
        session->conn->closeByReader();
        return;
    }
    session_ = session;
    stopped_ = false;
    recvThread_ = std::thread([this] { threadRecv(); });
    sendThread_ = std::thread([this] { threadSend(); });
    heartThread_ = std::thread([this] { threadHeart(); });
}

class NetworkTcpClient::RecvSink : public FrameSink {
public:
    RecvSink(NetworkTcpClient& client, Session& session) : client_(client), session_(session) {}

    void onWait(bool midFrame) override { client_.receiving_.store(midFrame, std::memory_order_relaxed); }
    void onHeader() override { client_.receiving_.store(true, std::memory_order_relaxed); }
    bool onHeartRequest() override {
        client_.sendHeart(HeartReply);
        return !session_.stopped;
    }
    bool onFrame(const char* body, int bodyLength, int type) override {
        if (session_.stopped)
            return false;
        client_.handler_->onRecvData(body, bodyLength, type);
        return true;
    }
    // Frames that the callbacks of this block queued (replies, heartbeat answers) go out now,
    // from this thread, instead of waiting for the send thread to wake.
    void onBatchEnd() override {
        if (!SendQueue::DeferScope::pushedHere())
            return;
        // Once stopped, nothing is handed over here any more (the send thread relies on it).
        session_.handingOver = true;
        if (!session_.stopped)
            client_.handOverQueued(session_, batch_);
        session_.handingOver = false;
    }

private:
    NetworkTcpClient& client_;
    Session& session_;
    std::vector<SendQueueItem> batch_;
};

void NetworkTcpClient::threadRecv() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return;
    FrameReader reader(settings_.maxFrameLength, settings_.recvBufferSize);
    RecvSink sink(*this, *session);
    Connection::ReadEnd end;
    {
        SendQueue::DeferScope handOverHere(queue_);
        end = session->conn->readFrames(reader, sink);
    }
    receiving_ = false;
    stopRun(session);
    session->conn->closeByReader();
    recvError(end.error, session->conn->closedHere(), session->conn->sendStalled());
}

// The connection is over: later frames wait for the next one.
void NetworkTcpClient::stopRun(const std::shared_ptr<Session>& session) {
    bool current;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        current = session_ == session;
        if (current)
            stopped_ = true;
    }
    session->halt();
    if (current)
        queue_.clear();
    queue_.wake();
}

void NetworkTcpClient::recvError(int code, bool closedHere, bool stalled) {
    if (closedHere) {
        handler_->onDisconnect(eNetworkErrorClientClose);
    } else if (code == 0 && !stalled) {
        handler_->onDisconnect(eNetworkErrorServerClose);
    } else {
        handler_->onDisconnect(eNetworkErrorSocket);
        char text[96];
        std::snprintf(text, sizeof text, "NetworkTcpClient::recvError LastError Code = %d",
                      stalled ? EAGAIN : code);
        log_.write(text);
    }
}

void NetworkTcpClient::reportSendError(int error) {
    char text[96];
    std::snprintf(text, sizeof text, "m_tcpClient.send LastError Code = %d \r\n", error);
    debugOutput(text);
    log_.write(text);
}

void NetworkTcpClient::handOverQueued(Session& session, std::vector<SendQueueItem>& batch) {
    if (!queue_.tryTakeAll(batch))
        return; // the send thread is writing: it takes these next
    std::size_t handedOver = 0;
    const Connection::Progress progress =
        session.conn->sendFrames(batch.data(), batch.size(), true, [&](std::size_t index, int error) {
            if (error != 0)
                reportSendError(error);
            batch[index].data.reset();
            ++handedOver;
        });
    if (progress.next < batch.size())
        dropHandedOver(batch[progress.next], progress.offset);
    // onSendEnd stays on the send thread.
    queue_.finishInline(batch, progress.next, handedOver);
}

void NetworkTcpClient::threadSend() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return;
    std::vector<SendQueueItem> batch;
    const std::function<void(std::size_t, int)> done = [&](std::size_t index, int error) {
        if (error != 0)
            reportSendError(error);
        batch[index].data.reset();
        if (index + 1 == batch.size())
            sending_ = false;
        handler_->onSendEnd();
    };
    // Runs until the connection is over and the receive thread hands over no more frames, so
    // that every frame handed to the socket gets its onSendEnd here.
    for (bool last = false; !last;) {
        last = session->stopped && !session->handingOver;
        std::size_t handedOver = 0;
        queue_.takeAll(batch, handedOver, last ? std::chrono::milliseconds(0) : kSendIdle);
        for (; handedOver > 0; --handedOver)
            handler_->onSendEnd();
        if (batch.empty())
            continue;
        if (!session->stopped) {
            sending_ = true;
            session->conn->sendFrames(batch.data(), batch.size(), false, done);
            sending_ = false;
        }
        batch.clear(); // taken after the end: dropped like the rest of the queue
        queue_.doneWriting();
    }
    debugOutput("end threadSend");
}

void NetworkTcpClient::threadHeart() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session)
        return;
    const int64_t silenceNs = settings_.silenceLimit.count() * 1000000;
    const int64_t heartNs = settings_.heartInterval.count() * 1000000;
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
        std::lock_guard<std::mutex> lock(lifeMutex_);
        if (session_ != session || stopping_)
            return;
        stopped_ = true;
    }
    session->halt();
    queue_.clear();
    queue_.wake();
    handler_->onDisconnect(eNetworkErrorHeartTimeout);
    session->conn->shutdown(true);
}

} // namespace Pellith
