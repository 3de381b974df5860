// The whole update run driven through its window, against a forum on loopback.
#include "UpdateSite.h"
#include "ZephrunDlg.h"
#include "config/ClientConfig.h"
#include "win32/Ini.h"

#include "testing/TestSupport.h"

#include <QAction>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;
using zephrun::UpdateEnd;
using zephrun_test::SiteValues;
using zephrun_test::UpdateSite;

namespace {

// The dialog with its message boxes recorded instead of shown.
struct UpdaterRunning {
    // The callback handed to the dialog appends each message-box text to messages, so tests assert
    // on the texts instead of on shown boxes.
    explicit UpdaterRunning(const zephrun::UpdateOptions& options)
        : dialog(std::make_unique<CZephrunDlg>(options,
                                               [this](QWidget*, const QString& text) { messages << text; })) {
        // Connected before show(), so an end reported once the dialog is shown is already
        // recorded.
        QObject::connect(dialog.get(), &CZephrunDlg::workerEnded, [this](UpdateEnd e) { end = e; });
        dialog->show();
    }

    // qWaitFor keeps the event loop running until end is set or ms pass. A false return means a
    // hang, and the callers turn it into an ASSERT failure.
    bool waitForEnd(int ms = testing_support::kHangDeadlineMs) {
        return QTest::qWaitFor([this] { return end.has_value(); }, ms);
    }
    QString status() const { return dialog->statusText(); }

    // Declared before dialog, so messages and end are built before the dialog's callbacks can
    // write to them and destroyed only after the dialog is gone.
    QStringList messages;
    // Stays empty until workerEnded fires, then holds the last end reported.
    std::optional<UpdateEnd> end;
    // Held by pointer so a test can reset it and destroy the window in the middle of a run.
    std::unique_ptr<CZephrunDlg> dialog;
};

// Reads one key from the client configuration inside the site's installation folder.
std::string configValue(const UpdateSite& site, const char* section, const char* key) {
    return platform::iniGet(clientconfig::pathIn(site.installDir()), section, key);
}

// Each SiteValues path is split at its first slash; for example, "Server/WebSite" gives section
// "Server" and key "WebSite". That one key is expected to equal site.base(), while every other key
// must keep its table value.
void expectSiteKeysKept(const UpdateSite& site) {
    for (const auto& [path, value] : SiteValues) {
        const auto slash = path.find('/');
        const std::string expected = path == "Server/WebSite" ? site.base() : value;
        EXPECT_EQ(configValue(site, path.substr(0, slash).c_str(), path.substr(slash + 1).c_str()), expected)
            << path;
    }
}

// An installation with an old client and an old file, and an update of both.
void prepareUpdate(UpdateSite& site) {
    // The configuration is written first, so the client and a.txt are added to a complete
    // installation.
    site.writeInstalledConfig();
    site.writeClient(site.installed("SV_Client"), "v1");
    writeFile(site.installed("a.txt"), "old a");
}

TEST(UpdaterRun, WholeUpdateInstallsKeepsSiteKeysAndRestartsTheClient) {
    UpdateSite site;
    prepareUpdate(site);
    // Left by an earlier, failed run: not in this list, so never installed.
    fs::create_directories(site.staged(""));
    writeFile(site.staged("leftover.txt"), "unchecked");

    // The listed files cover a replaced file, a nested folder, a zero-length file, a GBK-named
    // file and the client itself.
    site.addFile("a.txt", "new a");
    site.addFile("skin/main/bg.txt", "nested");
    // A zero-length body must still produce a file; only its existence is checked below.
    site.addFile("empty.txt", "");
    // GBK names are asked for by their GBK bytes and installed under their UTF-8 names; the
    // second character's trail byte is a '\\'.
    site.addFile("\xC6\xA4\xB7\xF4/\x95\x5C.txt", "gbk named");
    const std::string newClient = UpdateSite::clientScript("v2");
    site.addFile("SV_Client", newClient);
    // Every key in the forum's copy differs from the installed one. expectSiteKeysKept then shows
    // the installed values win, while SoftVersion 20250101 is taken from the copy.
    std::string forumConfig =
        "[Server]\r\nWebSite=http://forum.copy\r\nUpdateKey=" + site.keyBase64() +
        "\r\n[Client]\r\nSoftName=copy\r\nSoftVersion=20250101\r\nRoomText=copy\r\n[Other]\r\nReg=copy\r\n";
    site.addFile("config.ocx", forumConfig);
    // publish writes the list and its .sig under updateDir; the failure cases below change those
    // files after this call.
    site.publish();

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    // A successful run ends Restarted, with the window hidden, rejected and no message shown.
    EXPECT_EQ(*run.end, UpdateEnd::Restarted);
    EXPECT_FALSE(run.dialog->isVisible());
    EXPECT_EQ(run.dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(run.messages.isEmpty());

    EXPECT_EQ(readFile(site.installed("a.txt")), "new a");
    EXPECT_EQ(readFile(site.installed("skin/main/bg.txt")), "nested");
    EXPECT_TRUE(fs::exists(site.installed("empty.txt")));
    EXPECT_EQ(readFile(site.installed("皮肤/昞.txt")), "gbk named");
    EXPECT_EQ(readFile(site.installed("SV_Client")), newClient);
    EXPECT_FALSE(fs::exists(site.installed("leftover.txt")));
    // On success the staging folder is removed, together with the leftover that was never
    // installed.
    EXPECT_FALSE(fs::exists(site.staged("")));
    expectSiteKeysKept(site);
    EXPECT_EQ(configValue(site, "Client", "SoftVersion"), "20250101");
    EXPECT_EQ(configValue(site, "Client", "PopDialog"), ""); // from the forum's copy
    // No temporary name containing ".zephrun-" may remain beside the installed files.
    for (const auto& entry : fs::directory_iterator(site.installDir()))
        EXPECT_EQ(entry.path().string().find(".zephrun-"), std::string::npos) << entry.path();

    // The new client, kept executable, was started in the installation folder.
    ASSERT_TRUE(testing_support::waitUntil([&] { return fs::exists(site.marker()); }));
    // The marker holds the version of the client that was started, so "v2" shows the replaced file
    // is the one that ran.
    EXPECT_EQ(readFile(site.marker()), "v2\n");
}

// With nothing listed, no file changes, yet the configuration is still written back and the old
// "v1" client is started again.
TEST(UpdaterRun, EmptyListStillWritesBackAndRestarts) {
    UpdateSite site;
    prepareUpdate(site);
    site.publish("<Files></Files>");

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Restarted);
    expectSiteKeysKept(site);
    ASSERT_TRUE(testing_support::waitUntil([&] { return fs::exists(site.marker()); }));
    EXPECT_EQ(readFile(site.marker()), "v1\n");
}

TEST(UpdaterRun, UpdateAddressEndingInCrLfIsTrimmed) {
    // The site is built with its update address ending in CR LF.
    UpdateSite site(/*crlfAddress=*/true);
    prepareUpdate(site);
    site.addFile("a.txt", "new a");
    site.publish();

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    // The status line is printed if the run ends any other way.
    EXPECT_EQ(*run.end, UpdateEnd::Restarted) << run.status().toStdString();
    EXPECT_EQ(readFile(site.installed("a.txt")), "new a");
}

TEST(UpdaterRun, MissingWebSiteShowsTheConfigurationMessage) {
    UpdateSite site;
    // Without WebSite, the run stops with a single configuration message box, and the window stays
    // open.
    site.writeInstalledConfig(true, /*withWebSite=*/false);

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Stopped);
    EXPECT_EQ(run.messages, QStringList{QStringLiteral("配置出错了!")});
    EXPECT_TRUE(run.dialog->isVisible());
}

// Each case breaks one thing; the run must stop with its message and leave the installation
// (old file, old settings, no restart) as it was.
struct Failure {
    // Also serves as the test's name, through PrintTo and the name generator below, and is
    // compared with "TamperedFile".
    const char* name;
    // Runs after prepareUpdate, so it starts from the old a.txt and the "v1" client.
    std::function<void(UpdateSite&)> prepare;
    const char* status; // the status line, UTF-8
    bool staged;        // b.txt's sibling a.txt was downloaded into the staging folder
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class UpdaterFailure : public ::testing::TestWithParam<Failure> {};

// The configuration is read after prepare, so a change made by the case itself (NoPublisherKey) is
// part of the state that must survive.
TEST_P(UpdaterFailure, StopsBeforeInstallingAnything) {
    UpdateSite site;
    prepareUpdate(site);
    GetParam().prepare(site);
    const std::string configBefore = readFile(clientconfig::pathIn(site.installDir()));

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Stopped);
    EXPECT_EQ(run.status(), QString::fromUtf8(GetParam().status));
    EXPECT_TRUE(run.dialog->isVisible());
    EXPECT_TRUE(run.messages.isEmpty());

    EXPECT_EQ(readFile(site.installed("a.txt")), "old a");
    EXPECT_EQ(readFile(clientconfig::pathIn(site.installDir())), configBefore);
    // is_regular_file rather than exists, because InstallTargetIsAFolder leaves a folder named
    // b.txt in place.
    EXPECT_FALSE(fs::is_regular_file(site.installed("b.txt")));
    EXPECT_FALSE(fs::exists(site.installed("evil.txt")));
    EXPECT_FALSE(fs::exists(site.marker()));
    // Shows how far the run got. When the list is refused, nothing is downloaded; when the failure
    // comes later, a.txt was already staged.
    EXPECT_EQ(fs::exists(site.staged("a.txt")), GetParam().staged);
    if (std::string(GetParam().name) == "TamperedFile") { // a file that failed its check is not kept
        EXPECT_FALSE(fs::exists(site.staged("b.txt")));
    }
    for (const auto& entry : fs::directory_iterator(site.installDir()))
        EXPECT_EQ(entry.path().string().find(".zephrun-"), std::string::npos) << entry.path();
}

// Does not publish, so callers can publish and then spoil what was published.
void twoFiles(UpdateSite& site) {
    site.addFile("a.txt", "new a");
    site.addFile("b.txt", "new b");
}

// a.txt, then an entry under a name the updater must refuse.
std::function<void(UpdateSite&)> listingName(std::string name) {
    return [name](UpdateSite& site) {
        site.addFile("a.txt", "new a");
        site.addListedEntry(name, zephrun_test::sha256Hex("x"));
        site.publish();
    };
}

// Each entry breaks one thing. The status texts must match exactly, and the last field says
// whether a.txt reached the staging folder first.
const Failure failures[] = {
    {"FileAnswered404",
     [](UpdateSite& site) {
         site.addFile("a.txt", "new a");
         // b.txt is listed but never added, so the server has no file to send for it.
         site.addListedEntry("b.txt", zephrun_test::sha256Hex("new b"));
         site.publish();
     },
     "下载文件失败temp_update/b.txt", true},
    {"TamperedFile",
     [](UpdateSite& site) {
         twoFiles(site);
         site.publish();
         // The served file is replaced after its digest was listed, so the downloaded bytes no
         // longer match.
         writeFile(site.updateDir() + "/b.txt", "new b, changed after signing");
     },
     "文件校验失败temp_update/b.txt,更新已停止!", true},
    {"ShortBody",
     [](UpdateSite& site) {
         site.addFile("a.txt", "new a");
         site.addListedEntry("b.txt", zephrun_test::sha256Hex(std::string(1000, 'b')));
         site.publish();
         // The handler declares 1000 bytes, sends 10 and then returns false, so the body ends
         // short of its length.
         site.server().Get("/update/b.txt", [](const httplib::Request&, httplib::Response& res) {
             res.set_content_provider(1000, "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink& sink) {
                                          sink.write("bbbbbbbbbb", 10);
                                          return false; // the connection ends early
                                      });
         });
     },
     "下载文件失败temp_update/b.txt", true},
    {"NoDeclaredLength",
     [](UpdateSite& site) {
         site.addFile("a.txt", "new a");
         site.addListedEntry("b.txt", zephrun_test::sha256Hex("new b"));
         site.publish();
         // The chunked body is exactly "new b" and matches its listed digest. The failure
         // therefore comes from the missing length alone.
         site.server().Get("/update/b.txt", [](const httplib::Request&, httplib::Response& res) {
             res.set_chunked_content_provider("application/octet-stream",
                                              [](size_t offset, httplib::DataSink& sink) {
                                                  if (offset == 0)
                                                      sink.write("new b", 5);
                                                  else
                                                      sink.done();
                                                  return true;
                                              });
         });
     },
     "下载文件失败temp_update/b.txt", true},
    {"ListChangedAfterSigning",
     [](UpdateSite& site) {
         twoFiles(site);
         site.publish();
         // Appending text after signing leaves the signature covering different bytes.
         writeFile(site.updateDir() + "/update_files.php", site.listText() + "<!-- -->");
     },
     "更新文件列表的签名无效,更新已停止!", false},
    {"SignedByAnotherKey",
     [](UpdateSite& site) {
         twoFiles(site);
         site.publish();
         UpdateSite other;
         // A second site supplies a signature made with a key other than the installation's.
         writeFile(site.updateDir() + "/update_files.php.sig", other.sign(site.listText()));
     },
     "更新文件列表的签名无效,更新已停止!", false},
    {"SignatureMissing",
     [](UpdateSite& site) {
         twoFiles(site);
         site.publish();
         fs::remove(site.updateDir() + "/update_files.php.sig");
     },
     "更新文件列表的签名无效,更新已停止!", false},
    {"NoPublisherKey",
     [](UpdateSite& site) {
         // Passing nullopt removes UpdateKey from the installed configuration before the list is
         // checked.
         platform::iniSet(clientconfig::pathIn(site.installDir()), "Server", "UpdateKey", std::nullopt);
         twoFiles(site);
         site.publish();
     },
     "没有有效的更新公钥(UpdateKey),无法验证更新文件,更新已停止!", false},
    {"ListMissing", [](UpdateSite&) {}, "update_files.php文件错误,请检查是否正确放置!", false},
    {"NameWithDotDot", listingName("..\\evil.txt"),
     "更新文件列表中有不允许的文件名\"..\\evil.txt\",更新已停止!", false},
    {"NestedDotDot", listingName("skin\\..\\..\\evil.txt"),
     "更新文件列表中有不允许的文件名\"skin\\..\\..\\evil.txt\",更新已停止!", false},
    {"AbsoluteName", listingName("/tmp/evil.txt"),
     "更新文件列表中有不允许的文件名\"/tmp/evil.txt\",更新已停止!", false},
    {"DriveName", listingName("C:\\evil.txt"), "更新文件列表中有不允许的文件名\"C:\\evil.txt\",更新已停止!",
     false},
    {"DigestMissing",
     [](UpdateSite& site) {
         site.addFile("a.txt", "new a");
         // An empty digest in the list must stop the run before any download.
         site.addListedEntry("b.txt", "");
         site.publish();
     },
     "更新文件列表缺少文件b.txt的校验值,更新已停止!", false},
    {"InstallTargetIsAFolder",
     [](UpdateSite& site) {
         twoFiles(site);
         site.publish();
         // The download succeeds, but installing b.txt fails because a folder has its name; a.txt
         // must be put back.
         fs::create_directories(site.installed("b.txt"));
     },
     "安装文件失败b.txt,已恢复原有文件,更新已停止!", true},
};

// Each case is named after its name field, for example
// UpdaterFailure.StopsBeforeInstallingAnything/Cases/TamperedFile.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterFailure, ::testing::ValuesIn(failures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdaterRun, AStagingFolderThatIsALinkStopsTheUpdate) {
    UpdateSite site;
    prepareUpdate(site);
    twoFiles(site);
    site.publish();
    const std::string outside = site.installDir() + "/../outside";
    fs::create_directories(outside);
    // temp_update is a link to a folder outside the installation. Nothing may be written through
    // it, so the outside folder must stay empty.
    fs::create_symlink(outside, site.installDir() + "/temp_update");

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Stopped);
    EXPECT_EQ(run.status(), QString::fromUtf8("更新临时文件夹temp_update是一个链接,更新已停止!"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(readFile(site.installed("a.txt")), "old a");
}

// A copy of sleep under the awaited client name stands in for a running client.
struct FakeClient {
    FakeClient(const std::string& folder, const std::string& name) {
        const std::string path = folder + "/" + name;
        fs::copy_file("/bin/sleep", path);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        // If the spawn fails, pid becomes -1; the tests check pid > 0 before relying on the
        // process.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    ~FakeClient() { quit(); }
    // SIGKILL followed by waitpid reaps the child, so it neither lingers nor counts as running.
    // Resetting pid makes a second call, such as the destructor's, do nothing.
    void quit() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
};

TEST(UpdaterRun, WaitsWhileTheClientRunsThenGoesOn) {
    UpdateSite site;
    prepareUpdate(site);
    site.addFile("a.txt", "new a");
    site.publish();
    // The installation's client (a program in its folder) holds the update.
    fs::create_directories(site.installed("running"));
    // The fake client runs from a folder inside the installation.
    FakeClient client(site.installed("running"), site.options().clientProcessName);
    ASSERT_GT(client.pid, 0);

    UpdaterRunning run(site.options());
    const QString waiting = QStringLiteral("检测到还有客户端未退出,请先关闭!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.status() == waiting; }, testing_support::kHangDeadlineMs));
    // After 1.2 seconds the status and the staging folder are checked again, and both must be
    // unchanged.
    QTest::qWait(1200); // a few more looks: still waiting, nothing downloaded
    EXPECT_EQ(run.status(), waiting);
    EXPECT_FALSE(run.end.has_value());
    EXPECT_FALSE(fs::exists(site.staged("a.txt")));

    // Once the client is gone, the same run continues to the end without being started again.
    client.quit();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Restarted);
    EXPECT_EQ(readFile(site.installed("a.txt")), "new a");
}

// A client of another installation (another folder) does not hold this one's update.
TEST(UpdaterRun, AnotherInstallationsClientDoesNotHoldTheUpdate) {
    UpdateSite site;
    prepareUpdate(site);
    site.addFile("a.txt", "new a");
    site.publish();
    testing_support::TempDir elsewhere;
    // Same process name, but run from a temporary folder outside the installation.
    FakeClient other(elsewhere.path(), site.options().clientProcessName);
    ASSERT_GT(other.pid, 0);

    UpdaterRunning run(site.options());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Restarted);
    EXPECT_EQ(readFile(site.installed("a.txt")), "new a");
}

// A file that comes slowly and never ends while the test runs.
void addSlowFile(UpdateSite& site) {
    // 1024 bytes every 20 ms out of 10 MiB means about 10240 chunks, roughly 205 seconds, so the
    // download is still going when the test closes the window.
    const std::size_t size = 10 * 1024 * 1024;
    site.addListedEntry("slow.bin", zephrun_test::sha256Hex(std::string(size, 's')));
    // The handlers capture site by reference, so site must outlive its server.
    site.server().Get("/update/slow.bin", [&site, size](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&site](size_t, size_t, httplib::DataSink& sink) {
                                     // Ends the body once the site is stopping, so its server can
                                     // finish.
                                     if (site.stopping())
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return sink.write(std::string(1024, 's').data(), 1024);
                                 });
    });
}

TEST(UpdaterRun, ClosingDuringADownloadStopsTheWorkerAndInstallsNothing) {
    UpdateSite site;
    prepareUpdate(site);
    site.addFile("a.txt", "new a");
    addSlowFile(site);
    site.publish();

    UpdaterRunning run(site.options());
    auto* fileBar = run.dialog->findChild<QProgressBar*>(QStringLiteral("fileProgress"));
    auto* totalBar = run.dialog->findChild<QProgressBar*>(QStringLiteral("totalProgress"));
    ASSERT_TRUE(fileBar && totalBar);
    // A value above 4096 means at least five 1 KiB chunks have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileBar->value() > 4096; }, testing_support::kHangDeadlineMs));
    // Two listed files, a.txt and slow.bin, give the maximum of 2.
    EXPECT_EQ(totalBar->maximum(), 2);
    EXPECT_EQ(totalBar->value(), 2);
    EXPECT_EQ(run.status(), QStringLiteral("正在更新,请稍候......"));

    run.dialog->close();
    // close() while the worker runs leaves the window shown; it hides only after the Cancelled
    // end.
    EXPECT_TRUE(run.dialog->isVisible()); // until the worker has stopped
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(*run.end, UpdateEnd::Cancelled);
    EXPECT_FALSE(run.dialog->isVisible());
    EXPECT_FALSE(run.dialog->workerRunning());
    EXPECT_EQ(readFile(site.installed("a.txt")), "old a");
    // A cancelled run keeps what it staged but never keeps the half-downloaded file.
    EXPECT_TRUE(fs::exists(site.staged("a.txt"))); // the staging folder is kept
    EXPECT_FALSE(fs::exists(site.staged("slow.bin")));
    EXPECT_FALSE(fs::exists(site.marker()));
}

TEST(UpdaterRun, DestroyingTheWindowWhileWaitingEndsTheWorker) {
    UpdateSite site;
    prepareUpdate(site);
    site.addFile("a.txt", "new a");
    site.publish();
    fs::create_directories(site.installed("running"));
    FakeClient client(site.installed("running"), site.options().clientProcessName);

    UpdaterRunning run(site.options());
    // The test waits until the status line shows the client is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.status().startsWith(QStringLiteral("检测到")); },
                                testing_support::kHangDeadlineMs));
    const auto before = std::chrono::steady_clock::now();
    run.dialog.reset(); // joins the worker, which would otherwise wait for the client for ever
    // The reset must come back within the hang deadline, although the fake client keeps running.
    EXPECT_LT(std::chrono::steady_clock::now() - before, testing_support::kHangDeadline);
    EXPECT_EQ(readFile(site.installed("a.txt")), "old a");
}

TEST(UpdaterWindow, HasItsCaptionAndTheAboutEntry) {
    UpdateSite site;
    site.writeInstalledConfig(true, /*withWebSite=*/false);
    // Without WebSite the run ends quickly; the test still waits for that end before it finishes.
    UpdaterRunning run(site.options());
    EXPECT_EQ(run.dialog->windowTitle(), QStringLiteral("客户端更新程序"));
    bool found = false;
    for (QAction* action : run.dialog->actions())
        found = found || action->text() == QStringLiteral("关于 Zephrun(&A)...");
    EXPECT_TRUE(found);
    ASSERT_TRUE(run.waitForEnd());
}

} // namespace
