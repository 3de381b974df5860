/*
 * Checks the cookie store: addCookieLine takes one tab-separated line, cookieLines lists what was
 * kept, clearCookies empties the store, and holds looks for a substring in any kept line.
 */
#include "win32/Internet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool holds(const std::string& part) {
    const auto lines = platform::cookieLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(CookieStore, KeepsWellFormedLinesAndRefusesInjectedOnes) {
    platform::clearCookies();
    platform::addCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc");
    EXPECT_TRUE(holds("\tsid\tabc"));
    // A line end would smuggle a second cookie in.
    platform::addCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1\nevil.example\tFALSE\t/\tFALSE\t0\tb\t2");
    // Neither half of the line with an embedded newline may be kept: the whole line is refused
    // rather than split into two cookies.
    EXPECT_FALSE(holds("evil.example"));
    EXPECT_FALSE(holds("\ta\t1"));
    platform::clearCookies();
    EXPECT_TRUE(platform::cookieLines().empty());
}

} // namespace
