/*
 * A blocking TCP client that sends and reads length-prefixed frames. Each frame is a header of
 * little-endian 32-bit fields (magic at offset 0, total length including the header at 4, type at
 * 8) followed by the body. read pulls the header, then exactly the announced body, through
 * readExactly under one shared deadline. A failed connect leaves m_fd at -1, which every method
 * checks before touching the socket.
 */
#include "ChatPeer.h"

#include "pellith/PacketHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chattest {

ChatPeer::ChatPeer(int port, const char* address) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    // When connect fails, the socket is closed here, so connected() reports false and later sends
    // fail.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        close();
}

ChatPeer::~ChatPeer() {
    close();
}

// Resetting to -1 makes a second close, such as the destructor's after an explicit one, do
// nothing.
void ChatPeer::close() {
    if (m_fd != -1)
        ::close(m_fd);
    m_fd = -1;
}

bool ChatPeer::sendBytes(const std::string& bytes) {
    std::size_t sent = 0;
    while (m_fd != -1 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
        // The loop resends whatever a partial send left.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return m_fd != -1;
}

bool ChatPeer::send(int type, const std::string& body) {
    std::string frame(Pellith::kHeaderSize, '\0');
    Pellith::storeLe32(frame.data(), Pellith::kPacketMagic);
    // The length counts the header: a 5-byte body is announced as kHeaderSize + 5.
    Pellith::storeLe32(frame.data() + 4, static_cast<int32_t>(Pellith::kHeaderSize + body.size()));
    Pellith::storeLe32(frame.data() + 8, type);
    return sendBytes(frame + body);
}

bool ChatPeer::readExactly(char* out, std::size_t n, std::chrono::steady_clock::time_point deadline) {
    std::size_t got = 0;
    while (m_fd != -1 && got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        // The time left is recomputed on every pass, so a peer trickling bytes cannot stretch the
        // wait past the deadline.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t r = ::recv(m_fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return got == n;
}

Frame ChatPeer::read(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char header[Pellith::kHeaderSize];
    Frame frame;
    if (!readExactly(header, sizeof header, deadline))
        return frame;
    const uint32_t length = Pellith::loadLe32(header + 4);
    const int type = static_cast<int>(Pellith::loadLe32(header + 8));
    // A length below the header size yields no frame rather than a wrapped-around body size.
    if (length < Pellith::kHeaderSize)
        return frame;
    std::string body(length - Pellith::kHeaderSize, '\0');
    if (!readExactly(body.data(), body.size(), deadline))
        return frame;
    frame.type = type;
    frame.body = std::move(body);
    return frame;
}

Frame ChatPeer::readType(int type, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Frame frame = read(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        // A type of -1 means a timeout or a lost connection, so it returns at once instead of
        // retrying.
        if (frame.type == type || frame.type == -1)
            return frame;
    }
    return Frame{};
}

bool ChatPeer::closedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (m_fd != -1) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        // A return of 0 (orderly close) or an error counts as closed; any data read is dropped and
        // the loop waits again.
        if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return false;
}

} // namespace chattest
