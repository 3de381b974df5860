#pragma once
// The in-process window registry: windows that receive messages implement MessageHandler
// and get an HWND. Messages are delivered on the thread that registered the handler
// (that thread runs a Qt event loop). A QCoreApplication must exist before posting.
#include "win32/WinTypes.h"

#include <chrono>
#include <functional>
#include <string>

namespace platform {

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Registers `handler` for the calling thread; className and title are what findWindow matches.
HWND registerWindow(MessageHandler* handler, std::u16string className = {}, std::u16string title = {});
// Forgets the handle; messages still queued for it are dropped. Safe from any thread.
// Blocks while the handler is running on another thread, so that afterwards it is never called.
void unregisterWindow(HWND window);
void setWindowTitle(HWND window, std::u16string title);

bool isWindow(HWND window);
// The handler registered for the window, null when there is none. For the window's own thread
// (a hosted view finds the widget that owns it this way).
MessageHandler* windowHandler(HWND window);
// First window registered with that class and title; a null argument matches any. Null if none.
HWND findWindow(const char16_t* className, const char16_t* title);

// Runs the handler on its own thread and waits for the result. From the handler's own thread
// it runs at once. `ok` (optional) is false when the window is gone or the wait timed out.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5), bool* ok = nullptr);

// Queues the message to the handler's thread. False when the window does not exist.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The same for a message that carries something the handler would release (an owned pointer
// in wParam). When postMessage returns false nothing was queued: the caller still owns it and
// `onDropped` is never called. Once queued, exactly one of two things happens: the handler gets
// the message, or `onDropped` runs because the message was dropped: its window was unregistered
// before delivery, the window's thread ended, or the application object went away with the
// message still queued. `onDropped` then runs on the thread that drops the message (the window's
// own thread, or the one destroying the application), never under the registry's lock, so it
// may post or unregister in turn; it must not throw.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::function<void()> onDropped);

} // namespace platform
