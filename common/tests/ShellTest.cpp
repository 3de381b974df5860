/*
 * Tests for the shell and desktop helpers. They cover splitting a command line into arguments the
 * way a shell would, starting a program with those arguments but without a shell, calling a shared
 * library's register and unregister exports, writing an autostart entry only once, and finding
 * windows and sending them messages. The last send test also checks that sending gives up on a
 * window whose thread never runs its event loop.
 */
#include "CommandLine.h"
#include "tessaly/Tessaly.h"
#include "tessaly/Tuning.h"
#include "testing/TestSupport.h"
#include "win32/Text.h"
#include "win32/Windows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(CommandLineTest, SplitsLikeACommandLine) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* text;
        Args args;
    };
    // Quotes group text and may open or close in the middle of a word. A bare "" yields an empty
    // argument, an unclosed quote runs to the end, and shell symbols such as ';', '|' and '$(' are
    // ordinary characters.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"mini 123", {"mini", "123"}},
        {"\"C:\\Program Files\\a b.png\"", {"C:\\Program Files\\a b.png"}},
        {"  one\t two  ", {"one", "two"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"x; rm -rf / | cat $(id)", {"x;", "rm", "-rf", "/", "|", "cat", "$(id)"}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tessaly::splitCommandLine(c.text), c.args) << c.text;
}

TEST(ShellExecTest, StartsProgramWithSeparateArgumentsAndNoShell) {
    TempDir dir;
    const std::string script = dir.file("prog.sh");
    // The script writes its arguments, each in brackets, to a temporary file and then renames it,
    // so "out" shows up only once it is complete.
    writeFile(script,
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/out.tmp\"\n"
              "mv \"$(dirname \"$0\")/out.tmp\" \"$(dirname \"$0\")/out\"\n");
    ::chmod(script.c_str(), 0755);
    // The quoted path holds a space and must arrive as one argument. "second;" and "touch" must
    // arrive as plain arguments rather than as a command to run.
    const std::u16string params =
        platform::fromUtf8("\"" + dir.file("a b.png") + "\" second; touch " + dir.file("pwned"));
    Tessaly::shellExec(platform::fromUtf8(script).c_str(), params.c_str());
    ASSERT_TRUE(testing_support::waitUntil([&] { return std::filesystem::exists(dir.file("out")); }));
    EXPECT_EQ(readFile(dir.file("out")),
              "[" + dir.file("a b.png") + "][second;][touch][" + dir.file("pwned") + "]");
    // If a shell had run the text, "touch" would have created this file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST(RegistrationExportTest, CallsTheExportWhenPresent) {
    // Clearing the variable first means that a value left over from an earlier run cannot satisfy
    // the checks.
    unsetenv("TESSALY_TEST_EXPORT");
    // The test library reports each export call by setting TESSALY_TEST_EXPORT. A missing second
    // argument registers, 1 unregisters and 0 registers.
    EXPECT_EQ(Tessaly::DllRegisterServer(platform::fromUtf8(TEST_EXPORTS_LIB).c_str()), 1);
    EXPECT_STREQ(std::getenv("TESSALY_TEST_EXPORT"), "register");
    EXPECT_EQ(Tessaly::DllRegisterServer(platform::fromUtf8(TEST_EXPORTS_LIB).c_str(), 1), 1);
    EXPECT_STREQ(std::getenv("TESSALY_TEST_EXPORT"), "unregister");
    EXPECT_EQ(Tessaly::DllRegisterServer(platform::fromUtf8(TEST_EXPORTS_LIB).c_str(), 0), 1);
    EXPECT_STREQ(std::getenv("TESSALY_TEST_EXPORT"), "register");

    // A library without the exports and a library that does not exist both give 0 for registering
    // and for unregistering.
    for (const std::string& library : {std::string(TEST_NOEXPORTS_LIB), std::string("/no/such/library.so")}) {
        EXPECT_EQ(Tessaly::DllRegisterServer(platform::fromUtf8(library).c_str()), 0) << library;
        EXPECT_EQ(Tessaly::DllUnregisterServer(platform::fromUtf8(library).c_str()), 0) << library;
    }
}

TEST(AutostartTest, SecondRegistrationLeavesEntryUnchanged) {
    TempDir dir;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    // Points the configuration folder at the temporary directory, so the entry is written there
    // and not into the user's real settings.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);

    EXPECT_EQ(Tessaly::registAutoStart(), 0);
    const std::string entry = dir.file("autostart/quol.desktop");
    const std::string first = readFile(entry);
    EXPECT_NE(first.find("tessaly_tests"), std::string::npos);
    // The hand edit must survive, which shows that the second call does not rewrite an entry that
    // already exists.
    writeFile(entry, first + "# edited\n");
    EXPECT_EQ(Tessaly::registAutoStart(), 0);
    EXPECT_EQ(readFile(entry), first + "# edited\n");

    // Only EXPECT checks come before this point, so the old value is put back even when a check
    // fails.
    if (saved)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Keeps the last message it was given and answers 1 to every message.
class CountingHandler : public platform::MessageHandler {
public:
    LRESULT handleMessage(UINT message, WPARAM, LPARAM) override {
        last = message;
        return 1;
    }
    UINT last = 0;
};

TEST(WindowTest, FindAndSendToARegisteredWindow) {
    EXPECT_EQ(Tessaly::findWindow(u"NoSuchClass", u"No such title"), nullptr);
    EXPECT_FALSE(Tessaly::isWindow(nullptr));

    CountingHandler handler;
    HWND window = platform::registerWindow(&handler, u"TessalyTestClass", u"Viewer");
    EXPECT_EQ(Tessaly::findWindow(u"TessalyTestClass", u"Viewer"), window);
    // A null title matches a window by its class alone.
    EXPECT_EQ(Tessaly::findWindow(u"TessalyTestClass", nullptr), window);
    EXPECT_TRUE(Tessaly::isWindow(window));
    Tessaly::sendMessage(window, WM_USER + 7, 1, 2);
    EXPECT_EQ(handler.last, WM_USER + 7);
    platform::unregisterWindow(window);
    // Once unregistered, the handle no longer counts as a window.
    EXPECT_FALSE(Tessaly::isWindow(window));
}

TEST(WindowTest, SendToAHandlerThatDoesNotAnswerGivesUp) {
    const auto savedTimeout = tessaly::sendMessageTimeout();
    // A short timeout keeps the test fast. The old value is saved so it can be put back after the
    // busy thread has finished.
    tessaly::setSendMessageTimeout(std::chrono::milliseconds(200));
    CountingHandler handler;
    std::promise<HWND> registered;
    std::promise<void> release;
    // The handler's thread never runs its event loop while the message is sent.
    std::thread busy([&] {
        HWND window = platform::registerWindow(&handler, u"Busy", u"Busy");
        registered.set_value(window);
        // Blocks this thread until the test has timed the send, so the window cannot handle
        // anything in the meantime.
        release.get_future().wait();
        platform::unregisterWindow(window);
    });
    HWND window = registered.get_future().get();
    const auto start = std::chrono::steady_clock::now();
    Tessaly::sendMessage(window, WM_USER, 0, 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    busy.join();
    tessaly::setSendMessageTimeout(savedTimeout);
    // The lower bound shows that the send really waited about the 200 ms timeout instead of
    // failing at once.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, testing_support::kHangDeadline); // the handler answers only after it
    // The test expects that the timed-out message never reached the handler.
    EXPECT_EQ(handler.last, 0u);
}

} // namespace
