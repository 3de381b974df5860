#include "Notifier.h"

#include "win32/Windows.h"

#include <chrono>

namespace drossel {
namespace {

// A window's thread handles this many packets in a few milliseconds.
constexpr int kMaxQueued = 64;
// The longest the poster waits for room: a window's thread that is busy elsewhere (a modal
// loop, a stop waiting for this thread) delays the packets, never blocks them.
constexpr std::chrono::milliseconds kMaxWait(20);

} // namespace

void Notifier::set(HWND window, std::array<UINT, 4> messages) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = window;
    m_messages = messages;
}

HWND Notifier::window() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_window;
}

bool Notifier::post(int slot, WPARAM wParam, LPARAM lParam) const {
    return post(slot, wParam, lParam, nullptr);
}

bool Notifier::post(int slot, WPARAM wParam, LPARAM lParam, std::function<void()> onDropped) const {
    HWND window;
    UINT message;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        window = m_window;
        message = m_messages.at(slot);
    }
    return window && message && platform::postMessage(window, message, wParam, lParam, std::move(onDropped));
}

void Notifier::postPacket(int slot, std::unique_ptr<NetData> packet) const {
    {
        std::unique_lock<std::mutex> lock(m_flow->mutex);
        m_flow->room.wait_for(lock, kMaxWait, [this] { return m_flow->queued < kMaxQueued; });
        ++m_flow->queued;
    }
    // Gone with the queued message, delivered or dropped: the packet is out of the queue.
    std::shared_ptr<void> token(nullptr, [flow = m_flow](void*) {
        {
            std::lock_guard<std::mutex> lock(flow->mutex);
            --flow->queued;
        }
        flow->room.notify_one();
    });
    NetData* queued = packet.get();
    // Released as deleteNetData would, when the message never reaches the window.
    if (post(slot, reinterpret_cast<WPARAM>(queued), 0, [queued, token] { delete queued; }))
        packet.release();
}

int Notifier::packetsQueued() const {
    std::lock_guard<std::mutex> lock(m_flow->mutex);
    return m_flow->queued;
}

} // namespace drossel
