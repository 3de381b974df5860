#include "win32/Windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

class Receiver;

// The answer to a sent message. Shared between the waiting sender and the queued event,
// so an answer that comes after the sender gave up still has somewhere to go.
struct Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool handled = false;
    LRESULT result = 0;

    void finish(bool wasHandled, LRESULT value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (finished)
                return;
            finished = true;
            handled = wasHandled;
            result = value;
        }
        done.notify_all();
    }
};

struct Window {
    MessageHandler* handler = nullptr;
    std::u16string className;
    std::u16string title;
    std::thread::id owner;        // the thread that registered the handler; the only one that runs it
    Receiver* receiver = nullptr; // that thread's event target; null once the thread has ended
    int running = 0;              // handler calls in progress (nested sends count twice)
    bool alive = true;
};

// Everything below is guarded by `mutex`. Handles count up from 1 and are never reused.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle; // signalled when a handler call ends
    std::map<std::uintptr_t, std::shared_ptr<Window>> windows;
    std::uintptr_t lastHandle = 0;

    std::shared_ptr<Window> find(HWND window) {
        auto it = windows.find(reinterpret_cast<std::uintptr_t>(window));
        return it == windows.end() ? nullptr : it->second;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(HWND w, UINT m, WPARAM wp, LPARAM lp, std::shared_ptr<Reply> r,
                 std::function<void()> dropped)
        : QEvent(kMessageEvent), window(w), message(m), wParam(wp), lParam(lp), reply(std::move(r)),
          onDropped(std::move(dropped)) {}
    // Qt deletes an event once it was delivered, and also when it is discarded still queued
    // (its receiver's thread ended, the application went away). A message that did not reach
    // its handler releases a waiting sender and tells the poster.
    ~MessageEvent() override {
        if (reply)
            reply->finish(false, 0);
        if (onDropped)
            onDropped();
    }
    // The handler got the message: nothing is left to report.
    void delivered() { onDropped = nullptr; }

    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<Reply> reply;
    std::function<void()> onDropped;
};

// Runs the handler on its own thread unless the window is gone. Marks the call as running so
// that unregisterWindow on another thread waits for it.
bool dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    Registry& reg = registry();
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        w = reg.find(window);
        if (!w || !w->alive)
            return false;
        ++w->running;
    }
    struct EndCall {
        Registry& reg;
        Window& w;
        ~EndCall() {
            {
                std::lock_guard<std::mutex> lock(reg.mutex);
                --w.running;
            }
            reg.idle.notify_all();
        }
    } endCall{reg, *w};
    result = w->handler->handleMessage(message, wParam, lParam);
    return true;
}

// One per thread that registered a handler, living on that thread: queued messages reach
// the handler through this object's event queue.
class Receiver : public QObject {
public:
    ~Receiver() override {
        std::lock_guard<std::mutex> lock(registry().mutex);
        for (auto& [handle, w] : registry().windows) {
            if (w->receiver == this)
                w->receiver = nullptr;
        }
    }

    bool event(QEvent* e) override {
        if (e->type() != kMessageEvent)
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        LRESULT result = 0;
        const bool handled = dispatch(m->window, m->message, m->wParam, m->lParam, result);
        if (handled)
            m->delivered();
        if (m->reply)
            m->reply->finish(handled, result);
        return true;
    }
};

Receiver* receiverOfThisThread() {
    thread_local std::unique_ptr<Receiver> receiver(new Receiver);
    return receiver.get();
}

// Queues the message to the window's thread. False when the window or its thread is gone;
// the event, with whatever it carries, is then destroyed here without reporting a drop.
bool queue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::shared_ptr<Reply> reply,
           std::function<void()> onDropped) {
    auto event = std::make_unique<MessageEvent>(window, message, wParam, lParam, std::move(reply),
                                                std::move(onDropped));
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex); // keeps the receiver from being destroyed meanwhile
        const auto w = reg.find(window);
        if (w && w->receiver) {
            QCoreApplication::postEvent(w->receiver, event.release());
            return true;
        }
    }
    event->onDropped = nullptr; // not queued: the caller keeps what the message carries
    return false;
}

} // namespace

HWND registerWindow(MessageHandler* handler, std::u16string className, std::u16string title) {
    if (!handler)
        return nullptr;
    auto w = std::make_shared<Window>();
    w->handler = handler;
    w->className = std::move(className);
    w->title = std::move(title);
    w->owner = std::this_thread::get_id();
    w->receiver = receiverOfThisThread();
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const std::uintptr_t handle = ++reg.lastHandle;
    reg.windows.emplace(handle, std::move(w));
    return reinterpret_cast<HWND>(handle);
}

void unregisterWindow(HWND window) {
    Registry& reg = registry();
    std::unique_lock<std::mutex> lock(reg.mutex);
    const auto w = reg.find(window);
    if (!w)
        return;
    w->alive = false;
    reg.windows.erase(reinterpret_cast<std::uintptr_t>(window));
    // On the owner's own thread a running call is this caller's caller: waiting would never end.
    if (w->owner != std::this_thread::get_id())
        reg.idle.wait(lock, [&] { return w->running == 0; });
}

void setWindowTitle(HWND window, std::u16string title) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (const auto w = reg.find(window))
        w->title = std::move(title);
}

bool isWindow(HWND window) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return window && reg.find(window) != nullptr;
}

MessageHandler* windowHandler(HWND window) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const auto w = reg.find(window);
    return w ? w->handler : nullptr;
}

HWND findWindow(const char16_t* className, const char16_t* title) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (const auto& [handle, w] : reg.windows) { // ordered by handle: first registered first
        if ((!className || w->className == className) && (!title || w->title == title))
            return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                    std::chrono::milliseconds timeout, bool* ok) {
    bool sameThread = false;
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        const auto w = reg.find(window);
        sameThread = w && w->owner == std::this_thread::get_id();
    }
    LRESULT result = 0;
    bool handled = false;
    if (sameThread) {
        handled = dispatch(window, message, wParam, lParam, result);
    } else {
        auto reply = std::make_shared<Reply>();
        if (queue(window, message, wParam, lParam, reply, nullptr)) {
            std::unique_lock<std::mutex> lock(reply->mutex);
            if (reply->done.wait_for(lock, timeout, [&] { return reply->finished; })) {
                handled = reply->handled;
                result = reply->result;
            }
        }
    }
    if (ok)
        *ok = handled;
    return handled ? result : 0;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return queue(window, message, wParam, lParam, nullptr, nullptr);
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::function<void()> onDropped) {
    return queue(window, message, wParam, lParam, nullptr, std::move(onDropped));
}

} // namespace platform
