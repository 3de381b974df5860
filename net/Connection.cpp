#include "Connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Pellith {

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
    std::unique_lock<std::shared_mutex> lock(m_fdMutex);
    if (m_fd != -1)
        ::close(m_fd);
    m_fd = -1;
}

Connection::ReadEnd Connection::readFrames(FrameReader& reader, FrameSink& sink) {
    for (;;) {
        sink.onWait(reader.midFrame());
        auto [at, room] = reader.space();
        const ssize_t got = ::recv(m_fd, at, room, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return ReadEnd{FrameReader::Verdict::More, got < 0 ? errno : 0};
        const uint64_t headersBefore = reader.headerCount();
        const int64_t now = monotonicNowNs();
        const FrameReader::Verdict verdict = reader.commit(static_cast<std::size_t>(got), sink);
        if (reader.headerCount() != headersBefore)
            lastRecvNs.store(now, std::memory_order_relaxed);
        if (verdict != FrameReader::Verdict::More)
            return ReadEnd{verdict, 0};
        sink.onBatchEnd();
    }
}

Connection::Progress Connection::sendFrames(SendQueueItem* items, std::size_t count, bool dontWait,
                                            const std::function<void(std::size_t, int)>& done) {
    constexpr std::size_t kMaxIov = IOV_MAX < 1024 ? IOV_MAX : 1024;
    iovec iov[kMaxIov];
    std::size_t next = 0;   // first frame not yet wholly handed over
    std::size_t offset = 0; // bytes of items[next] already handed over
    while (next < count) {
        std::size_t n = 0;
        for (std::size_t i = next; i < count && n < kMaxIov; ++i, ++n) {
            const std::size_t skip = i == next ? offset : 0;
            iov[n].iov_base = items[i].data.get() + skip;
            iov[n].iov_len = static_cast<std::size_t>(items[i].length) - skip;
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
            const std::size_t rest = static_cast<std::size_t>(items[next].length) - offset;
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

void dropHandedOver(SendQueueItem& item, std::size_t handedOver) {
    if (handedOver == 0)
        return;
    const std::size_t rest = static_cast<std::size_t>(item.length) - handedOver;
    std::unique_ptr<char[]> tail(new char[rest]);
    std::memcpy(tail.get(), item.data.get() + handedOver, rest);
    item.data = std::move(tail);
    item.length = static_cast<int>(rest);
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
