#pragma once
// Bytes that the receive buffers of all of a server's clients may hold beyond their normal
// size, for frames longer than it that are still arriving.
#include <atomic>
#include <cstddef>

namespace Pellith {

class RecvBudget {
public:
    explicit RecvBudget(std::size_t limit) : m_limit(limit) {}
    RecvBudget(const RecvBudget&) = delete;
    RecvBudget& operator=(const RecvBudget&) = delete;

    // False, taking nothing, when `bytes` more would pass the limit.
    bool take(std::size_t bytes) {
        std::size_t held = m_held.load(std::memory_order_relaxed);
        do {
            if (bytes > m_limit - held)
                return false;
        } while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
    }
    void give(std::size_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }
    std::size_t held() const { return m_held.load(std::memory_order_relaxed); }

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_held{0};
};

} // namespace Pellith
