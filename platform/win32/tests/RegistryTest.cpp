/*
 * Checks the registry store: values with the same name under different key paths stay apart, a
 * missing value gives the default passed in, and the store lives at Sorvan/registry.ini under
 * XDG_CONFIG_HOME.
 */
#include "win32/Registry.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Registry, ValuesKeepTheirKeyPathAndSurviveInTheUsersFile) {
    testing_support::TempDir config;
    testing_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());

    const char* flash = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPlugin";
    EXPECT_EQ(platform::registryGet(flash, "Version", "none"), "none");
    ASSERT_TRUE(platform::registrySet(flash, "Version", "32.0"));
    ASSERT_TRUE(platform::registrySet("HKEY_CURRENT_USER\\Software\\Other", "Version", "1"));
    // Value names match regardless of case: "version" finds the value set as "Version".
    EXPECT_EQ(platform::registryGet(flash, "version"), "32.0");
    EXPECT_EQ(platform::registryGet("HKEY_CURRENT_USER\\Software\\Other", "Version"), "1");
    EXPECT_EQ(platform::registryPath(), config.file("Sorvan/registry.ini"));
}

} // namespace
