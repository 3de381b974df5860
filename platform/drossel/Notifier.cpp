#include "Notifier.h"

#include "win32/Windows.h"

namespace drossel {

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
    NetData* queued = packet.get();
    // Released as deleteNetData would, when the message never reaches the window.
    if (post(slot, reinterpret_cast<WPARAM>(queued), 0, [queued] { delete queued; }))
        packet.release();
}

} // namespace drossel
