/*
 * Holds small HTTP helpers built on httplib for tests. LoopbackHttp runs a server on its own
 * thread at a given or system-chosen port and joins that thread when destroyed. RefererLog records
 * the Referer header of the latest request to its path. HeldPicture keeps every request to its
 * path waiting until release, counting the requests still waiting. Both handlers reply with the
 * body "x" typed as image/png.
 */
#include "testing/LoopbackHttp.h"

#include <chrono>

namespace testing_support {

LoopbackHttp::~LoopbackHttp() {
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool LoopbackHttp::start(const std::string& host, int port) {
    // One request a connection: a kept-alive connection would hold stop() for its time-out.
    m_server.set_keep_alive_max_count(1);
    m_host = host;
    // Port 0 binds any free port. A failed bind gives -1, and start then returns false without
    // starting a thread.
    m_port = port == 0 ? m_server.bind_to_any_port(host) : (m_server.bind_to_port(host, port) ? port : -1);
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing before the server runs: a test that ends at once would hang in join.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

std::string LoopbackHttp::url(const std::string& path) const {
    return "http://" + m_host + ":" + std::to_string(m_port) + path;
}

void RefererLog::serve(httplib::Server& server, const std::string& path) {
    server.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(m_lock);
        // A request without the header records an empty string, so last() is empty only before the
        // first request or after clear.
        m_last = req.get_header_value("Referer");
        res.set_content("x", "image/png");
    });
}

std::optional<std::string> RefererLog::last() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last;
}

void RefererLog::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_last.reset();
}

void HeldPicture::serve(httplib::Server& server, const std::string& path) {
    server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_held;
        // The release is never undone, so once it is set every later request is answered at once.
        m_released.wait(guard, [this] { return m_release; });
        --m_held;
        res.set_content("x", "image/png");
    });
}

int HeldPicture::held() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held;
}

void HeldPicture::release() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_release = true;
    }
    m_released.notify_all();
}

} // namespace testing_support
