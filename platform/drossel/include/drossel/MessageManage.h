#pragma once
// Posts a window message to the client's controller: the window given to setNotify, or else
// the window the chat channel reports to.
// Process-wide (inst()): its window is set by whoever hosts the controller; GUI thread.
#include "drossel/DrosselTypes.h"

#include <atomic>

// The message by which a window asks the controller for a one-to-one chat; wParam is the uid.
constexpr UINT kMsgAskChat = 1031;

class MessageManage {
public:
    static MessageManage* inst();
    void setNotify(HWND window);
    // False when no window takes the message.
    bool send(UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::atomic<HWND> m_window{nullptr};
};
