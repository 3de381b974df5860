// The media framework is started off the GUI thread, before any page of the process would.
#include "core/MediaFramework.h"

#include <gtest/gtest.h>

TEST(MediaFrameworkStart, StartsTheFrameworkBeforeAnyPageDoes) {
    // Run whole, an earlier test's page or controller may have started it already.
    if (MediaFrameworkStart::started())
        GTEST_SKIP() << "a page of this process started the framework before this test";
    { MediaFrameworkStart start; } // the start is over once it is gone
    EXPECT_TRUE(MediaFrameworkStart::started());
}
