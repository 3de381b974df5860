#include "win32/Process.h"

#include "testing/BrowserAddresses.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/prctl.h>
#include <unistd.h>

using namespace platform;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;

namespace {

bool processGone(int pid) {
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}

using testing_support::ScopedEnv;

TEST(Process, StartProgramPassesArgumentsLiterallyAndReapsTheChild) {
    TempDir dir;
    const std::vector<std::string> args = {"-c", "printf '%s|%s' \"$1\" \"$2\" > out.txt", "sh", "two words",
                                           "it's \"quoted\" $HOME; `id` *"};
    const int pid = startProgram("sh", args, dir.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(dir.file("out.txt")).size() > 10; }));
    EXPECT_TRUE(waitUntil(
        [&] { return readFile(dir.file("out.txt")) == "two words|it's \"quoted\" $HOME; `id` *"; }));
    // Reaped in the background: no zombie remains.
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST(Process, StartProgramWithInputFeedsStandardInput) {
    TempDir dir;
    const std::string secret = "http://forum.test/?password=s3cret&answer=x";
    const int pid =
        startProgramWithInput("sh", {"-c", "cat > in.tmp && mv in.tmp in.txt"}, secret + "\n", dir.path());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(dir.file("in.txt")) == secret + "\n"; }));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
    // A child that reads nothing and ends at once: the broken pipe does not end this process.
    const int quick = startProgramWithInput("/bin/true", {}, std::string(60000, 'x'));
    EXPECT_GT(quick, 0);
    EXPECT_EQ(startProgramWithInput("no-such-program-sv", {}, "x"), -1);
    EXPECT_EQ(startProgramWithInput("/bin/true", {}, std::string(70000, 'x')), -1);
}

// The program keeps OpenGL out of its own process only: what it starts (a program, the
// browser's opener) gets the user's environment, with or without the user's own choice, and
// whether or not the program took its choice back out once its application object existed
// (the updater and the mini page never do).
TEST(Process, OpenGlChoiceStaysWithTheProgramThatMadeIt) {
    const char* name = "QT_XCB_GL_INTEGRATION";
    const std::string record =
        "printf '%s' \"${QT_XCB_GL_INTEGRATION-unset}\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"";
    TempDir bin;
    writeFile(bin.file("xdg-open"), "#!/bin/sh\nout=" + bin.file("opened") + "\n" +
                                        "printf '%s' \"${QT_XCB_GL_INTEGRATION-unset}\" > \"$out.tmp\"\n"
                                        "mv \"$out.tmp\" \"$out\"\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", (bin.path() + ":" + std::getenv("PATH")).c_str());
    for (const char* users : {static_cast<const char*>(nullptr), "xcb_glx", "none"}) {
        for (const bool restored : {false, true}) {
            SCOPED_TRACE(std::string(users ? users : "(unset)") + (restored ? ", restored" : ""));
            TempDir dir;
            ScopedEnv user(name, users);
            leaveOpenGlUnloaded();
            ASSERT_NE(std::getenv(name), nullptr);
            EXPECT_EQ(std::string(std::getenv(name)), users ? users : "none") << "what the application reads";
            if (restored)
                restoreOpenGlEnvironment();
            const std::string expected = users ? users : "unset";
            ASSERT_GT(startProgram("sh", {"-c", record, dir.file("started")}), 0);
            ASSERT_TRUE(waitUntil([&] { return !readFile(dir.file("started")).empty(); }));
            EXPECT_EQ(readFile(dir.file("started")), expected) << "what a started program inherits";
            std::filesystem::remove(bin.file("opened"));
            ASSERT_TRUE(openUrl("http://forum.test/"));
            ASSERT_TRUE(waitUntil([&] { return !readFile(bin.file("opened")).empty(); }));
            EXPECT_EQ(readFile(bin.file("opened")), expected) << "what the browser's opener inherits";
            restoreOpenGlEnvironment();
        }
    }
}

TEST(Process, StartProgramFailures) {
    TempDir dir;
    EXPECT_EQ(startProgram(""), -1);
    EXPECT_EQ(startProgram("no-such-program-sv"), -1);
    EXPECT_EQ(startProgram(dir.file("missing")), -1);
    EXPECT_EQ(startProgram("/bin/true", {}, dir.file("no-such-folder")), -1);
}

// A stand-in xdg-open on PATH that records its arguments, one per line.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(m_bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + out() +
                                              ".tmp\"\n"
                                              "mv \"" +
                                              out() + ".tmp\" \"" + out() + "\"\n");
        std::filesystem::permissions(m_bin.file("xdg-open"), std::filesystem::perms::owner_all);
        m_path.emplace("PATH", m_bin.path() + ":" + std::getenv("PATH"));
    }
    void TearDown() override { m_path.reset(); }
    std::string out() const { return m_bin.file("args.txt"); }
    std::string received() {
        waitUntil([&] { return !readFile(out()).empty(); });
        return readFile(out());
    }

    TempDir m_bin;
    std::optional<ScopedEnv> m_path;
};

TEST_F(FakeOpener, OpenUrlPassesTheAddressAsOneArgument) {
    ASSERT_TRUE(openUrl("HtTpS://bbs.example.com/a b/\xE4\xB8\xAD?x=1&y=$(id)"));
    EXPECT_EQ(received(), "1\nhttps://bbs.example.com/a%20b/%E4%B8%AD?x=1&y=$(id)\n");
}

TEST_F(FakeOpener, OpenUrlRefusesOtherSchemes) {
    for (const char* url : {"http://", "httpx://example.com", "http://example.com/\nx", "http://a\tb/"})
        EXPECT_FALSE(openUrl(url)) << url;
    for (const BrowserAddressCase& c : browserAddressCases()) {
        if (!c.given) {
            EXPECT_FALSE(openUrl(c.address)) << c.address;
        }
    }
    usleep(100 * 1000);
    EXPECT_EQ(readFile(out()), "");
}

// The one check of every door to the browser, and what the opener is given.
TEST_F(FakeOpener, TheBrowserGetsTheCheckedFormOfAnAddress) {
    for (const BrowserAddressCase& c : browserAddressCases()) {
        SCOPED_TRACE(c.address);
        const std::string given = browserAddress(c.address);
        EXPECT_EQ(given, c.given ? c.given : "");
        EXPECT_EQ(browserAddress(given), given) << "the given form is taken as it stands";
        if (!c.given)
            continue;
        std::filesystem::remove(out());
        ASSERT_TRUE(openUrl(c.address));
        EXPECT_EQ(received(), "1\n" + given + "\n");
    }
}

TEST_F(FakeOpener, OpenDocumentPassesAnAbsolutePath) {
    TempDir dir;
    writeFile(dir.file("-report.txt"), "x");
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const bool opened = openDocument("-report.txt");
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(opened);
    EXPECT_EQ(received(), "1\n" + dir.file("-report.txt") + "\n");
    EXPECT_FALSE(openDocument(dir.file("missing.txt")));
    EXPECT_FALSE(openDocument(""));
}

TEST(Process, ListProcessesFindsThisProcess) {
    const auto list = listProcesses();
    const auto self =
        std::find_if(list.begin(), list.end(), [](const ProcessEntry& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->exe, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(self->name, program_invocation_short_name);
}

TEST(Process, IsProcessRunningSeesOthersButNotItself) {
    // A unique name for this process: only this process has it, so it must not count.
    char oldName[17] = {};
    prctl(PR_GET_NAME, oldName);
    const std::string selfName = "svself" + std::to_string(getpid());
    prctl(PR_SET_NAME, selfName.c_str());
    EXPECT_FALSE(isProcessRunning(selfName));
    prctl(PR_SET_NAME, oldName);

    // A child under a unique executable name is found by its name.
    TempDir dir;
    const std::string name = "svsleep" + std::to_string(getpid());
    std::filesystem::copy_file("/bin/sleep", dir.file(name));
    const int pid = startProgram(dir.file(name), {"30"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return isProcessRunning(name); }));
    // Of one installation: it is the one whose program lies in that folder, not another's.
    TempDir other;
    EXPECT_TRUE(isProcessRunningIn(name, dir.path()));
    EXPECT_FALSE(isProcessRunningIn(name, other.path()));
    kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !isProcessRunning(name); }));
    EXPECT_FALSE(isProcessRunning(""));
}

TEST(Process, OwnChildIsKnownByPidAndNameUntilItEnds) {
    TempDir dir;
    const std::string name = "svchild" + std::to_string(getpid());
    std::filesystem::copy_file("/bin/sleep", dir.file(name));
    const int pid = startProgram(dir.file(name), {"30"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return isOwnChild(pid, name); }));
    // Another name, this process itself, a process that is not our child: none of them.
    EXPECT_FALSE(isOwnChild(pid, "sleep-other"));
    EXPECT_FALSE(isOwnChild(getpid(), name));
    EXPECT_FALSE(isOwnChild(1, "systemd"));
    EXPECT_FALSE(endOwnChild(1, "init"));
    EXPECT_TRUE(endOwnChild(pid, name));
    // Ended and reaped: the pid is no child of ours any more, and ending it again does nothing.
    EXPECT_TRUE(waitUntil([&] { return !isOwnChild(pid, name); }));
    EXPECT_FALSE(endOwnChild(pid, name));
}

TEST(Process, FreeSlotsAreTakenLowestFirstAndComeBackWhenTheHolderEnds) {
    TempDir dir;
    const std::string prefix = dir.file("slot-");
    // A child holds slot 0 (a shell that takes it with flock and waits).
    const int holder = startProgram(
        "sh", {"-c", "exec 9>\"$1\"0; flock -n 9 && : > \"$1\"ready && exec sleep 30", "sh", prefix});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(prefix + "ready"); }));
    EXPECT_EQ(holdFreeSlot(prefix, 4), 1);
    // This process holds slot 1 now; the next free one is 2, and with a limit of 2 there is none.
    EXPECT_EQ(holdFreeSlot(prefix, 2), -1);
    kill(holder, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return holdFreeSlot(prefix, 1) == 0; }));
}

TEST(Process, AutostartEntry) {
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    const std::string entry = config.file("autostart/Sorvan.desktop");
    EXPECT_FALSE(hasAutostart("Sorvan"));

    ASSERT_EQ(registerAutostart("Sorvan", "/opt/My App/SV_Client $x\"%"), 0);
    const std::string written = readFile(entry);
    EXPECT_NE(written.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(written.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(written.find("\nExec=\"/opt/My App/SV_Client \\\\$x\\\\\"%%\"\n"), std::string::npos)
        << written;
    EXPECT_TRUE(hasAutostart("Sorvan"));

    // A second registration finds the entry and leaves it as it is.
    EXPECT_EQ(registerAutostart("Sorvan", "/other/program"), 0);
    EXPECT_EQ(readFile(entry), written);

    EXPECT_TRUE(removeAutostart("Sorvan"));
    EXPECT_FALSE(hasAutostart("Sorvan"));
    EXPECT_TRUE(removeAutostart("Sorvan"));

    EXPECT_EQ(registerAutostart("../evil", "/bin/true"), EINVAL);
    EXPECT_EQ(registerAutostart("ok", "/bin/true\nExec=/bin/evil"), EINVAL);
    EXPECT_EQ(registerAutostart("", "/bin/true"), EINVAL);
}

} // namespace
