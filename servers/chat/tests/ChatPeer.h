#pragma once
// A chat server client made of one plain blocking socket on loopback: it sends frames as a
// client would, or as a hostile one might, and reads what comes back only when asked.
#include "testing/TestSupport.h"

#include <chrono>
#include <cstring>
#include <string>

namespace chattest {

struct Frame {
    int type = -1; // -1: none came
    std::string body;
    template <class T> T as() const {
        T record{};
        std::memcpy(&record, body.data(), std::min(sizeof(T), body.size()));
        return record;
    }
};

class ChatPeer {
public:
    // A `receiveBuffer` above 0 makes the socket's receive buffer that small, so that what the
    // peer does not read soon waits at the server.
    explicit ChatPeer(int port, const char* address = "127.0.0.1", int receiveBuffer = 0);
    ~ChatPeer();
    ChatPeer(const ChatPeer&) = delete;
    ChatPeer& operator=(const ChatPeer&) = delete;

    bool connected() const { return m_fd != -1; }
    bool send(int type, const std::string& body);
    // Raw bytes, for headers no client would send.
    bool sendBytes(const std::string& bytes);
    // The next frame, or type -1 when none comes within the time (by default one that only a
    // server that never answers exceeds) or the connection ends.
    Frame read(std::chrono::milliseconds timeout = testing_support::kHangDeadline);
    // The next frame of that type; frames of other types before it are passed over.
    Frame readType(int type, std::chrono::milliseconds timeout = testing_support::kHangDeadline);
    // True when the server closes the connection within the time (what it sent before is read
    // and passed over).
    bool closedByServer(std::chrono::milliseconds timeout = testing_support::kHangDeadline);
    void close();
    // Ends the sending side only, as a client that leaves: what the server sent before its own
    // end can still be read.
    void shutdownWrite();

private:
    bool readExactly(char* out, std::size_t n, std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
};

} // namespace chattest
