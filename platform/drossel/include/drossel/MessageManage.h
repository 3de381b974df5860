#pragma once
// Posts a window message to the client's controller: the window given to setNotify, or else
// the window the chat channel reports to. Message 1031 with a uid asks for a one-to-one chat.
// Process-wide (inst()): its window is set by whoever hosts the controller; GUI thread.
#include "drossel/DrosselTypes.h"

#include <atomic>

class MessageManage {
public:
    static MessageManage* inst();
    void setNotify(HWND window);
    // False when no window takes the message.
    bool send(UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::atomic<HWND> m_window{nullptr};
};
