#include "HttpFront.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace forum {

namespace {

constexpr std::size_t kNotYet = 0;
constexpr std::size_t kNever = static_cast<std::size_t>(-1);
constexpr int kMaxWaitMs = 1000;
// Accepting rests this long once the process has no descriptor (or memory) left for a connection.
constexpr int64_t kAcceptRestMs = 100;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    char text[INET_ADDRSTRLEN] = {};
    if (got == 0 && inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        ip = text;
    port = got == 0 ? ntohs(address.sin_port) : 0;
}

// The body length the headers announce; false for a length that is not a number, two lengths
// that differ (httplib would take another one than the front), or a body that comes in chunks
// (the forum takes none).
bool announcedBody(const std::string& head, std::size_t& length) {
    length = 0;
    bool announced = false;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const std::size_t start = at + 2;
        at = head.find("\r\n", start);
        const std::string line = head.substr(start, (at == std::string::npos ? head.size() : at) - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        const std::size_t digits = line.find_first_not_of(" \t", colon + 1);
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
            return false;
        if (strcasecmp(name.c_str(), "Content-Length") != 0)
            continue;
        if (digits == std::string::npos ||
            line.find_first_not_of("0123456789 \t", digits) != std::string::npos || line.size() - digits > 12)
            return false;
        const std::size_t value = std::stoull(line.substr(digits));
        if (announced && value != length)
            return false;
        length = value;
        announced = true;
    }
    return true;
}

// Bytes of the first request in `in` once it is whole; kNotYet before, kNever when it breaks a
// limit or cannot be read.
std::size_t wholeRequest(const std::string& in, const FrontLimits& limits) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos)
        return in.size() > limits.maxHeadBytes ? kNever : kNotYet;
    if (end + 4 > limits.maxHeadBytes)
        return kNever;
    std::size_t body = 0;
    if (!announcedBody(in.substr(0, end + 2), body) || body > limits.maxBodyBytes)
        return kNever;
    return in.size() >= end + 4 + body ? end + 4 + body : kNotYet;
}

// An answer that ends the connection, sent as far as the socket takes it now.
void refuse(int fd, const std::string& status) {
    const std::string answer = "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

struct HttpFront::Connection {
    int fd = -1;
    std::string in;         // bytes read and not yet answered
    std::size_t held = 0;   // memory of `in` counted in the front's m_held
    int64_t deadlineMs = 0; // for the whole of the next request
    std::size_t served = 0;
    bool watched = false;  // in the epoll set
    bool peerDone = false; // the peer sends no more
    std::string out;       // answer bytes the peer has not taken yet: the loop sends them
    bool closeWhenSent = false;
    std::string remoteIp, localIp;
    int remotePort = 0, localPort = 0;
};

namespace {

// One whole request to read, and the connection to write its answer to. What the socket does
// not take at once waits in the connection, within a bound for all connections together.
class RequestStream : public httplib::Stream {
public:
    RequestStream(HttpFront::Connection& connection, std::string request, std::atomic<std::size_t>& unsent,
                  std::size_t maxUnsent)
        : m_connection(connection), m_request(std::move(request)), m_unsent(unsent), m_maxUnsent(maxUnsent) {}

    bool failed() const { return m_failed; }
    bool is_readable() const override { return m_read < m_request.size(); }
    bool is_writable() const override { return !m_failed; }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::memcpy(ptr, m_request.data() + m_read, n);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        // Bytes go straight out only while none of the answer waits before them.
        while (m_connection.out.empty() && done < size && !m_failed) {
            const ssize_t sent =
                ::send(m_connection.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                done += static_cast<std::size_t>(sent);
            else if (sent < 0 && errno == EAGAIN)
                break;
            else if (!(sent < 0 && errno == EINTR))
                m_failed = true;
        }
        if (!m_failed && done < size)
            m_failed = !keep(ptr + done, size - done);
        return m_failed ? -1 : static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_connection.remoteIp;
        port = m_connection.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_connection.localIp;
        port = m_connection.localPort;
    }
    socket_t socket() const override { return m_connection.fd; }

private:
    bool keep(const char* ptr, std::size_t size) {
        if (m_unsent.fetch_add(size) + size > m_maxUnsent) {
            m_unsent -= size;
            return false;
        }
        m_connection.out.append(ptr, size);
        return true;
    }

    HttpFront::Connection& m_connection;
    const std::string m_request;
    std::size_t m_read = 0;
    std::atomic<std::size_t>& m_unsent;
    const std::size_t m_maxUnsent;
    bool m_failed = false;
};

} // namespace

bool RequestServer::answer(httplib::Stream& stream, bool closeAfter, bool& closed) {
    return process_request(stream, closeAfter, closed, [](httplib::Request&) {});
}

HttpFront::HttpFront(RequestServer& handler, FrontLimits limits)
    : m_handler(handler), m_limits(limits), m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_waker(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_waker;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_waker, &event);
}

HttpFront::~HttpFront() {
    stop();
    if (m_listen != -1)
        ::close(m_listen);
    ::close(m_waker);
    ::close(m_epoll);
}

int HttpFront::bind(const std::string& host, int port) {
    if (m_listen != -1) { // listening again after a stop
        ::close(m_listen);
        m_listen = -1;
    }
    m_stopping = false;
    m_acceptRestUntilMs = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    if (fd == -1 || inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, m_limits.backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd != -1)
            ::close(fd);
        return -1;
    }
    m_listen = fd;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listen;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &event);
    return ntohs(address.sin_port);
}

void HttpFront::stop() {
    m_stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_waker, &one, sizeof one);
}

void HttpFront::run() {
    if (m_listen == -1)
        return;
    m_workers = std::make_unique<httplib::ThreadPool>(m_limits.workers);
    m_running = true;
    epoll_event events[64];
    int waitMs = kMaxWaitMs;
    while (!m_stopping) {
        const int ready = ::epoll_wait(m_epoll, events, 64, waitMs);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listen)
                acceptAll();
            else if (fd == m_waker)
                takeBack();
            else if (m_waiting.count(fd) && !m_waiting[fd]->out.empty())
                writeTo(*m_waiting[fd]);
            else if (m_waiting.count(fd))
                readFrom(*m_waiting[fd]);
        }
        closeOverdue();
        waitMs = nextWaitMs();
    }
    for (const auto& [fd, connection] : m_waiting)
        end(*connection);
    m_waiting.clear();
    m_workers->shutdown(); // answers in progress end first
    m_workers.reset();
    takeBack();
    m_running = false;
}

// Until the next deadline, or the end of a rest from accepting, which begins or ends here.
int HttpFront::nextWaitMs() {
    const int64_t now = nowMs();
    if (m_acceptRestUntilMs != 0 && now >= m_acceptRestUntilMs) {
        m_acceptRestUntilMs = 0;
        watchListener(EPOLLIN);
    }
    int64_t next = m_acceptRestUntilMs != 0 ? m_acceptRestUntilMs : now + kMaxWaitMs;
    for (const auto& [fd, connection] : m_waiting)
        next = std::min(next, connection->deadlineMs);
    return static_cast<int>(std::clamp<int64_t>(next - now, 0, kMaxWaitMs));
}

void HttpFront::watchListener(uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = m_listen;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listen, &event);
}

void HttpFront::acceptAll() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd == -1 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
            // The connection stays in the backlog, so the listener stays ready: watched, it
            // would wake the loop at once, over and over.
            watchListener(0);
            m_acceptRestUntilMs = nowMs() + kAcceptRestMs;
        }
        if (fd == -1)
            return;
        if (m_open >= m_limits.maxConnections) {
            ::close(fd);
            continue;
        }
        ++m_open;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        addressOf(fd, true, connection->remoteIp, connection->remotePort);
        addressOf(fd, false, connection->localIp, connection->localPort);
        watch(std::move(connection));
    }
}

// Reads what has come; a whole request goes to a worker at once.
void HttpFront::readFrom(Connection& connection) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.in.append(buffer, static_cast<std::size_t>(got));
            if (connection.in.size() > m_limits.maxHeadBytes + m_limits.maxBodyBytes)
                break; // more than any request may be: judged below
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            connection.peerDone = true;
        if (got == 0 || errno != EINTR)
            break;
    }
    auto owned = std::move(m_waiting[connection.fd]);
    m_waiting.erase(owned->fd);
    if (!countHeld(*owned)) {
        refuse(owned->fd, "503 Service Unavailable");
        close(*owned);
        return;
    }
    if (!dispatchIfWhole(owned)) {
        close(*owned);
        return;
    }
    if (owned)
        m_waiting.emplace(owned->fd, std::move(owned));
}

void HttpFront::writeTo(Connection& connection) {
    bool broken = false;
    while (!connection.out.empty() && !broken) {
        const ssize_t sent =
            ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.out.erase(0, static_cast<std::size_t>(sent));
            m_unsent -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EAGAIN) {
            return; // the rest once the peer reads
        } else {
            broken = !(sent < 0 && errno == EINTR);
        }
    }
    auto owned = std::move(m_waiting[connection.fd]);
    m_waiting.erase(owned->fd);
    if (broken)
        abandon(*owned);
    else if (owned->closeWhenSent)
        close(*owned);
    else
        watch(std::move(owned));
}

bool HttpFront::dispatchIfWhole(std::unique_ptr<Connection>& connection) {
    const std::size_t bytes = wholeRequest(connection->in, m_limits);
    if (bytes == kNever) {
        refuse(connection->fd, "400 Bad Request");
        return false;
    }
    if (bytes == kNotYet)
        return !connection->peerDone;
    if (connection->watched) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
        connection->watched = false;
    }
    auto task = std::make_shared<std::unique_ptr<Connection>>(std::move(connection));
    m_workers->enqueue([this, task, bytes] { serve(std::move(*task), bytes); });
    return true;
}

// On a worker: answers one request, then gives the connection back for the next.
void HttpFront::serve(std::unique_ptr<Connection> connection, std::size_t requestBytes) {
    std::string request = connection->in.substr(0, requestBytes);
    connection->in.erase(0, requestBytes);
    if (connection->in.empty())
        std::string().swap(connection->in); // an idle connection keeps no buffer
    countHeld(*connection);
    RequestStream stream(*connection, std::move(request), m_unsent, m_limits.maxUnsentBytes);
    bool closed = false;
    // A peer that has stopped sending still gets the answers to the whole requests it sent.
    const bool last = ++connection->served >= m_handler.requestsPerConnection() ||
                      (connection->peerDone && wholeRequest(connection->in, m_limits) == kNotYet);
    const bool answered = m_handler.answer(stream, last, closed);
    connection->closeWhenSent = closed || last;
    if (stream.failed()) {
        abandon(*connection);
        return;
    }
    if (!answered || (connection->closeWhenSent && connection->out.empty())) {
        close(*connection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (!m_stopping) {
            m_back.push_back(std::move(connection));
        }
    }
    if (connection) {
        end(*connection);
        return;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_waker, &one, sizeof one);
}

void HttpFront::takeBack() {
    uint64_t count;
    [[maybe_unused]] const ssize_t got = ::read(m_waker, &count, sizeof count);
    std::vector<std::unique_ptr<Connection>> back;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        back.swap(m_back);
    }
    for (auto& connection : back) {
        if (m_stopping)
            end(*connection);
        else if (!connection->out.empty())
            watchOutput(std::move(connection));
        else
            watch(std::move(connection));
    }
}

// A connection ready for its next request: it has the whole deadline for it.
void HttpFront::watch(std::unique_ptr<Connection> connection) {
    connection->deadlineMs = nowMs() + m_limits.requestDeadline.count();
    if (!dispatchIfWhole(connection)) {
        close(*connection);
        return;
    }
    if (!connection)
        return; // the next request was already there
    arm(*connection, EPOLLIN);
    m_waiting.emplace(connection->fd, std::move(connection));
}

// An answer the peer has not taken whole: the loop sends the rest within the answer's deadline,
// and reads no further request meanwhile.
void HttpFront::watchOutput(std::unique_ptr<Connection> connection) {
    connection->deadlineMs = nowMs() + m_limits.answerDeadline.count();
    if (!arm(*connection, EPOLLOUT)) {
        close(*connection);
        return;
    }
    m_waiting.emplace(connection->fd, std::move(connection));
}

bool HttpFront::arm(Connection& connection, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = connection.fd;
    connection.watched =
        ::epoll_ctl(m_epoll, connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.fd, &event) == 0;
    return connection.watched;
}

// A loop starved by a loaded machine may look at a connection only after its deadline, though
// its peer kept it: what came meanwhile is read, and what it could send is sent, before the
// connection is judged.
void HttpFront::closeOverdue() {
    const int64_t now = nowMs();
    std::vector<int> overdue;
    for (const auto& [fd, connection] : m_waiting)
        if (connection->deadlineMs <= now)
            overdue.push_back(fd);
    for (const int fd : overdue) {
        Connection& connection = *m_waiting[fd];
        if (connection.out.empty())
            readFrom(connection);
        else
            writeTo(connection);
        const auto it = m_waiting.find(fd); // gone when dispatched or closed
        if (it == m_waiting.end() || it->second->deadlineMs > now)
            continue;
        end(*it->second);
        m_waiting.erase(it);
    }
}

// An answer given up (its bound or deadline passed, or the socket broke): the peer learns at
// once, and what the kernel still holds of it is dropped instead of sent before the end, where
// a peer that does not read would hold it for as long as it likes.
void HttpFront::abandon(Connection& connection) {
    const linger now{1, 0};
    ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(connection);
}

// A connection that must go now: given up when the rest of an answer still waits in it.
void HttpFront::end(Connection& connection) {
    if (connection.out.empty())
        close(connection);
    else
        abandon(connection);
}

// Counts the memory the connection's request bytes take now beyond a head's room; false once
// all connections together take more than their bound.
bool HttpFront::countHeld(Connection& connection) {
    const std::size_t capacity = connection.in.capacity();
    const std::size_t now = capacity > m_limits.maxHeadBytes ? capacity - m_limits.maxHeadBytes : 0;
    m_held += now;
    m_held -= connection.held;
    connection.held = now;
    return m_held <= m_limits.maxRequestBytes;
}

void HttpFront::close(Connection& connection) {
    m_held -= connection.held;
    connection.held = 0;
    m_unsent -= connection.out.size();
    connection.out.clear();
    ::close(connection.fd); // also leaves the epoll set
    --m_open;
}

} // namespace forum
