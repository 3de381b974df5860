// The driven client's paced runs (its "sendMany"): every step once, in order, and nothing of
// the run after its end, even when Qt fires a due zero-interval timer twice in one pass.
#include "PacedRun.h"
#include "testing/TestSupport.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RunCase {
    const char* name;
    int count;
    int rate;   // a second; 0: one a turn
    int goneAt; // the step whose target has gone, -1 for none
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class PacedRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(PacedRunTest, DoesEachStepOnceAndNothingAfterItsEnd) {
    const RunCase c = GetParam();
    std::vector<int> steps;
    int calls = 0;
    // Started by the run's last step, so that they are due with the run's timer in the next
    // pass: the first stops the second, and Qt then fires the run's timer again in that same
    // pass, before any deferred deletion. A run still ticking there sees its end twice.
    QTimer stopper;
    QTimer stopped;
    stopper.setInterval(0);
    stopped.setInterval(0);
    bool runningAfterEnd = false;
    bool passDone = false;
    PacedRun* current = nullptr;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        stopped.stop();
        stopper.stop();
        runningAfterEnd = current->isRunning();
    });
    QObject::connect(&stopped, &QTimer::timeout, [&] { stopped.stop(); });
    const int last = c.goneAt >= 0 ? c.goneAt : c.count - 1;
    PacedRun run(c.count, c.rate, [&](int n) {
        ++calls;
        if (n == last) {
            stopper.start();
            stopped.start();
            QTimer::singleShot(0, [&] { passDone = true; });
        }
        if (n == c.goneAt)
            return false;
        steps.push_back(n);
        return true;
    });
    current = &run;
    run.start();
    // Long past what a run of a few steps takes: only a run that never ends gets here.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return passDone && !stopper.isActive(); }, testing_support::kHangDeadlineMs));

    const int expected = c.goneAt >= 0 ? c.goneAt : c.count;
    std::vector<int> inOrder(static_cast<std::size_t>(expected));
    for (int n = 0; n < expected; ++n)
        inOrder[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(steps, inOrder);
    EXPECT_EQ(calls, last + 1) << "a step ran after the run's end";
    EXPECT_EQ(run.done(), expected);
    EXPECT_FALSE(runningAfterEnd) << "the run went on after its last step";
    EXPECT_FALSE(run.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Runs, PacedRunTest,
                         ::testing::Values(RunCase{"OneATurn", 5, 0, -1}, RunCase{"AtARate", 20, 1000, -1},
                                           RunCase{"TargetGone", 5, 0, 2}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

} // namespace
