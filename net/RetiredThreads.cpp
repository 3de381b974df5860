#include "pellith/RetiredThreads.h"

namespace Pellith {

void RetiredThreads::joinOrRetire(std::thread& thread) {
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id()) {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        threads_.push_back(std::move(thread));
        return;
    }
    thread.join();
}

void RetiredThreads::takeLocked(std::vector<std::thread>& into) {
    for (auto& thread : threads_)
        into.push_back(std::move(thread));
    threads_.clear();
}

void RetiredThreads::joinAll() {
    std::vector<std::thread> left;
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        left.swap(threads_);
    }
    for (auto& thread : left) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

} // namespace Pellith
