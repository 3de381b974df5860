/*
 * Posts a window message to the window given by setNotify. While none is set, it falls back to the
 * chat service's notify window. It fails when neither exists.
 */
#include "drossel/MessageManage.h"

#include "drossel/NetService.h"
#include "win32/Windows.h"

MessageManage* MessageManage::inst() {
    static MessageManage instance;
    return &instance;
}

void MessageManage::setNotify(HWND window) {
    m_window = window;
}

bool MessageManage::send(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = m_window.load();
    if (!window)
        window = NetService::inst()->notifyWindow();
    return window && platform::postMessage(window, message, wParam, lParam);
}
