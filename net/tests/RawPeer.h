#pragma once
// Plain blocking sockets on loopback, used as the other end of the library in tests.
#include "pellith/PacketHeader.h"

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
    explicit RawPeer(int fd = -1) : fd_(fd) {}
    ~RawPeer();
    RawPeer(RawPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawPeer& operator=(RawPeer&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    static RawPeer connectTo(int port);
    bool valid() const { return fd_ != -1; }
    void sendBytes(const std::string& bytes);
    // Exactly n bytes, or fewer when the connection ends or the time is up.
    std::string readBytes(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the peer closed the connection (read returns 0 or an error) within the time.
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void close();
    // Closes with a reset instead of an orderly end.
    void reset();

private:
    int fd_;
};

// A listening socket on 127.0.0.1 at a free port.
class RawListener {
public:
    // `backlog` 0 with a few connections left unaccepted makes further connects hang.
    explicit RawListener(int backlog = 16);
    ~RawListener();
    int port() const { return port_; }
    RawPeer accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    int fd_;
    int port_ = 0;
};

} // namespace nettest
