#include "testing/LoopbackHttp.h"

#include <chrono>

namespace testing_support {

LoopbackHttp::~LoopbackHttp() {
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackHttp::start() {
    // One request a connection: a kept-alive connection would hold stop() for its time-out.
    m_server.set_keep_alive_max_count(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing before the server runs: a test that ends at once would hang in join.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackHttp::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace testing_support
