#pragma once
// An HTTP server on a loopback address for tests: add handlers to server(), then start(); it
// stops and joins when destroyed.
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace testing_support {

class LoopbackHttp {
public:
    LoopbackHttp() = default;
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    httplib::Server& server() { return m_server; }
    // Listens on `host` (any 127.x.y.z is this machine) and `port`, a free one when 0; returns
    // once the server runs. False when the address cannot be had.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    int port() const { return m_port; }
    // "http://<host>:<port>" followed by `path`.
    std::string url(const std::string& path) const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_host;
    int m_port = -1;
};

// Answers GET `path` of a server with a small picture and keeps the Referer it was asked with.
class RefererLog {
public:
    void serve(httplib::Server& server, const std::string& path);
    // The Referer of the last request (empty when it had none); nothing before a request.
    std::optional<std::string> last() const;
    void clear();

private:
    mutable std::mutex m_lock; // written on the server's thread
    std::optional<std::string> m_last;
};

// Answers GET `path` of a server only once released (or destroyed): a page that shows the
// picture it serves is still loading meanwhile. Destroy it before the server stops.
class HeldPicture {
public:
    ~HeldPicture() { release(); }
    void serve(httplib::Server& server, const std::string& path);
    // Requests that are waiting.
    int held() const;
    void release();

private:
    mutable std::mutex m_lock; // the server's threads wait under it
    std::condition_variable m_released;
    bool m_release = false;
    int m_held = 0;
};

} // namespace testing_support
