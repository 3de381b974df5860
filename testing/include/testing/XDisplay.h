#pragma once
// An X display of the caller's own: Xvfb on a free number of a range far above those of
// people's sessions, started with -displayfd so that parallel runs never collide, and stopped
// with the object. For the tests and benchmarks of what a person sees:
// stalls and layouts show on X as they do for a user, and often not offscreen.
#include <memory>
#include <string>

namespace testing_support {

class XDisplay {
public:
    explicit XDisplay(const std::string& screen = "1280x800x24");
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"; empty when Xvfb is not installed or told no display.
    const std::string& name() const { return m_name; }
    // Why name() is empty: "Xvfb is not installed" (a reason to skip), or how Xvfb failed.
    const std::string& error() const { return m_error; }

private:
    bool start(int number, const std::string& screen);

    int m_pid = -1;
    std::string m_name;
    std::string m_error;
};

// For a GUI benchmark, before its application object: unless QT_QPA_PLATFORM names a platform
// already, an Xvfb display of its own and the xcb platform on it. Null when the caller chose
// the platform (or Xvfb did not start: the benchmark then says which platform it got).
std::unique_ptr<XDisplay> benchDisplay();
// The line every GUI benchmark prints first: the Qt platform it ran on and, on X, the display.
void printBenchPlatform(const std::string& qtPlatformName);

} // namespace testing_support
