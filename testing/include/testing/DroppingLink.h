#pragma once
// A stretch of network between a client and a server on loopback that can drop a connection as
// a real network does: told to hold, it takes what the server sends (the server counts it as
// sent) and passes none of it on; reset, it resets the client's connection, closes the
// server's and forgets what it held. New connections pass through until it holds again.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

class DroppingLink {
public:
    // Listens on a free loopback port, passing connections on to `serverPort`.
    explicit DroppingLink(int serverPort);
    ~DroppingLink();
    DroppingLink(const DroppingLink&) = delete;
    DroppingLink& operator=(const DroppingLink&) = delete;

    int port() const { return m_port; }
    // From now on what the server sends stays here.
    void hold();
    // Whether what is held contains `text` as a frame carries it (UTF-16, little-endian).
    bool holds(std::u16string_view text);
    // Resets the client's connection and ends the server's, once one passes; what was held is
    // lost. Returns how many bytes that was.
    std::size_t reset();

private:
    void pass(int client, int server);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    bool m_holding = false;
    bool m_resetAsked = false;
    std::string m_held;
    std::size_t m_dropped = 0;
    std::atomic<int> m_resets{0};
    std::thread m_thread;
};

} // namespace testing_support
