/*
 * Implements the loopback test peers. frame() builds the bytes of one frame. RawPeer wraps one
 * socket descriptor with blocking sends, reads bound by a deadline, and ways to close. RawListener
 * listens on a port the kernel picks. A descriptor of -1 marks an empty peer, and connectTo and
 * accept return one when they fail.
 */
#include "RawPeer.h"

#include "testing/TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

std::string frame(int type, const std::string& body, int magic, int length) {
    std::string bytes(12, '\0');
    Pellith::storeLe32(&bytes[0], magic);
    // The length field counts the header too: frame(5, "ab") announces 14. An explicit length lets
    // a test send a header that disagrees with its body.
    Pellith::storeLe32(&bytes[4], length != kAutoLength ? length : static_cast<int>(12 + body.size()));
    Pellith::storeLe32(&bytes[8], type);
    return bytes + body;
}

RawPeer::~RawPeer() {
    close();
}

void RawPeer::close() {
    if (m_fd != -1)
        ::close(m_fd);
    // Setting -1 makes a second close, the destructor's included, do nothing.
    m_fd = -1;
}

void RawPeer::reset() {
    // Linger on with a zero timeout makes the close below end the connection with a reset.
    const linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
}

void RawPeer::shutdownWrite() {
    ::shutdown(m_fd, SHUT_WR);
}

RawPeer RawPeer::connectTo(int port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!testing_support::connectLoopback(fd, port)) {
        ::close(fd);
        return RawPeer();
    }
    return RawPeer(fd);
}

void RawPeer::sendBytes(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error instead of SIGPIPE. A
        // short write is resumed where it stopped.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string RawPeer::readBytes(std::size_t n, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        // Asking for no more than is still missing leaves later bytes in the socket for the next
        // call.
        const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

bool RawPeer::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return true; // anything else still arriving is passed over
    }
}

RawListener::RawListener(int backlog) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port left at zero asks the kernel for a free one, which getsockname reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, backlog);
    socklen_t size = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
}

RawListener::~RawListener() {
    ::close(m_fd);
}

RawPeer RawListener::accept(std::chrono::milliseconds timeout) {
    pollfd wait{m_fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
        return RawPeer();
    return RawPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

} // namespace nettest
