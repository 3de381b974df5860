#pragma once
// Plain blocking sockets on loopback, used as the other end of the library in tests.
#include "pellith/PacketHeader.h"
#include "testing/TestSupport.h"

#include <chrono>
#include <string>

namespace nettest {

// frame() works the length out from the body.
constexpr int kAutoLength = -2147483647 - 1;

std::string frame(int type, const std::string& body = {}, int magic = Pellith::kPacketMagic,
                  int length = kAutoLength);

// One connected socket.
class RawPeer {
public:
    explicit RawPeer(int fd = -1) : m_fd(fd) {}
    ~RawPeer();
    RawPeer(RawPeer&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawPeer& operator=(RawPeer&& other) noexcept {
        if (this != &other) {
            close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }

    // A `receiveBuffer` above 0 makes the socket's receive buffer that small, so that a peer
    // that reads nothing soon makes the other end wait.
    static RawPeer connectTo(int port, int receiveBuffer = 0);
    bool valid() const { return m_fd != -1; }
    void sendBytes(const std::string& bytes);
    // Exactly n bytes, or fewer when the connection ends or the time is up. The default times
    // here are ones that only a peer that never answers exceeds, on however busy a machine.
    std::string readBytes(std::size_t n, std::chrono::milliseconds timeout = testing_support::kHangDeadline);
    // True when the peer closed the connection (read returns 0 or an error) within the time.
    bool closedByPeer(std::chrono::milliseconds timeout = testing_support::kHangDeadline);
    void close();
    // Closes with a reset instead of an orderly end.
    void reset();
    // Ends the sending side only: the peer sees the end, and what it sent can still be read.
    void shutdownWrite();

private:
    int m_fd;
};

// A listening socket on 127.0.0.1 at a free port.
class RawListener {
public:
    // `backlog` 0 with a few connections left unaccepted makes further connects hang.
    explicit RawListener(int backlog = 16);
    ~RawListener();
    int port() const { return m_port; }
    RawPeer accept(std::chrono::milliseconds timeout = testing_support::kHangDeadline);

private:
    int m_fd;
    int m_port = 0;
};

} // namespace nettest
