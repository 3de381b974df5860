#pragma once
// An HTTP server on 127.0.0.1 for tests: add handlers to server(), then start(); it stops and
// joins when destroyed.
#include <httplib.h>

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
    // Listens on a free port and returns once the server runs.
    void start();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
};

} // namespace testing_support
