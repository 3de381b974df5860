// A test process, in a home of its own, starts the media framework from the registry that the
// build made: no plug-in is scanned again.
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"

#include <dlfcn.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(MediaRegistry, AFreshHomeStartsTheMediaFrameworkWithoutAScan) {
    void* library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW);
    if (!library)
        GTEST_SKIP() << "no GStreamer here";
    using IsInitialized = int (*)();
    using InitCheck = int (*)(int*, char***, void**);
    const auto initialized = reinterpret_cast<IsInitialized>(::dlsym(library, "gst_is_initialized"));
    const auto init = reinterpret_cast<InitCheck>(::dlsym(library, "gst_init_check"));
    ASSERT_TRUE(initialized && init);
    if (initialized())
        GTEST_SKIP() << "an earlier test of this process started the framework";

    testing_support::TempDir dir;
    // A scanner that only notes that it ran: the framework then reads the plug-ins itself.
    const std::string scanner = dir.file("scanner");
    testing_support::writeFile(scanner, "#!/bin/sh\n: > '" + dir.file("scanned") + "'\nexit 1\n");
    fs::permissions(scanner, fs::perms::owner_all);
    const TempHome home;
    const QtScopedEnv cache("XDG_CACHE_HOME", home.path() + "/.cache");
    const QtScopedEnv scannerProgram("GST_PLUGIN_SCANNER_1_0", scanner);
    ASSERT_TRUE(init(nullptr, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(dir.file("scanned"))) << "the plug-ins were scanned again";
}

} // namespace
