// The tests' window manager on a display of the executable's own: a window shown the moment the
// window manager is there, as a test's first window is, is framed and shown, however often a
// window manager starts on the display.
#include "testing/RealInput.h"
#include "testing/TestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(WindowManager, AWindowShownTheMomentItIsThereIsShown) {
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        testing_support::WindowManager manager;
        ASSERT_EQ(manager.error(), "");
        QWidget window;
        window.resize(120, 80);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, testing_support::kHangDeadlineMs))
            << manager.report();
    }
}

} // namespace
