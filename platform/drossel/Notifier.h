#pragma once
// The window a channel reports to and the message numbers it was given, read from the
// channel's threads while the GUI thread may set them.
#include "drossel/DrosselTypes.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace drossel {

class Notifier {
public:
    void set(HWND window, std::array<UINT, 4> messages);
    HWND window() const;
    // Posts message number `slot` with the arguments; false when no window takes it.
    bool post(int slot, WPARAM wParam, LPARAM lParam = 0) const;
    // Posts a packet. The receiver gives it back through deleteNetData; when no window takes
    // it, or the message is dropped still queued (the window left or its thread ended), it is
    // released here. While many packets wait for the window's thread, the poster waits a
    // little for it to catch up: a flood then never queues more than that thread handles in
    // a few milliseconds, and never tens of thousands of packets at once.
    void postPacket(int slot, std::unique_ptr<NetData> packet) const;

    // Packets posted and not yet handled (or dropped) by the window's thread.
    int packetsQueued() const;

private:
    bool post(int slot, WPARAM wParam, LPARAM lParam, std::function<void()> onDropped) const;

    // The count of queued packets, shared with the token each queued message holds.
    struct Flow {
        std::mutex mutex;
        std::condition_variable room;
        int queued = 0;
    };
    std::shared_ptr<Flow> m_flow = std::make_shared<Flow>();

    mutable std::mutex m_mutex;
    HWND m_window = nullptr;
    std::array<UINT, 4> m_messages{};
};

} // namespace drossel
