/*
 * Is a loopback TCP relay between a client and a server on serverPort that can hold back, and then
 * drop, what the server sends. The constructor binds a listener on a system-chosen loopback port
 * and starts one thread. That thread accepts a client, connects it to the server and relays in
 * pass until that connection ends, so it serves one connection at a time. hold makes server bytes
 * collect in m_held instead of being forwarded, holds searches them, and reset aborts the current
 * connection and waits. m_mutex guards the flags and held bytes shared by the test thread and the
 * relay thread.
 */
#include "testing/DroppingLink.h"

#include "testing/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testing_support {

namespace {

// This bounds how long the loops take to notice m_stop or a reset request.
constexpr int kPollMs = 20;

// Partial sends are retried with the rest of the data, and EINTR retries. Any other error or a
// zero-byte send returns false, and MSG_NOSIGNAL makes a closed peer give an error instead of
// SIGPIPE.
bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

DroppingLink::DroppingLink(int serverPort) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port asks the system for a free one, which getsockname then reads back.
    socklen_t length = sizeof address;
    // If any step fails, the constructor returns early and no relay thread is started.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, serverPort] {
        while (!m_stop) {
            pollfd waiting{m_listen, POLLIN, 0};
            if (::poll(&waiting, 1, kPollMs) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            // If the server cannot be reached, the accepted client is closed at once.
            if (server >= 0 && connectLoopback(server, serverPort)) {
                pass(client, server);
            } else {
                ::close(client);
                if (server >= 0)
                    ::close(server);
            }
        }
    });
}

DroppingLink::~DroppingLink() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

void DroppingLink::hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
}

bool DroppingLink::holds(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        // Text is encoded as UTF-16 little-endian, low byte first, so 'A' (0x0041) becomes bytes
        // 41 00 and matches text that arrives in that form.
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.find(bytes) != std::string::npos;
}

std::size_t DroppingLink::reset() {
    // The reset counts as done when pass ends a connection and increments m_resets. Waiting gives
    // up after 60 seconds, and the return value is the number of held bytes dropped.
    const int before = m_resets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resetAsked = true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_resets == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

// Passes bytes both ways until either side ends or a reset is asked for.
void DroppingLink::pass(int client, int server) {
    char buffer[65536];
    bool open = true;
    while (open && !m_stop) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_resetAsked) {
                // A zero linger time makes close send a reset instead of an orderly shutdown.
                linger abort{1, 0}; // closed with a reset, as a dropped network ends it
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                // The held bytes are thrown away and holding stops, so the next connection relays
                // normally.
                m_dropped = m_held.size();
                m_held.clear();
                m_holding = false;
                m_resetAsked = false;
                break;
            }
        }
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(both, 2, kPollMs) <= 0)
            continue;
        if (both[0].revents) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // End of stream or an error from the client, or a failed forward, ends the connection.
            open = n > 0 && writeAll(server, buffer, static_cast<std::size_t>(n));
        }
        if (open && both[1].revents) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
            } else {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_holding) {
                    m_held.append(buffer, static_cast<std::size_t>(n));
                } else {
                    // The lock is released before the blocking write, so hold and holds do not
                    // wait on the network.
                    lock.unlock();
                    open = writeAll(client, buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }
    ::close(client);
    ::close(server);
    ++m_resets;
}

} // namespace testing_support
