#include "vantor/QQHideHelper.h"

#include "testing/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

constexpr int S = 1000; // the injected screen width

struct Docked {
    QWidget window;
    QQHideHelper helper;
    explicit Docked(QRect geometry) {
        window.setGeometry(geometry);
        helper.setScreenWidth(S);
        helper.init(&window);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&window, &e);
    }
    void pointerMove() {
        QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &e);
    }
    bool waitFor(int state) {
        return QTest::qWaitFor([&] { return helper.getState() == state; }, testing_support::kHangDeadlineMs);
    }
};

} // namespace

TEST(HideHelper, HideStepsTowardsTheEdgeItTouches) {
    struct Case {
        QRect start;
        std::vector<QPoint> steps; // top left after each hide step
    };
    const Case cases[] = {
        // right edge at S - 1: 40 pixels a step, stops with its left at S - 3
        {QRect(880, 300, 120, 200), {{920, 300}, {960, 300}, {997, 300}, {997, 300}}},
        // top edge, away from the right: 60 pixels a step, stops with its bottom row at 2
        {QRect(100, 1, 300, 130), {{100, -59}, {100, -119}, {100, -127}, {100, -127}}},
        // both edges: the right edge wins
        {QRect(900, 0, 100, 100), {{940, 0}, {980, 0}, {997, 0}}},
    };
    for (const Case& c : cases) {
        Docked d(c.start);
        d.leave();
        EXPECT_EQ(d.helper.getState(), QQHideHelper::Hiding);
        for (QPoint expected : c.steps) {
            d.helper.hideing();
            EXPECT_EQ(d.window.pos(), expected);
        }
        d.helper.hideing();
        EXPECT_EQ(d.helper.getState(), QQHideHelper::Hidden);
        EXPECT_EQ(d.window.size(), c.start.size());
    }
}

TEST(HideHelper, AwayFromTheEdgesNothingHides) {
    Docked d(QRect(300, 200, 200, 200));
    d.leave();
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Normal);
    QTest::qWait(50);
    EXPECT_EQ(d.window.pos(), QPoint(300, 200));
}

TEST(HideHelper, SlidesOutAndBackOnTheTimer) {
    Docked d(QRect(S - 150, 200, 150, 300));
    d.leave();
    ASSERT_TRUE(d.waitFor(QQHideHelper::Hidden));
    EXPECT_EQ(d.window.x(), S - 3);

    d.leave(); // hidden: a leave changes nothing
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Hidden);

    d.pointerMove();
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Showing);
    d.leave(); // showing: a leave changes nothing either
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Showing);
    ASSERT_TRUE(d.waitFor(QQHideHelper::Shown));
    EXPECT_EQ(d.window.geometry(), QRect(S - 150, 200, 150, 300));

    d.pointerMove(); // shown: nothing
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Shown);
    d.leave();
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Hiding);
}

TEST(HideHelper, TopSideComesBackFlushWithTheTop) {
    Docked d(QRect(200, 0, 300, 250));
    d.leave();
    ASSERT_TRUE(d.waitFor(QQHideHelper::Hidden));
    EXPECT_EQ(d.window.geometry().bottom(), 2);
    d.pointerMove();
    ASSERT_TRUE(d.waitFor(QQHideHelper::Shown));
    EXPECT_EQ(d.window.pos(), QPoint(200, 0));
}

TEST(HideHelper, ShowOnAWindowNeverHiddenEndsOnTheFirstTick) {
    Docked d(QRect(300, 200, 200, 200));
    d.helper.show();
    EXPECT_TRUE(d.window.isVisible());
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Showing);
    d.helper.showing();
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Shown);
    EXPECT_EQ(d.window.geometry().topLeft(), QPoint(300, 200));
}

TEST(HideHelper, ForeignTimersAreIgnored) {
    Docked d(QRect(S - 100, 200, 100, 100));
    // Counts the foreign timer's ticks as they reach the helper, so the check below follows them.
    struct TickCounter : QObject {
        int id = 0;
        int ticks = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Timer && static_cast<QTimerEvent*>(event)->timerId() == id)
                ++ticks;
            return false;
        }
    } counter;
    d.helper.installEventFilter(&counter);
    counter.id = d.helper.startTimer(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.ticks >= 3; }, testing_support::kHangDeadlineMs));
    d.helper.killTimer(counter.id);
    d.helper.removeEventFilter(&counter);
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Normal);
    EXPECT_EQ(d.window.pos(), QPoint(S - 100, 200));
}

TEST(HideHelper, ForwardedPointerMoveBringsAHiddenWindowBack) {
    Docked d(QRect(S - 150, 200, 150, 300));
    d.leave();
    ASSERT_TRUE(d.waitFor(QQHideHelper::Hidden));
    // A window hands the helper a move over one of its children as its own event.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(d.helper.eventFilter(&d.window, &move));
    EXPECT_EQ(d.helper.getState(), QQHideHelper::Showing);
}

TEST(HideHelper, TargetDeletedDuringASlideStopsIt) {
    QQHideHelper helper;
    helper.setScreenWidth(S);
    auto window = new QWidget;
    window->setGeometry(S - 150, 200, 150, 300);
    helper.init(window);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window, &leave);
    ASSERT_EQ(helper.getState(), QQHideHelper::Hiding);
    delete window;
    QTest::qWait(40); // ticks of the hide slide arrive with no target
    helper.hideing();
    helper.showing();
    helper.show();
    EXPECT_EQ(helper.getState(), QQHideHelper::Hiding);
}
