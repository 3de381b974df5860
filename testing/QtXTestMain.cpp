// main() for the tests of what a person sees: one QApplication on an X display of the
// executable's own (Xvfb), whatever platform the environment names, then GoogleTest.
#include "testing/XDisplay.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-ins keep objects alive past exit; those are not ours to report.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // ctest's discovery: no display for that
    testing_support::XDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "no X display: Xvfb (package xvfb) did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
