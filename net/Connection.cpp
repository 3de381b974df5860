#include "Connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace Pellith {

namespace {
// What a waiting frame costs beyond its bytes (its allocation and its queue entry), counted
// against the bound: a peer that makes many tiny frames wait, such as heartbeat replies it never
// reads, must not hold several times the bound.
constexpr std::size_t kWaitingFrameCost = 48;
} // namespace

void debugOutput(const char* text) {
    static const bool enabled = std::getenv("PELLITH_DEBUG") != nullptr;
    if (enabled)
        std::fprintf(stderr, "%s\n", text);
}

int64_t monotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t coarseNowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::chrono::steady_clock::time_point steadyAt(int64_t ns) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

Connection::Connection(int fd, int64_t sendStallMs) : lastRecvNs(monotonicNowNs()), m_fd(fd) {
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // frames are gathered here already
    if (sendStallMs > 0) {
        timeval limit{static_cast<time_t>(sendStallMs / 1000),
                      static_cast<suseconds_t>(sendStallMs % 1000 * 1000)};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
}

Connection::~Connection() {
    if (m_fd != -1)
        ::close(m_fd);
}

void Connection::shutdown(bool closedHere) {
    if (closedHere)
        m_closedHere = true;
    std::shared_lock<std::shared_mutex> lock(m_fdMutex);
    if (m_fd != -1)
        ::shutdown(m_fd, SHUT_RDWR);
}

void Connection::closeByReader() {
    // Wake any sender first, then wait for it to leave the descriptor before closing it.
    shutdown(false);
    {
        std::unique_lock<std::shared_mutex> lock(m_fdMutex);
        if (m_fd != -1)
            ::close(m_fd);
        m_fd = -1;
    }
    // What waits stays for the owner's report when the record goes.
    std::lock_guard<std::mutex> lock(m_unsentMutex);
    m_broken = true;
}

std::deque<Connection::Unsent> Connection::takeUnsent() {
    std::deque<Unsent> taken;
    std::lock_guard<std::mutex> lock(m_unsentMutex);
    m_broken = true;
    taken.swap(m_unsent);
    m_unsentOffset = m_unsentBytes = 0;
    return taken;
}

void Connection::dropFor(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(m_reasonMutex);
        if (m_dropReason.empty())
            m_dropReason = reason;
    }
    shutdown(true);
}

std::string Connection::dropReason() {
    std::lock_guard<std::mutex> lock(m_reasonMutex);
    return m_dropReason;
}

int Connection::pollFd() {
    std::shared_lock<std::shared_mutex> lock(m_fdMutex);
    return m_fd;
}

ssize_t Connection::sendNow(msghdr& message) {
    std::shared_lock<std::shared_mutex> lock(m_fdMutex);
    if (m_fd == -1)
        return -EBADF;
    ssize_t sent;
    do {
        sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -errno : sent;
}

std::size_t Connection::inSocketQueue() {
    std::shared_lock<std::shared_mutex> lock(m_fdMutex);
    int queued = 0;
    if (m_fd == -1 || ::ioctl(m_fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

Connection::Queued Connection::sendOrQueue(const char* header, const void* body, std::size_t bodyLength,
                                           std::size_t bound, bool& needsWriter) {
    needsWriter = false;
    const std::size_t total = kHeaderSize + bodyLength;
    std::lock_guard<std::mutex> lock(m_unsentMutex);
    if (m_broken)
        return Queued::Lost; // the caller keeps it: nothing more goes to a broken connection
    std::size_t taken = 0;
    if (m_unsent.empty()) {
        iovec iov[2] = {{const_cast<char*>(header), kHeaderSize}, {const_cast<void*>(body), bodyLength}};
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = bodyLength > 0 ? 2 : 1;
        const ssize_t sent = sendNow(message);
        if (sent > 0)
            m_handedBytes += static_cast<uint64_t>(sent);
        if (sent == static_cast<ssize_t>(total))
            return Queued::Sent;
        if (sent < 0 && sent != -EAGAIN) {
            m_broken = true; // the receive thread sees the end and reports it
            return Queued::Lost;
        }
        taken = sent > 0 ? static_cast<std::size_t>(sent) : 0;
        m_lastProgressNs = monotonicNowNs(); // the wait for the peer starts now
    } else if (m_unsentBytes + (m_unsent.size() + 1) * kWaitingFrameCost + total > bound) {
        m_broken = true;
        return Queued::Refused;
    }
    // The one copy of the body, whole, so that the owner can be told what it was should the
    // connection end before the socket takes the rest.
    std::unique_ptr<char[]> copy(new char[total]);
    std::memcpy(copy.get(), header, kHeaderSize);
    if (bodyLength > 0)
        std::memcpy(copy.get() + kHeaderSize, body, bodyLength);
    if (m_unsent.empty())
        m_unsentOffset = taken;
    m_unsent.push_back(Unsent{std::move(copy), total});
    m_unsentBytes += total - taken;
    if (!m_inWriter) {
        m_inWriter = true;
        needsWriter = true;
    }
    return Queued::Waiting;
}

bool Connection::flushUnsent() {
    constexpr std::size_t kMaxIov = 64;
    std::lock_guard<std::mutex> lock(m_unsentMutex);
    while (!m_broken && !m_unsent.empty()) {
        iovec iov[kMaxIov];
        std::size_t n = 0;
        for (auto it = m_unsent.begin(); it != m_unsent.end() && n < kMaxIov; ++it, ++n) {
            const std::size_t skip = n == 0 ? m_unsentOffset : 0;
            iov[n].iov_base = it->data.get() + skip;
            iov[n].iov_len = it->length - skip;
        }
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = n;
        const ssize_t sent = sendNow(message);
        if (sent == -EAGAIN)
            return true; // the socket is full: the writer waits until it can take more
        if (sent <= 0) {
            m_broken = true; // the receive thread reports the end; the frames stay for it
            break;
        }
        m_handedBytes += static_cast<uint64_t>(sent);
        auto left = static_cast<std::size_t>(sent);
        m_unsentBytes -= left;
        while (left > 0) {
            const std::size_t rest = m_unsent.front().length - m_unsentOffset;
            if (left < rest) {
                m_unsentOffset += left;
                break;
            }
            left -= rest;
            m_unsentOffset = 0;
            m_unsent.pop_front();
        }
    }
    m_inWriter = false;
    return false;
}

std::size_t Connection::unsentBytes() {
    std::lock_guard<std::mutex> lock(m_unsentMutex);
    return m_unsentBytes;
}

bool Connection::unsentStalled(int64_t nowNs, int64_t limitNs) {
    std::lock_guard<std::mutex> lock(m_unsentMutex);
    if (m_broken || m_unsent.empty())
        return false;
    const std::size_t inSocket = inSocketQueue();
    const uint64_t delivered = m_handedBytes - std::min<uint64_t>(inSocket, m_handedBytes);
    if (delivered != m_deliveredBytes) {
        m_deliveredBytes = delivered;
        m_lastProgressNs = nowNs;
    }
    return nowNs - m_lastProgressNs >= limitNs;
}

Connection::ReadEnd Connection::readFrames(FrameReader& reader, FrameSink& sink) {
    for (;;) {
        sink.onWait(reader.midFrame());
        auto [at, room] = reader.space();
        if (room == 0)
            return ReadEnd{FrameReader::Verdict::OverBudget, 0};
        const ssize_t got = ::recv(m_fd, at, room, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return ReadEnd{FrameReader::Verdict::More, got < 0 ? errno : 0};
        const uint64_t headersBefore = reader.headerCount();
        const uint64_t framesBefore = reader.frameCount();
        const bool wasMidFrame = reader.midFrame();
        const int64_t now = coarseNowNs();
        const FrameReader::Verdict verdict = reader.commit(static_cast<std::size_t>(got), sink);
        if (reader.headerCount() != headersBefore)
            lastRecvNs.store(now, std::memory_order_relaxed);
        if (!reader.midFrame())
            frameStartNs.store(0, std::memory_order_relaxed);
        else if (!wasMidFrame || reader.frameCount() != framesBefore)
            frameStartNs.store(now, std::memory_order_relaxed); // a new frame began in this block
        if (verdict != FrameReader::Verdict::More)
            return ReadEnd{verdict, 0};
        sink.onBatchEnd();
    }
}

Connection::Progress Connection::sendFrames(SendQueueItem* items, std::size_t count, bool dontWait,
                                            const std::function<void(std::size_t, int)>& done) {
    constexpr std::size_t kMaxIov = IOV_MAX < 1024 ? IOV_MAX : 1024;
    iovec iov[kMaxIov];
    std::size_t next = 0; // first frame not yet wholly handed over
    // bytes of items[next] already handed over
    std::size_t offset = count > 0 ? items[0].sent : 0;
    while (next < count) {
        std::size_t n = 0;
        for (std::size_t i = next; i < count && n < kMaxIov; ++i, ++n) {
            const std::size_t skip = i == next ? offset : 0;
            iov[n].iov_base = items[i].data.get() + skip;
            iov[n].iov_len = items[i].length - skip;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = n;
        ssize_t sent;
        int error = 0;
        {
            std::shared_lock<std::shared_mutex> lock(m_fdMutex);
            do {
                sent = m_fd == -1 ? (errno = EBADF, -1)
                                  : ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
            } while (sent < 0 && errno == EINTR);
            if (sent < 0)
                error = errno;
        }
        if (sent == 0) {
            sent = -1; // nothing taken: give the frame up like an error
            error = EPIPE;
        }
        if (sent < 0) {
            if (dontWait && (error == EAGAIN || error == EWOULDBLOCK))
                return Progress{next, offset}; // the send thread goes on from here
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // The peer took nothing for the whole stall limit; part of a frame may be out,
                // so the stream cannot go on.
                m_sendStalled = true;
                shutdown(false);
                for (; next < count; ++next)
                    done(next, error);
                return Progress{count, 0};
            }
            done(next, error); // this frame is given up; the next one is tried all the same
            ++next;
            offset = 0;
            continue;
        }
        auto left = static_cast<std::size_t>(sent);
        while (left > 0) {
            const std::size_t rest = items[next].length - offset;
            if (left < rest) {
                offset += left;
                break;
            }
            left -= rest;
            offset = 0;
            done(next++, 0);
        }
    }
    return Progress{count, 0};
}

Waker::Waker() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (m_fd != -1)
        ::close(m_fd);
}

void Waker::signal() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(m_fd, &one, sizeof one);
}

void Waker::reset() {
    uint64_t value;
    [[maybe_unused]] ssize_t r = ::read(m_fd, &value, sizeof value);
}

} // namespace Pellith
