// The tray's notices on a desktop without a tray, through the desktop's notification service
// played on a session bus of the test's own.
#include "core/DesktopNotifier.h"
#include "core/SessionInfo.h"
#include "core/TrayIconManager.h"

#include "testing/NotificationStandIn.h"
#include "testing/SessionBus.h"
#include "testing/TestSupport.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testing_support::NotificationStandIn;

struct Opened {
    int id;
    TrayNoticeKind kind;
};

class DesktopNotices : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        tray()->clearNotices();
        SessionInfo::instance()->setSoftName("Sorvan");
        service = std::make_unique<NotificationStandIn>(bus.address());
        ASSERT_TRUE(service->isServing());
        connectClient();
    }
    void TearDown() override {
        notifier.reset();
        tray()->clearNotices();
        QDBusConnection::disconnectFromBus(clientBus);
    }
    static TrayIconManager* tray() { return TrayIconManager::instance(); }

    // The client's side: its own connection, a notifier on it shown each new notice, as the
    // controller does where no tray is.
    void connectClient() {
        ASSERT_TRUE(QDBusConnection::connectToBus(bus.address(), clientBus).isConnected());
        notifier = std::make_unique<DesktopNotifier>(nullptr, clientBus);
        QObject::connect(tray(), &TrayIconManager::sig_notice_added, notifier.get(),
                         [this](const TrayNotice& n) { notifier->show(n); });
        QObject::connect(notifier.get(), &DesktopNotifier::sig_open, notifier.get(),
                         [this](int id, TrayNoticeKind kind) {
                             opened.push_back({id, kind});
                         });
    }
    bool shownByService(int count) {
        return QTest::qWaitFor([&] { return service->shown().size() >= count; },
                               testing_support::kHangDeadlineMs);
    }
    bool shownByClient(int count) {
        return QTest::qWaitFor([&] { return notifier->shownCount() == count; },
                               testing_support::kHangDeadlineMs);
    }
    bool open(uint notification) const { return service->shown().at(int(notification) - 1).open; }

    testing_support::SessionBus bus;
    const QString clientBus = QStringLiteral("client-side");
    std::unique_ptr<NotificationStandIn> service;
    std::unique_ptr<DesktopNotifier> notifier;
    std::vector<Opened> opened;
};

TEST_F(DesktopNotices, EachNoticeShowsWhoItComesFromAndItsClickOpensIt) {
    tray()->addNotice(2, "李四", "Skins/DefBuddyHeadPic.png", eTrayNoticeBuddyMess);
    tray()->addNotice(3, "王五", "Skins/icon/system.png", eTrayNoticeFriendRequest);
    ASSERT_TRUE(shownByService(2));
    ASSERT_TRUE(shownByClient(2));
    const auto& shown = service->shown();
    EXPECT_EQ(shown[0].summary, QStringLiteral("李四 发来消息"));
    EXPECT_EQ(shown[1].summary, QStringLiteral("王五 请求加你为好友"));
    EXPECT_EQ(shown[0].appName, "Sorvan");
    EXPECT_EQ(shown[0].hints.value("category").toString(), "im.received");
    EXPECT_FALSE(shown[1].hints.contains("category"));
    for (const auto& s : shown) {
        EXPECT_EQ(s.pid, QCoreApplication::applicationPid());
        EXPECT_TRUE(s.actions.contains("default")) << "a click does something";
        EXPECT_TRUE(s.body.isEmpty());
    }

    service->click(shown[1].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, testing_support::kHangDeadlineMs));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, 3);
    EXPECT_EQ(opened[0].kind, eTrayNoticeFriendRequest);
    EXPECT_TRUE(shownByClient(1));
}

// A notice answered anywhere else (the panel's list, opening the chat, the log-out) takes its
// notification off the desktop.
TEST_F(DesktopNotices, ANoticeAnsweredElsewhereTakesItsNotificationAlong) {
    tray()->addNotice(2, "李四", "", eTrayNoticeBuddyMess);
    tray()->addNotice(1, "李四", "", eTrayNoticeGroupMess);
    tray()->addNotice(3, "王五", "", eTrayNoticeFriendRequest);
    ASSERT_TRUE(shownByClient(3));
    TrayNotice taken;
    ASSERT_TRUE(tray()->takeNotice(1, eTrayNoticeGroupMess, taken)); // chosen in the panel
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open(2); }, testing_support::kHangDeadlineMs));
    tray()->removeNotices(2, eTrayNoticeBuddyMess); // the chat opened from the panel
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open(1); }, testing_support::kHangDeadlineMs));
    EXPECT_TRUE(open(3));
    tray()->clearNotices(); // the log-out
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open(3); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(notifier->shownCount(), 0);

    // A click on a notification whose notice has gone meanwhile opens nothing.
    tray()->addNotice(4, "Alice", "", eTrayNoticeBuddyMess);
    ASSERT_TRUE(shownByClient(1));
    const uint last = service->shown().last().id;
    tray()->takeNotice(taken);
    service->click(last);
    tray()->addNotice(5, "赵六", "", eTrayNoticeBuddyMess);
    ASSERT_TRUE(shownByClient(1)); // the service answered after its click: that has come back
    EXPECT_TRUE(opened.empty());
}

// Only the notification service itself opens a notice: the same signal from any other program
// on the bus is not heard.
TEST_F(DesktopNotices, OnlyTheServiceOpensANotice) {
    tray()->addNotice(2, "李四", "", eTrayNoticeBuddyMess);
    tray()->addNotice(3, "王五", "", eTrayNoticeFriendRequest);
    ASSERT_TRUE(shownByClient(2));
    NotificationStandIn::forgeClick(bus.address(), service->shown()[0].id);
    service->click(service->shown()[1].id); // after the forged one, on the bus's one road
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, testing_support::kHangDeadlineMs));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, 3);
}

// A service that never answers, or none at all: the notice waits for the panel, and nothing
// of the client waits for the service.
TEST_F(DesktopNotices, AStuckOrMissingServiceHoldsNothingUp) {
    service->stopAnswering();
    tray()->addNotice(2, "李四", "", eTrayNoticeBuddyMess);
    ASSERT_TRUE(shownByService(1));
    EXPECT_EQ(tray()->noticeCount(), 1);
    EXPECT_EQ(notifier->shownCount(), 0);
    // The service answers on this thread: a client that had waited for the answer would have
    // given up (the bus's own 25 s) before the service even saw the call, and the late answer
    // would reach nobody.
    service->answerHeld();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return notifier->shownCount() == 1; }, testing_support::kHangDeadlineMs));

    service.reset(); // no service on the bus
    tray()->addNotice(3, "王五", "", eTrayNoticeFriendRequest);
    EXPECT_EQ(tray()->noticeCount(), 2);

    // No bus at all.
    DesktopNotifier offBus(nullptr, QStringLiteral("no-such-connection"));
    TrayNotice alone{9, "x", "", eTrayNoticeBuddyMess};
    offBus.show(alone);
    EXPECT_EQ(offBus.shownCount(), 0);
}

} // namespace
