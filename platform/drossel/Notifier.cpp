#include "Notifier.h"

#include "windows.h"

namespace drossel {

void Notifier::set(HWND window, std::array<UINT, 4> messages) {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    messages_ = messages;
}

HWND Notifier::window() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return window_;
}

bool Notifier::post(int slot, WPARAM wParam, LPARAM lParam) const {
    HWND window;
    UINT message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window = window_;
        message = messages_.at(slot);
    }
    return window && message && platform::postMessage(window, message, wParam, lParam);
}

void Notifier::postPacket(int slot, std::unique_ptr<NetData> packet) const {
    if (post(slot, reinterpret_cast<WPARAM>(packet.get())))
        packet.release(); // the receiver gives it back through deleteNetData
}

} // namespace drossel
