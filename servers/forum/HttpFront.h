#pragma once
// The forum's listener in front of httplib's request handling. One thread waits on every
// connection at once and reads each request whole, headers and body, within one deadline; only
// a whole request goes to a worker, which answers it through httplib (routes, mounts, logger).
// So a connection that trickles its request or sends nothing never holds a worker, and is
// closed once its deadline passes. Likewise an answer the peer does not take at once is left
// to the loop, which sends the rest as the peer reads, within the answer's deadline: a peer
// that does not read holds no worker either.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace forum {

// httplib's server, answering one buffered request at a time for the front.
class RequestServer : public httplib::Server {
public:
    // Answers the one request `stream` holds; `closeAfter` asks for the connection's end.
    // False when the request could not be read or answered; `closed` when the connection ends.
    bool answer(httplib::Stream& stream, bool closeAfter, bool& closed);
    // Requests one connection may carry (set_keep_alive_max_count).
    std::size_t requestsPerConnection() const { return keep_alive_max_count_; }
};

struct FrontLimits {
    // From when a connection is ready for a request (accepted, or its last answer sent) until
    // the whole request has arrived. As long as a web server's: a client that the machine
    // keeps waiting for its turn is no slow attack.
    std::chrono::milliseconds requestDeadline{30000};
    // For the rest of an answer that the peer did not take at once.
    std::chrono::milliseconds answerDeadline{30000};
    // Answer bytes waiting for their peers, all connections together; an answer that would
    // go beyond it ends its connection.
    std::size_t maxUnsentBytes = 64 * 1024 * 1024;
    // Memory that requests still arriving or waiting for a worker take beyond a head's room
    // (maxHeadBytes each), all connections together: a connection whose request would go
    // beyond it is refused (503), so that large bodies take a bounded amount and small
    // requests always fit.
    std::size_t maxRequestBytes = 64 * 1024 * 1024;
    std::size_t maxHeadBytes = 64 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxConnections = 4096;
    std::size_t workers = 64;
    int backlog = 1024;
};

class HttpFront {
public:
    explicit HttpFront(RequestServer& handler, FrontLimits limits = FrontLimits());
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listens on host:port (0: a free port); the port, or -1.
    int bind(const std::string& host, int port);
    // Serves on this thread until stop(); answers in progress finish first.
    void run();
    // From any thread; run() returns soon after.
    void stop();
    bool isRunning() const { return m_running; }

    struct Connection;

private:
    int nextWaitMs();
    void watchListener(uint32_t events);
    void acceptAll();
    void readFrom(Connection& connection);
    // Sends what waits of an answer; once all is sent, the connection waits for its next request.
    void writeTo(Connection& connection);
    // Hands the connection to a worker when it holds a whole request; false when it must close.
    bool dispatchIfWhole(std::unique_ptr<Connection>& connection);
    void serve(std::unique_ptr<Connection> connection, std::size_t requestBytes);
    void takeBack();
    void watch(std::unique_ptr<Connection> connection);
    void watchOutput(std::unique_ptr<Connection> connection);
    bool arm(Connection& connection, uint32_t events);
    void closeOverdue();
    void end(Connection& connection);
    void abandon(Connection& connection);
    bool countHeld(Connection& connection);
    void close(Connection& connection);

    RequestServer& m_handler;
    const FrontLimits m_limits;
    int m_listen = -1;
    int m_epoll = -1;
    int m_waker = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    int64_t m_acceptRestUntilMs = 0;                      // not accepting until then; 0: accepting
    std::map<int, std::unique_ptr<Connection>> m_waiting; // by descriptor: reading a request
    std::unique_ptr<httplib::ThreadPool> m_workers;
    std::mutex m_backMutex; // connections answered, handed back to the loop
    std::vector<std::unique_ptr<Connection>> m_back;
    std::atomic<std::size_t> m_open{0};
    std::atomic<std::size_t> m_unsent{0}; // bytes in the connections' `out`
    std::atomic<std::size_t> m_held{0};   // memory of the connections' `in` beyond a head's room
};

} // namespace forum
