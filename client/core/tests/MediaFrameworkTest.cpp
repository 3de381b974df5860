// The media framework is started off the GUI thread, before any page of the process would.
#include "core/MediaFramework.h"

#include <gtest/gtest.h>

TEST(MediaFrameworkStart, StartsTheFrameworkBeforeAnyPageDoes) {
    ASSERT_FALSE(MediaFrameworkStart::started()) << "no page was made in this process";
    { MediaFrameworkStart start; } // the start is over once it is gone
    EXPECT_TRUE(MediaFrameworkStart::started());
}
