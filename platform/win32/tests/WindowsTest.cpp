/*
 * Tests the message windows that deliver messages to a MessageHandler on the thread that
 * registered it, through that thread's Qt event loop. Posts arrive in order on that thread. A send
 * from another thread waits up to its timeout for the handler's result and reports the outcome
 * through its ok flag. unregisterWindow waits for a running handler, and queued messages are not
 * handled; those posted with a drop callback have it run once, on the owner thread. Handles are
 * never reused.
 */
#include "win32/Windows.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

// Records what arrives and on which thread; message 99 blocks until released.
class Recorder : public MessageHandler {
public:
    // A message with this number keeps handleMessage waiting until released is set, so a test can
    // hold the owner thread busy.
    static constexpr UINT kBlock = 99;

    // wParam and the thread are recorded under the lock before any blocking, so a held message
    // already shows in messages(). The result wParam + lParam lets a send's return be checked: 40
    // + 2 gives 42.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(wParam);
            m_threads.push_back(std::this_thread::get_id());
        }
        if (message == kBlock) {
            blocked = true;
            waitUntil([&] { return released.load(); });
            finished = true;
        }
        return static_cast<LRESULT>(wParam) + lParam;
    }

    // Returns copies, so callers get a snapshot while the handler thread keeps appending.
    std::vector<WPARAM> messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

    // blocked is set as the handler starts waiting and finished only after released lets it go;
    // together they show the order of events across threads.
    std::atomic<bool> blocked{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};

private:
    std::mutex m_mutex;
    std::vector<WPARAM> m_messages;
    std::vector<std::thread::id> m_threads;
};

// A thread running a Qt event loop on which handlers are registered.
class HandlerThread {
public:
    // The thread is started before the context moves to it, so calls queued to the context run in
    // that thread's event loop.
    HandlerThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~HandlerThread() {
        // The context is moved back from inside its own thread, because Qt moves an object only
        // from the thread it lives in. After that the loop is quit and joined.
        run([this] { m_context.moveToThread(QCoreApplication::instance()->thread()); });
        m_thread.quit();
        m_thread.wait();
    }

    template <typename F> void run(F f) {
        // Runs f on the worker and blocks the caller until it returns; calling this from the
        // worker thread itself would deadlock.
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }
    // Registration runs on the worker so that thread owns the window, and its id is kept for the
    // tests to compare against.
    HWND registerOn(MessageHandler* handler, std::u16string cls = {}, std::u16string title = {}) {
        HWND window = nullptr;
        run([&] {
            window = registerWindow(handler, cls, title);
            id = std::this_thread::get_id();
        });
        return window;
    }

    std::thread::id id;

private:
    QThread m_thread;
    QObject m_context;
};

TEST(Windows, PostedMessagesArriveInOrderOnTheHandlersThread) {
    HandlerThread worker;
    Recorder recorder;
    HWND window = worker.registerOn(&recorder);
    ASSERT_TRUE(isWindow(window));
    for (WPARAM i = 0; i < 200; ++i)
        ASSERT_TRUE(postMessage(window, WM_USER, i, 0));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages().size() == 200; }));
    std::vector<WPARAM> expected(200);
    for (WPARAM i = 0; i < 200; ++i)
        expected[i] = i;
    EXPECT_EQ(recorder.messages(), expected);
    for (const auto& id : recorder.threads())
        EXPECT_EQ(id, worker.id);
    unregisterWindow(window);
    // Once unregistered, the handle refuses posts.
    EXPECT_FALSE(postMessage(window, WM_USER, 0, 0));
}

TEST(Windows, SendFromAnotherThreadReturnsTheResult) {
    HandlerThread worker;
    Recorder recorder;
    HWND window = worker.registerOn(&recorder);
    bool ok = false;
    // The handler on the worker returns 40 + 2, and the result comes back across threads.
    EXPECT_EQ(sendMessage(window, WM_USER, 40, 2, 5s, &ok), 42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(recorder.threads().at(0), worker.id);

    // From the handler's own thread the call is direct (the loop is busy in run()).
    LRESULT direct = 0;
    worker.run([&] { direct = sendMessage(window, WM_USER, 5, 5, 5s, &ok); });
    EXPECT_EQ(direct, 10);
    EXPECT_TRUE(ok);

    unregisterWindow(window);
    // A send to an unregistered window returns 0 and clears ok.
    EXPECT_EQ(sendMessage(window, WM_USER, 1, 1, 5s, &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(Windows, SendToABlockedHandlerTimesOut) {
    HandlerThread worker;
    auto recorder = std::make_unique<Recorder>();
    HWND window = worker.registerOn(recorder.get());
    ASSERT_TRUE(postMessage(window, Recorder::kBlock, 1, 0));
    ASSERT_TRUE(waitUntil([&] { return recorder->blocked.load(); }));

    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    // The owner thread is held in the blocking message, so the send gives up after 100 ms with 0
    // and ok false.
    EXPECT_EQ(sendMessage(window, WM_USER, 7, 0, 100ms, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing_support::kHangDeadline); // blocked till then

    // The late answer goes to shared state, not to the sender's gone stack frame.
    recorder->released = true;
    // Two messages were recorded: the blocking one and the timed-out send, which is still handled
    // once the owner is free.
    ASSERT_TRUE(waitUntil([&] { return recorder->messages().size() == 2; }));
    EXPECT_EQ(sendMessage(window, WM_USER, 3, 0, 5s, &ok), 3);
    EXPECT_TRUE(ok);
    unregisterWindow(window);
}

TEST(Windows, UnregisterWaitsForTheRunningHandlerAndDropsQueuedMessages) {
    HandlerThread worker;
    Recorder recorder;
    HWND window = worker.registerOn(&recorder);
    ASSERT_TRUE(postMessage(window, Recorder::kBlock, 0, 0));
    for (WPARAM i = 1; i <= 5; ++i)
        ASSERT_TRUE(postMessage(window, WM_USER, i, 0));
    ASSERT_TRUE(waitUntil([&] { return recorder.blocked.load(); }));

    std::atomic<bool> returned{false};
    bool handlerFinishedFirst = false;
    // The unregister runs on a second thread because it must block until the held handler returns.
    std::thread unregistering([&] {
        unregisterWindow(window);
        handlerFinishedFirst = recorder.finished;
        returned = true;
    });
    // The sleep gives unregisterWindow time to return early if it did not wait. The window already
    // counts as gone while it waits.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned);
    EXPECT_FALSE(isWindow(window));
    recorder.released = true;
    unregistering.join();
    EXPECT_TRUE(handlerFinishedFirst);

    worker.run([] {}); // everything queued before this has been processed
    // Only message 0 was handled; the five posted after it were dropped.
    EXPECT_EQ(recorder.messages(), std::vector<WPARAM>{0});
}

// What a poster of owned packets sees: each message is either handled or reported dropped,
// once, and a message that could not be queued is neither.
struct DropLog {
    std::mutex mutex;
    std::vector<WPARAM> dropped;
    std::vector<std::thread::id> threads;

    std::function<void()> onDropped(WPARAM id) {
        // Each callback records its id and the thread it ran on. It captures this, so the log must
        // outlive every queued message.
        return [this, id] {
            std::lock_guard<std::mutex> lock(mutex);
            dropped.push_back(id);
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<WPARAM> ids() {
        std::lock_guard<std::mutex> lock(mutex);
        return dropped;
    }
};

TEST(Windows, MessagesQueuedForAnUnregisteredWindowAreReportedDropped) {
    HandlerThread worker;
    Recorder recorder;
    DropLog log;
    HWND window = worker.registerOn(&recorder);
    ASSERT_TRUE(postMessage(window, Recorder::kBlock, 0, 0, log.onDropped(0)));
    for (WPARAM i = 1; i <= 3; ++i)
        ASSERT_TRUE(postMessage(window, WM_USER, i, 0, log.onDropped(i)));
    ASSERT_TRUE(waitUntil([&] { return recorder.blocked.load(); }));

    std::thread unregistering([&] { unregisterWindow(window); });
    // Waiting for the window to be gone ensures the unregister has begun before the handler is
    // released.
    ASSERT_TRUE(waitUntil([&] { return !isWindow(window); }));
    recorder.released = true;
    unregistering.join();
    worker.run([] {}); // the queue has been worked through

    EXPECT_EQ(recorder.messages(), std::vector<WPARAM>{0});
    // Message 0 was handled, so it is not reported. Messages 1 to 3 were still queued and are each
    // reported once, on the worker thread.
    EXPECT_EQ(log.ids(), (std::vector<WPARAM>{1, 2, 3}));
    for (const auto& id : log.threads)
        EXPECT_EQ(id, worker.id);

    // Nothing queued: the caller keeps what the message carries and hears nothing more.
    EXPECT_FALSE(postMessage(window, WM_USER, 9, 0, log.onDropped(9)));
    EXPECT_EQ(log.ids().size(), 3u);
}

TEST(Windows, MessagesQueuedWhenTheWindowsThreadEndsAreReportedDropped) {
    Recorder recorder;
    DropLog log;
    std::promise<HWND> registered;
    std::promise<void> posted;
    std::thread::id ownerId;
    // A thread that registers a window and ends without running an event loop.
    std::thread owner([&] {
        // This thread runs no event loop, so its posts stay queued until it ends, and they are
        // then reported dropped on it.
        ownerId = std::this_thread::get_id();
        registered.set_value(registerWindow(&recorder));
        posted.get_future().wait();
    });
    HWND window = registered.get_future().get();
    for (WPARAM i = 1; i <= 3; ++i)
        ASSERT_TRUE(postMessage(window, WM_USER, i, 0, log.onDropped(i)));
    posted.set_value();
    // Joining ensures the thread has ended, and its drop callbacks have run, before the checks.
    owner.join();

    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(log.ids(), (std::vector<WPARAM>{1, 2, 3}));
    for (const auto& id : log.threads)
        EXPECT_EQ(id, ownerId);
    EXPECT_FALSE(postMessage(window, WM_USER, 4, 0, log.onDropped(4))); // its thread is gone
    EXPECT_EQ(log.ids().size(), 3u);
    unregisterWindow(window);
}

TEST(Windows, DeliveredMessagesAreNotReportedDropped) {
    HandlerThread worker;
    Recorder recorder;
    DropLog log;
    HWND window = worker.registerOn(&recorder);
    for (WPARAM i = 1; i <= 50; ++i)
        ASSERT_TRUE(postMessage(window, WM_USER, i, 0, log.onDropped(i)));
    ASSERT_TRUE(waitUntil([&] { return recorder.messages().size() == 50; }));
    unregisterWindow(window);
    worker.run([] {});
    // All 50 messages reached the handler, so no drop callback runs, even after unregistering.
    EXPECT_TRUE(log.ids().empty());
}

TEST(Windows, UnregisterFromInsideTheHandlerDoesNotDeadlock) {
    struct SelfRemoving : MessageHandler {
        HWND self = nullptr;
        LRESULT handleMessage(UINT, WPARAM, LPARAM) override {
            // Unregistering from inside the handler must not wait for this very call to end, or
            // the send would never return.
            unregisterWindow(self);
            return 1;
        }
    } handler;
    HandlerThread worker;
    handler.self = worker.registerOn(&handler);
    bool ok = false;
    EXPECT_EQ(sendMessage(handler.self, WM_USER, 0, 0, 5s, &ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(isWindow(handler.self));
}

TEST(Windows, FindWindowAndTitles) {
    Recorder a, b;
    // These windows belong to the test's main thread.
    HWND first = registerWindow(&a, u"ImgViewer", u"图片查看");
    HWND second = registerWindow(&b, u"ImgViewer", u"other");
    ASSERT_TRUE(first && second);
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(second), reinterpret_cast<std::uintptr_t>(first));

    // When several windows match, the earlier-registered one is found. A null argument matches any
    // class or any title.
    EXPECT_EQ(findWindow(u"ImgViewer", nullptr), first);
    EXPECT_EQ(findWindow(nullptr, u"other"), second);
    EXPECT_EQ(findWindow(u"ImgViewer", u"other"), second);
    EXPECT_EQ(findWindow(u"ImgViewer", u"none"), nullptr);
    EXPECT_EQ(findWindow(u"Nope", nullptr), nullptr);
    // With both null, any window matches.
    EXPECT_NE(findWindow(nullptr, nullptr), nullptr);

    setWindowTitle(second, u"renamed");
    EXPECT_EQ(findWindow(nullptr, u"other"), nullptr);
    EXPECT_EQ(findWindow(u"ImgViewer", u"renamed"), second);

    unregisterWindow(first);
    EXPECT_FALSE(isWindow(first));
    EXPECT_EQ(findWindow(u"ImgViewer", nullptr), second);
    HWND third = registerWindow(&a);
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(third),
              reinterpret_cast<std::uintptr_t>(second)); // never reused
    unregisterWindow(second);
    unregisterWindow(third);
    EXPECT_FALSE(isWindow(nullptr));
    // A null handler is refused with a null handle.
    EXPECT_EQ(registerWindow(nullptr), nullptr);

    // Posts to a handler on this thread arrive once this thread's loop runs.
    HWND local = registerWindow(&a);
    ASSERT_TRUE(postMessage(local, WM_USER, 77, 0));
    EXPECT_TRUE(a.messages().empty());
    // Posts to a handler on this thread are handled only when this thread's loop processes events,
    // not inside postMessage.
    QCoreApplication::processEvents();
    EXPECT_EQ(a.messages(), std::vector<WPARAM>{77});
    unregisterWindow(local);
}

} // namespace
