/*
 * Runs an IPv4 TCP server. start() binds a listening socket and launches three threads: an accept
 * thread, a send thread and a heartbeat thread that also sweeps idle clients. The accept thread
 * gives each admitted client its own receive thread, which parses frames and hands them to the
 * INetwork handler. Outgoing frames go through sendTo(), which either writes them at once or
 * queues them on the Connection and enlists the client with the send thread through m_writerIntake
 * and m_sendWaker. m_lifeMutex guards the stop flags and thread handles; init() must come before
 * start(), and stop() returns the server to a state start() accepts again.
 */
#include "pellith/NetworkTcpServer.h"

#include "Connection.h"
#include "LogLimiter.h"
#include "RecvBudget.h"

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
constexpr int kAcceptPollMs = 1000;   // also how often finished receive threads are reaped
constexpr int kAcceptBackOffMs = 100; // after accept failed for want of descriptors or memory
constexpr int kSendPollMs = 1000;     // the send thread is woken for new work and for stop()
} // namespace

// The three log limiters share m_log and one rate, so refused connections, bad headers and drops
// are throttled separately; m_table is given delSocket() as the callback it runs with a record.
NetworkTcpServer::NetworkTcpServer(const Pellith::NetSettings& settings)
    : m_settings(settings), m_refusedLog(std::make_unique<Pellith::LogLimiter>(
                                m_log, settings.logLinesPerInterval, settings.logInterval)),
      m_badHeaderLog(
          std::make_unique<Pellith::LogLimiter>(m_log, settings.logLinesPerInterval, settings.logInterval)),
      m_dropLog(
          std::make_unique<Pellith::LogLimiter>(m_log, settings.logLinesPerInterval, settings.logInterval)),
      m_recvBudget(std::make_unique<Pellith::RecvBudget>(settings.maxIncompleteBytes)),
      m_table([this](const Info& info) { delSocket(&info); }),
      m_acceptWaker(std::make_unique<Pellith::Waker>()), m_sendWaker(std::make_unique<Pellith::Waker>()) {
    m_log.setFile(m_settings.logFile.c_str(), false);
}

// stop() may have retired a thread instead of joining it when it ran on that thread, so joinAll()
// collects whatever is left.
NetworkTcpServer::~NetworkTcpServer() {
    stop();
    m_retired.joinAll();
}

// start() refuses to run until a call here passes a non-null handler; the port takes effect at the
// next start().
int NetworkTcpServer::init(INetwork* handler, int port) {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    m_handler = handler;
    m_port = port;
    m_inited = handler != nullptr;
    return m_inited ? 1 : 0;
}

int NetworkTcpServer::start() {
    std::vector<std::thread> previous;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (!m_inited || !m_stopped || m_stopping)
            return 0;
        // Threads retired by an earlier stop() are taken under the lock but joined outside it, so
        // a thread being joined is never waiting for m_lifeMutex held by its joiner.
        m_retired.takeLocked(previous);
    }
    for (auto& thread : previous)
        m_retired.joinOrRetire(thread);

    // Checked again because another caller may have started or stopped the server while the lock
    // was let go.
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (!m_stopped || m_stopping)
        return 0;
    // A non-blocking listener keeps accept4() from hanging when a connection poll reported is gone
    // before it is accepted.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1)
        return 0;
    // SO_REUSEADDR lets a restart bind the port while connections from the last run are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    // An empty listenAddress keeps INADDR_ANY; an unparsable address or a failed bind or listen
    // closes the socket and leaves the server stopped.
    if ((!m_settings.listenAddress.empty() &&
         inet_pton(AF_INET, m_settings.listenAddress.c_str(), &address.sin_addr) != 1) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return 0;
    }
    m_listenSocket = fd;
    // A signal left by the last stop() would keep each poll on these wakers returning at once.
    m_acceptWaker->reset();
    m_sendWaker->reset();
    // Cleared before the threads start, since each of their loops ends as soon as it sees
    // m_stopped set.
    m_stopped = false;
    m_acceptThread = std::thread([this] { threadWaitConnect(); });
    m_sendThread = std::thread([this] { threadSend(); });
    m_heartThread = std::thread([this] { threadHeart(); });
    return 1;
}

// Order matters: wake every thread, end the accept thread, empty the table, close the listener,
// join the receive threads, and only then the send and heart threads.
int NetworkTcpServer::stop() {
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_stopping)
            return 1; // called from a callback that the running stop() is waiting for
        m_stopping = true;
        m_stopped = true;
    }
    m_acceptWaker->signal();
    m_sendWaker->signal();
    { std::lock_guard<std::mutex> lock(m_heartMutex); }
    // Locking m_heartMutex just above means the heart thread is either still before its predicate,
    // where it will see m_stopped, or already waiting, so this notify cannot fall between the two.
    m_heartWake.notify_all();

    // No new client after this: the accept thread ends first, and a record it adds once
    // stopped is refused.
    std::thread acceptThread;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        acceptThread = std::move(m_acceptThread);
    }
    // When stop() runs on the accept thread itself, from onClientConnect, the thread is retired
    // instead of joined.
    m_retired.joinOrRetire(acceptThread);
    m_table.removeAll();
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_listenSocket != -1)
            ::close(m_listenSocket);
        m_listenSocket = -1;
    }
    // With all set, every receive thread is joined whether its done flag is up or not.
    reapRecvThreads(true);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        workers.push_back(std::move(m_sendThread));
        workers.push_back(std::move(m_heartThread));
        // Threads retired by earlier calls are joined in the same pass.
        m_retired.takeLocked(workers);
    }
    for (auto& thread : workers)
        m_retired.joinOrRetire(thread);
    {
        std::lock_guard<std::mutex> lock(m_writerMutex);
        m_writerIntake.clear(); // their connections are shut: nothing more goes out
    }
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    // Cleared last, so start() stays refused until every thread is gone.
    m_stopping = false;
    return 1;
}

bool NetworkTcpServer::send(int clientId, const void* data, int length, int type) {
    // An unfit body is refused before any client lookup.
    if (!Pellith::bodyFits(data, length, m_settings.maxFrameLength))
        return false;
    // Matched to the connection now: a later client that gets the same id never receives it.
    const auto socket = m_table.getSocket(clientId);
    return !socket || sendTo(socket, clientId, type, data, static_cast<std::size_t>(length));
}

// A heartbeat has an empty body; its result is ignored.
void NetworkTcpServer::sendHeartPack(int clientId, EnHeartType type) {
    if (auto socket = m_table.getSocket(clientId))
        sendTo(socket, clientId, type, nullptr, 0);
}

bool NetworkTcpServer::disconnect(int clientId) {
    const auto socket = m_table.getSocket(clientId);
    if (!socket)
        return false;
    socket->dropFor("closed by the server's owner"); // its receive thread wakes and reports it
    return true;
}

// An unknown client counts as having nothing unsent.
std::size_t NetworkTcpServer::unsentBytes(int clientId) {
    const auto socket = m_table.getSocket(clientId);
    return socket ? socket->unsentBytes() : 0;
}

bool NetworkTcpServer::sendTo(const std::shared_ptr<Connection>& socket, int clientId, int32_t type,
                              const void* body, std::size_t length) {
    char header[Pellith::kHeaderSize];
    Pellith::writeHeader(header, static_cast<uint32_t>(length), type);
    // The client joins m_writerIntake and the send thread is woken only when sendOrQueue() sets
    // this.
    bool needsWriter = false;
    switch (socket->sendOrQueue(header, body, length, m_settings.maxUnsentBytes, needsWriter)) {
    case Connection::Queued::Refused:
        // Reported by the client's receive thread, which the shutdown wakes: never from here,
        // where the caller may hold a lock of its own.
        socket->dropFor("more than " + std::to_string(m_settings.maxUnsentBytes) + " bytes waiting unsent");
        return false;
    case Connection::Queued::Waiting:
        if (needsWriter) {
            {
                std::lock_guard<std::mutex> lock(m_writerMutex);
                m_writerIntake.push_back(Writing{socket, clientId});
            }
            m_sendWaker->signal();
        }
        return true;
    case Connection::Queued::Sent:
        return true;
    // Lost returns false without a drop reason.
    case Connection::Queued::Lost:
        return false;
    }
    return false;
}

int NetworkTcpServer::getOnLineCount() {
    return m_table.size();
}

void NetworkTcpServer::setHeartSecond(int seconds) {
    m_heartSecond = seconds;
}

// Called through m_table with the record being removed; the connection is shut before its unsent
// frames are taken, so none can be added after the report is built.
void NetworkTcpServer::delSocket(const Info* info) {
    info->socket->shutdown(true);
    const std::string reason = info->socket->dropReason();
    // A client dropped with no reason, such as one silent too long, leaves no log line.
    if (!reason.empty()) {
        const std::string line =
            "client " + std::to_string(info->id) + " (" + info->name + ") dropped: " + reason;
        m_dropLog->write(line.c_str());
    }
    // Taken before the report, which carries them: from here on send() refuses the client's frames.
    const std::deque<Connection::Unsent> taken = info->socket->takeUnsent();
    std::vector<UnsentFrame> unsent;
    for (const Connection::Unsent& frame : taken) {
        const PacketHeader header = Pellith::decodeHeader(frame.data.get());
        // The stored length includes the header, so a frame of kHeaderSize + 5 bytes reports a
        // body of 5.
        const int bodyLength = static_cast<int>(frame.length - Pellith::kHeaderSize);
        // Only bodiless heartbeats are left out; a heartbeat type carrying a body is still
        // reported.
        if (bodyLength == 0 && (header.type == HeartRequest || header.type == HeartReply))
            continue;
        // The body pointers refer to buffers in taken, which is freed when this method returns, so
        // the handler must copy anything it keeps beyond onClientGone().
        unsent.push_back(UnsentFrame{header.type, frame.data.get() + Pellith::kHeaderSize, bodyLength});
    }
    m_handler->onClientGone(ClientInfo{info->id, info->name}, unsent);
}

// Waits on the accept waker alone, so stop() cuts the pause short.
void NetworkTcpServer::backOff() {
    pollfd wait{m_acceptWaker->fd(), POLLIN, 0};
    ::poll(&wait, 1, kAcceptBackOffMs);
}

void NetworkTcpServer::threadWaitConnect() {
    pollfd waits[2] = {{m_listenSocket, POLLIN, 0}, {m_acceptWaker->fd(), POLLIN, 0}};
    while (!m_stopped) {
        const int ready = ::poll(waits, 2, kAcceptPollMs);
        reapRecvThreads(false);
        // Timeouts, poll errors, wakeups from the waker and a stop all loop back so that m_stopped
        // is checked again.
        if (ready <= 0 || m_stopped || !(waits[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd == -1) {
            // The listener stays readable while accept fails for lack of descriptors or memory, so
            // without this pause the loop would spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                backOff();
            continue;
        }
        auto socket = std::make_shared<Connection>(fd, 0);
        char name[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
        Info record;
        // addClient() is given m_stopped so that it refuses a record once stopping has begun.
        if (!m_table.addClient(socket, name, m_stopped, m_settings.maxClients, record)) {
            if (!m_stopped)
                m_refusedLog->write("too many clients, connection refused");
            continue; // the connection closes with its last reference
        }
        const ClientInfo client{record.id, record.name};
        // The handler hears of the client before its receive thread exists, so a connect always
        // comes before that client's data.
        m_handler->onClientConnect(client);
        // If stop() began during the callback, no reader starts; stop() empties the table after
        // this thread ends.
        if (!m_stopped)
            startRecvThread(socket, client);
    }
}

void NetworkTcpServer::startRecvThread(const std::shared_ptr<Connection>& socket, const ClientInfo& client) {
    // Set by the thread once threadRecv returns, so reaping joins only threads that are finishing.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, socket, client, done] {
            threadRecv(socket, client);
            *done = true;
        });
        std::lock_guard<std::mutex> lock(m_recvMutex);
        m_recvThreads.push_back(RecvThread{std::move(thread), done});
    } catch (const std::system_error&) {
        m_refusedLog->write("no thread for a new client, connection refused");
        m_table.removeById(client.id, socket.get());
    }
}

// stable_partition keeps running threads in front: [running, done, running] hands only the middle
// one to finished, and all hands over every one. The joins happen after m_recvMutex is let go.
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

// Holds references to locals of threadRecv and lives only inside that call.
class RecvSink : public Pellith::FrameSink {
public:
    RecvSink(NetworkTcpServer& server, INetwork& handler, const std::shared_ptr<Connection>& socket,
             const ClientInfo& client, const std::atomic<bool>& stopped)
        : m_server(server), m_handler(handler), m_socket(socket), m_client(client), m_stopped(stopped) {}

    // Answers with a bodiless HeartReply and returns false once the server is stopping.
    bool onHeartRequest() override {
        m_server.sendTo(m_socket, m_client.id, HeartReply, nullptr, 0);
        return !m_stopped;
    }
    bool onFrame(const char* body, int bodyLength, int type) override {
        if (m_stopped || m_socket->closedHere())
            return false; // a client this side dropped is served no further
        m_handler.onRecvData(body, bodyLength, type, m_client);
        return true;
    }

private:
    NetworkTcpServer& m_server;
    INetwork& m_handler;
    const std::shared_ptr<Connection>& m_socket;
    const ClientInfo& m_client;
    const std::atomic<bool>& m_stopped;
};

void NetworkTcpServer::threadRecv(std::shared_ptr<Connection> socket, ClientInfo client) {
    Info record;
    // A client whose record was already removed before its thread ran is never read.
    if (m_table.findById(client.id, socket.get(), record)) {
        FrameReader reader(m_settings.maxFrameLength, m_settings.recvBufferSize, m_recvBudget.get());
        RecvSink sink(*this, *m_handler, socket, client, m_stopped);
        const Connection::ReadEnd end = socket->readFrames(reader, sink);
        if (end.verdict == FrameReader::Verdict::BadHeader)
            m_badHeaderLog->write("PackHeader error");
        if (end.verdict == FrameReader::Verdict::OverBudget)
            socket->dropFor("the bound on bytes of incomplete frames is reached");
        // An error that follows this side closing the socket is expected and not printed.
        if (end.error != 0 && !socket->closedHere()) {
            char text[64];
            std::snprintf(text, sizeof text, "socket 出错了!,返回值:%d\n", end.error);
            Pellith::debugOutput(text);
        }
    }
    // Closed before the record is removed, so the report built by delSocket() sees a connection
    // that is already over.
    socket->closeByReader();
    // Nothing happens when the sweep or stop() removed the record meanwhile: one report per client.
    m_table.removeById(client.id, socket.get());
}

// Writes each waiting client as its socket can take data; a full one waits in the poll set
// without holding up anyone. A client whose queue it emptied is told to the owner.
void NetworkTcpServer::threadSend() {
    // Kept across passes: a client stays here until flushUnsent() reports that nothing is left to
    // write.
    std::vector<Writing> waiting;
    std::vector<pollfd> waits;
    std::vector<int> drained;
    while (!m_stopped) {
        {
            std::lock_guard<std::mutex> lock(m_writerMutex);
            for (auto& writing : m_writerIntake)
                waiting.push_back(std::move(writing));
            m_writerIntake.clear();
        }
        // Slot 0 is the waker; slot i + 1 belongs to waiting[i].
        waits.assign(1, pollfd{m_sendWaker->fd(), POLLIN, 0});
        bool closed = false;
        for (const auto& writing : waiting) {
            const int fd = writing.socket->pollFd();
            // A closed connection gives -1; the timeout then becomes 0, so its queue is settled
            // this pass instead of a second later.
            closed = closed || fd == -1;
            waits.push_back(pollfd{fd, POLLOUT, 0}); // poll passes over -1
        }
        // On a poll error other than EINTR, revents are not trusted and the pass starts over.
        if (::poll(waits.data(), waits.size(), closed ? 0 : kSendPollMs) < 0 && errno != EINTR)
            continue;
        if (waits[0].revents != 0)
            m_sendWaker->reset();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            const pollfd& wait = waits[i + 1];
            // A false return ends this client's entry; otherwise it moves down into the compacted
            // front part.
            if ((wait.fd == -1 || wait.revents != 0) && !waiting[i].socket->flushUnsent()) {
                // Nothing waits any more: all of it written, or kept for the report of its end.
                if (waiting[i].socket->unsentBytes() == 0)
                    drained.push_back(waiting[i].clientId);
                continue;
            }
            if (kept != i)
                waiting[kept] = std::move(waiting[i]);
            ++kept;
        }
        waiting.resize(kept);
        // Drain notices go out after the pass and are skipped once the server is stopping.
        for (int clientId : std::exchange(drained, {}))
            if (!m_stopped)
                m_handler->onClientDrained(clientId);
    }
}

// Drops clients silent for the silence limit, those whose frame takes too long to arrive and
// those that take none of the data waiting for them.
void NetworkTcpServer::sweep(int64_t now) {
    // The settings count in milliseconds, for example 30000 ms becomes 30000000000 ns.
    const int64_t silenceNs = m_settings.silenceLimit.count() * 1000000;
    const int64_t frameNs = m_settings.frameTimeout.count() * 1000000;
    const int64_t stallNs = m_settings.sendStallTimeout.count() * 1000000;
    m_table.removeIf([&](const Info& record) {
        Connection& socket = *record.socket;
        // Silence removes the record without dropFor(), so delSocket() writes no drop line for it.
        if (now - socket.lastRecvNs.load(std::memory_order_relaxed) >= silenceNs)
            return true;
        const int64_t frameStart = socket.frameStartNs.load(std::memory_order_relaxed);
        // A frameStartNs of 0 is passed over; any other value is timed against frameTimeout.
        if (frameStart != 0 && now - frameStart >= frameNs) {
            socket.dropFor("a frame not complete within " + std::to_string(m_settings.frameTimeout.count()) +
                           " ms");
            return true;
        }
        if (socket.unsentStalled(now, stallNs)) {
            socket.dropFor("no data taken for " + std::to_string(m_settings.sendStallTimeout.count()) +
                           " ms");
            return true;
        }
        return false;
    });
}

void NetworkTcpServer::threadHeart() {
    const int64_t sweepNs = m_settings.sweepInterval.count() * 1000000;
    const int64_t heartNs = m_settings.heartInterval.count() * 1000000;
    int64_t lastSweep = monotonicNowNs();
    int64_t lastHeart = lastSweep;
    // The lock is held only around the wait, so the empty lock in stop() never waits for a sweep
    // or heartbeat round.
    std::unique_lock<std::mutex> lock(m_heartMutex);
    while (!m_stopped) {
        const int64_t now = monotonicNowNs();
        lock.unlock();
        if (now - lastSweep >= sweepNs) {
            sweep(now);
            lastSweep = now;
        }
        if (now - lastHeart >= heartNs) {
            m_table.heartAll(
                [this](const Info& record) { sendTo(record.socket, record.id, HeartRequest, nullptr, 0); });
            lastHeart = now;
        }
        lock.lock();
        // For example, lastSweep 0 with a 1 s sweep and lastHeart 0.4 s with a 5 s interval wakes
        // at 1 s; the predicate returns at once on stop.
        const int64_t due = std::min(lastSweep + sweepNs, lastHeart + heartNs);
        m_heartWake.wait_until(lock, steadyAt(due), [this] { return m_stopped.load(); });
    }
}
