// main() for widget tests: one QApplication, then GoogleTest. On the offscreen platform, or,
// built with SV_TEST_OWN_X_DISPLAY, on an X display of the executable's own (Xvfb) whatever
// platform the environment names, for what only shows on X.
#include "testing/MediaRegistry.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#if defined(SV_TEST_OWN_X_DISPLAY)
#include "testing/XDisplay.h"

#include <cstdio>
#include <cstdlib>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-ins keep objects alive past exit; those are not ours to report.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::useBuildMediaRegistry();
#if defined(SV_TEST_OWN_X_DISPLAY)
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // ctest's discovery: no display for that
    testing_support::XDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "no X display: %s\n", display.error().c_str());
        return 1;
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Nothing of a test reaches the desktop of whoever runs it: no session bus, unless a test
    // starts one of its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sv-tests-have-no-session-bus");
    // What the clients of the tests (and the programs they start) keep in the runtime folder,
    // such as the locks of their places on a display, goes into one of this run's own.
    const testing_support::TempDir runtime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
