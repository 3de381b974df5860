/*
 * Holds threads that were asked to join themselves until a call from another thread joins them, or
 * detaches them if it is one of them.
 */
#include "pellith/RetiredThreads.h"

namespace Pellith {

void RetiredThreads::joinOrRetire(std::thread& thread) {
    if (!thread.joinable())
        return;
    // Joining the calling thread would throw, so that thread is kept instead.
    if (thread.get_id() == std::this_thread::get_id()) {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        m_threads.push_back(std::move(thread));
        return;
    }
    thread.join();
}

void RetiredThreads::takeLocked(std::vector<std::thread>& into) {
    for (auto& thread : m_threads)
        into.push_back(std::move(thread));
    m_threads.clear();
}

void RetiredThreads::joinAll() {
    std::vector<std::thread> left;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        left.swap(m_threads);
    }
    for (auto& thread : left) {
        // A retired thread running joinAll() cannot join itself and is detached.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

} // namespace Pellith
