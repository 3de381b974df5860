// Packets posted by a channel's thread to a window: a flood waits for the window's thread
// instead of queueing without bound, and every packet arrives, in order.
#include "Notifier.h"
#include "win32/Windows.h"

#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr UINT kData = 4101;

class SlowWindow : public platform::MessageHandler {
public:
    explicit SlowWindow(const drossel::Notifier& notifier) : m_notifier(notifier) {}
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message != kData)
            return 0;
        mostQueued = std::max(mostQueued, m_notifier.packetsQueued());
        auto* packet = reinterpret_cast<NetData*>(wParam);
        order.push_back(packet->type);
        delete packet;
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // a window's thread at work
        return 0;
    }
    std::vector<int> order;
    int mostQueued = 0;

private:
    const drossel::Notifier& m_notifier;
};

TEST(Notifier, AFloodOfPacketsWaitsForTheWindowInsteadOfQueueingThemAll) {
    drossel::Notifier notifier;
    SlowWindow handler(notifier);
    HWND window = platform::registerWindow(&handler);
    notifier.set(window, {kData, 0, 0, 0});
    constexpr int count = 2000;
    std::atomic<bool> posted{false};
    std::thread channel([&] {
        for (int i = 0; i < count; ++i)
            notifier.postPacket(0, std::make_unique<NetData>(i, 16));
        posted = true;
    });
    QElapsedTimer clock;
    clock.start();
    while ((!posted || handler.order.size() < count) && clock.elapsed() < testing_support::kHangDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    channel.join();
    ASSERT_EQ(handler.order.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(handler.order[static_cast<std::size_t>(i)], i);
    // A poster waits at most 20 ms for room, so a window's thread that the machine kept from
    // running lets one packet past a full queue each 20 ms of the run; without the wait all
    // 2000 would be queued at once.
    const int passedWhileStarved = static_cast<int>(clock.elapsed() / 20);
    EXPECT_LE(handler.mostQueued, 64 + passedWhileStarved) << "queued for the window at once";
    EXPECT_EQ(notifier.packetsQueued(), 0);
    platform::unregisterWindow(window);
}

} // namespace
