// The screen's measures, read on an X display of this executable's own (1280 x 800).
#include "tessaly/Tessaly.h"
#include "testing/TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <future>

namespace {

// Names the desktop's work area on the root window, as a window manager with a task bar does.
bool setWorkArea(int x, int y, int width, int height) {
    const QString area = QStringLiteral("%1, %2, %3, %4").arg(x).arg(y).arg(width).arg(height);
    return QProcess::execute(QStringLiteral("xprop"),
                             {QStringLiteral("-root"), QStringLiteral("-format"),
                              QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"), QStringLiteral("-set"),
                              QStringLiteral("_NET_WORKAREA"), area}) == 0;
}

TEST(Screen, MeasuresAreThoseOfThePrimaryScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_EQ(Tessaly::getSystemMetrics(Tessaly::SM_CXSCREEN), 1280);
    EXPECT_EQ(Tessaly::getSystemMetrics(Tessaly::SM_CYSCREEN), 800);
    for (int other : {-1, 2, 16, 78, 1000})
        EXPECT_EQ(Tessaly::getSystemMetrics(other), 0) << other;

    // A task bar takes the bottom 30 rows: the work area ends above it, the screen stays.
    ASSERT_TRUE(setWorkArea(0, 0, 1280, 770));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return Tessaly::getWorkAreaBottom() == 770; }, testing_support::kHangDeadlineMs))
        << Tessaly::getWorkAreaBottom();
    EXPECT_EQ(Tessaly::getSystemMetrics(Tessaly::SM_CYSCREEN), 800);
    // A task bar at the top: the bottom edge is the screen's.
    ASSERT_TRUE(setWorkArea(0, 24, 1280, 776));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return Tessaly::getWorkAreaBottom() == 800; }, testing_support::kHangDeadlineMs))
        << Tessaly::getWorkAreaBottom();
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry().top(), 24);
}

// Qt's screens belong to the GUI thread: anywhere else the answer is 0, not a race.
TEST(Screen, OtherThreadsGetNothing) {
    auto measures = std::async(std::launch::async, [] {
        return std::make_pair(Tessaly::getWorkAreaBottom(), Tessaly::getSystemMetrics(Tessaly::SM_CXSCREEN));
    });
    EXPECT_EQ(measures.get(), std::make_pair(0, 0));
}

} // namespace
