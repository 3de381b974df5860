/*
 * Tests PluginManage's download, signature check, unpacking and program start against a loopback
 * HTTP server. SetUp makes a libsodium key pair and writes the public key, in base64, as UpdateKey
 * into config.ocx in a site folder made current. It then serves m_files under /quol/, counting
 * every request. publish zips items into m_files with an optional detached signature, and install
 * queues an entry and waits for its sig_download_end. The tests cover success, a parameterised set
 * of failures, clearing the cache mid-unpack, bad folder names, and the lock.tmp marker, which
 * holds each extracted file's SHA-256 and path sealed with SecretStore.
 */
#include "forum/PluginManage.h"

#include "BoxAnswerer.h"

#include "core/QSkinMessageBox.h"
#include "core/SecretStore.h"
#include "core/SessionInfo.h"
#include "testing/LoopbackHttp.h"
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"
#include "testing/ZipWriter.h"
#include "win32/Process.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

using testing_support::TempDir;
using testing_support::ZipItem;

// Lowercase hex SHA-256 of the bytes, in the form the marker records for each file.
std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

class PluginManageTest : public ::testing::Test {
public:
    void SetUp() override {
        // sodium_init returns 0, or 1 if it already ran; it must succeed before
        // crypto_sign_keypair.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_publicKey, m_secretKey);
        // A 32-byte public key in original base64 takes 44 characters plus the terminator, so 64
        // is enough.
        char base64[64];
        sodium_bin2base64(base64, sizeof base64, m_publicKey, sizeof m_publicKey,
                          sodium_base64_VARIANT_ORIGINAL);
        // The key goes into config.ocx in the site folder, which becomes the current directory
        // next. The NoPublisherKey case rewrites this file to take the key away.
        writeConfig(std::string("[Server]\r\nUpdateKey=") + base64 + "\r\n");
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(m_site.path()));

        // The capture after /quol/ is the lookup key into m_files. m_requests counts before the
        // lookup, so 404s count too, which lets tests prove that no request at all was made.
        m_http.server().Get(R"(/quol/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            ++m_requests;
            // The handler runs on the server's thread while the test thread writes m_files, so
            // both sides take m_mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_files.find(req.matches[1]);
            if (it == m_files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        m_http.start();
        // Install folders are checked under m_home's Documents, which the tests expect the manager
        // to use as its shelf.
        m_localRoot = QString::fromStdString(m_home.path()) + "/Documents/Sorvan/IM/Plugin";
    }
    void TearDown() override { QDir::setCurrent(m_oldCwd); }

    void writeConfig(const std::string& text) { testing_support::writeFile(m_site.file("config.ocx"), text); }

    // Returns the raw detached signature, crypto_sign_BYTES (64) bytes, which is served as the
    // .sig body.
    std::string sign(const std::string& bytes) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), m_secretKey);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }

    // Puts an archive of `items` on the server for team/id, signed unless told otherwise.
    std::string publish(const std::string& team, const std::string& id, const std::vector<ZipItem>& items,
                        bool signIt = true) {
        // The same publish.zip path is reused on every call. Its bytes are read back into memory,
        // so an overwritten zip does not change what was served before.
        const std::string zipPath = m_site.file("publish.zip");
        EXPECT_TRUE(testing_support::writeZip(zipPath, items));
        const std::string zip = testing_support::readFile(zipPath);
        std::lock_guard<std::mutex> lock(m_mutex);
        // For example, publish("7", "42", …) stores module/7/42/file.zip, which matches entry()'s
        // DzModulePath "module" and team/id under the /quol web path.
        const std::string base = "module/" + team + "/" + id + "/file.zip";
        m_files[base] = zip;
        // Unsigned publishing leaves any earlier .sig in place; SignatureOfOtherBytes relies on
        // this by serving its own wrong signature afterwards.
        if (signIt)
            m_files[base + ".sig"] = sign(zip);
        return base;
    }
    void serve(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[path] = body;
    }

    // DzModulePath "module" is what lines the fetched path up with publish's keys. ExeFile run.sh
    // is the program the archives carry.
    static PluginInfo entry(int itemId, const QString& team, const QString& id, bool extract = true) {
        PluginInfo info;
        info.itemId = itemId;
        info.TeamId = team;
        info.Id = id;
        info.Name = "Tool " + id;
        info.DzModulePath = "module";
        info.IsExtract = extract;
        info.ExeFile = "run.sh";
        return info;
    }

    void configure(PluginManage& manage) {
        manage.setLocalPath(m_localRoot);
        // The web path is the server's /quol base, so the manager's file.zip and file.zip.sig
        // requests reach the handler above.
        manage.setWebPath(QString::fromStdString(m_http.url("/quol")));
    }

    // For example, folder("7", "42") gives <home>/Documents/Sorvan/IM/Plugin/7/42.
    QString folder(const QString& team, const QString& id) const {
        return m_localRoot + "/" + team + "/" + id;
    }

    // Adds and queues the entry, then waits for its end; returns the state it ended with.
    PluginState install(PluginManage& manage, PluginInfo info) {
        // The spy is attached before addTask, so an end emitted at once is still recorded.
        QSignalSpy ended(&manage, &PluginManage::sig_download_end);
        manage.addPlugin(info);
        manage.addTask(info);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, testing_support::kHangDeadlineMs));
        // On timeout the failed EXPECT above already reports it, and ePluginListed makes callers
        // asserting Ready fail too.
        if (ended.isEmpty())
            return ePluginListed;
        // sig_download_end carries (itemId, state).
        EXPECT_EQ(ended.first().at(0).toInt(), info.itemId);
        return ended.first().at(1).value<PluginState>();
    }

    TempHome m_home;
    TempDir m_site;
    testing_support::LoopbackHttp m_http;
    // Raw libsodium keys; the public one goes into config.ocx and the secret one signs what
    // publish serves.
    unsigned char m_publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secretKey[crypto_sign_SECRETKEYBYTES];
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    // Atomic, because the handler increments it on the server thread outside the lock.
    std::atomic<int> m_requests{0};
    QString m_oldCwd;
    QString m_localRoot;
};

TEST_F(PluginManageTest, ASignedArchiveIsUnpackedAndMarkedInstalled) {
    // 0100755 marks a regular file with mode rwxr-xr-x, so run.sh keeps its execute bit after
    // unpacking.
    publish("7", "42", {{"run.sh", "#!/bin/sh\n", 0100755}, {"doc/help.txt", "help"}});
    PluginManage manage;
    configure(manage);
    QSignalSpy progress(&manage, &PluginManage::sig_down_load_process);

    EXPECT_EQ(install(manage, entry(1, "7", "42")), ePluginReady);
    const QString dir = folder("7", "42");
    EXPECT_TRUE(QFile::exists(dir + "/run.sh"));
    EXPECT_TRUE(QFile::exists(dir + "/doc/help.txt"));
    EXPECT_TRUE(QFile::exists(dir + "/lock.tmp"));
    // With IsExtract set, the archive and its signature are gone after unpacking, leaving only its
    // files and the marker.
    EXPECT_FALSE(QFile::exists(dir + "/file.zip"));
    EXPECT_FALSE(QFile::exists(dir + "/file.zip.sig"));
    EXPECT_EQ(manage.entries().first().state, ePluginReady);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().at(0).toInt(), 1);
}

TEST_F(PluginManageTest, AnInstalledEntryIsReadyWithoutTheNetworkHoweverOftenQueued) {
    publish("7", "42", {{"run.sh", "#!/bin/sh\n", 0100755}});
    {
        PluginManage first;
        configure(first);
        ASSERT_EQ(install(first, entry(3, "7", "42")), ePluginReady);
    }
    // The count taken now must still hold at the end, proving the second manager fetched nothing.
    const int fetched = m_requests;
    PluginManage manage;
    configure(manage);
    QSignalSpy ended(&manage, &PluginManage::sig_download_end);
    PluginInfo info = entry(3, "7", "42");
    manage.addPlugin(info);
    manage.addTask(info);
    // Queued twice for one entry; both tasks end, and the second ends Ready.
    manage.addTask(info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(ended.at(1).at(1).value<PluginState>(), ePluginReady);
    EXPECT_EQ(m_requests, fetched);
}

// A marker of an earlier version lists nothing: which files came from the archive is not
// known, so the archive is fetched again and the marker then lists them.
TEST_F(PluginManageTest, AMarkerThatListsNoFileFetchesTheArchiveAgain) {
    publish("7", "42", {{"run.sh", "#!/bin/sh\n", 0100755}, {"doc/help.txt", "help"}});
    // An empty lock.tmp stands for a marker that lists no files.
    QDir().mkpath(folder("7", "42"));
    testing_support::writeFile((folder("7", "42") + "/lock.tmp").toStdString(), "");
    PluginManage manage;
    configure(manage);
    EXPECT_FALSE(manage.isLoaded(entry(1, "7", "42")));
    EXPECT_EQ(install(manage, entry(1, "7", "42")), ePluginReady);
    EXPECT_GT(m_requests, 0);
    // Each file with the SHA-256 of the bytes it came out with, sealed with the user's key.
    const QString marker =
        QString::fromStdString(testing_support::readFile((folder("7", "42") + "/lock.tmp").toStdString()));
    // The sealed marker shows no file name in the clear.
    EXPECT_FALSE(marker.contains("run.sh"));
    // Lines are "<sha256> <path>\n", here doc/help.txt before run.sh.
    EXPECT_EQ(SecretStore::unprotect(marker).toStdString(),
              sha256Hex("help") + " doc/help.txt\n" + sha256Hex("#!/bin/sh\n") + " run.sh\n");
    EXPECT_TRUE(manage.isLoaded(entry(1, "7", "42")));
}

TEST_F(PluginManageTest, WithoutExtractTheArchiveStaysBesideItsMarker) {
    publish("7", "9", {{"a.txt", "a"}});
    PluginManage manage;
    configure(manage);
    EXPECT_EQ(install(manage, entry(1, "7", "9", false)), ePluginReady);
    EXPECT_TRUE(QFile::exists(folder("7", "9") + "/file.zip"));
    EXPECT_TRUE(QFile::exists(folder("7", "9") + "/lock.tmp"));
}

struct FailureCase {
    const char* label;
    std::function<void(PluginManageTest&)> prepare;
    const char* reason;
    // False only for NoPublisherKey, where the next entry cannot be checked either.
    bool nextInstalls = true; // without a key, nothing installs
};

// Lets gtest print a case by its label instead of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

class PluginFailureTest : public PluginManageTest, public ::testing::WithParamInterface<FailureCase> {};

// Whatever goes wrong, nothing is installed, the user is told, the entry is listed again and
// the queue goes on with the next task.
TEST_P(PluginFailureTest, InstallsNothingAndTheQueueGoesOn) {
    // prepare runs before the good entry 7/2 is published, so only config.ocx changes can affect
    // that entry.
    GetParam().prepare(*this);
    publish("7", "2", {{"run.sh", "ok"}});
    BoxAnswerer boxes(true);
    PluginManage manage;
    configure(manage);
    QSignalSpy ended(&manage, &PluginManage::sig_download_end);
    QSignalSpy failed(&manage, &PluginManage::sig_download_failed);
    PluginInfo bad = entry(1, "7", "1");
    PluginInfo good = entry(2, "7", "2");
    manage.addPlugin(bad);
    manage.addPlugin(good);
    manage.addTask(bad);
    manage.addTask(good);
    // Both ends must arrive: a failed first task must not stall the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
    EXPECT_EQ(ended.at(0).at(1).value<PluginState>(), ePluginListed);
    EXPECT_EQ(manage.entries().at(0).state, ePluginListed);
    EXPECT_FALSE(QFile::exists(folder("7", "1") + "/lock.tmp"));
    EXPECT_FALSE(QFile::exists(folder("7", "1") + "/run.sh"));
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_EQ(failed.first().at(0).toInt(), 1);
    EXPECT_EQ(failed.first().at(1).toString(), QString::fromUtf8(GetParam().reason));
    // No box is expected: these tasks were queued, not asked for through openPlugin, and their
    // failure is reported through sig_download_failed only.
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(ended.at(1).at(1).value<PluginState>(), GetParam().nextInstalls ? ePluginReady : ePluginListed);
    EXPECT_EQ(QFile::exists(folder("7", "2") + "/lock.tmp"), GetParam().nextInstalls);
    EXPECT_FALSE(std::filesystem::exists(m_home.path() + "/Documents/Sorvan/IM/escape.sh"));
}

INSTANTIATE_TEST_SUITE_P(
    Fetches, PluginFailureTest,
    ::testing::Values(FailureCase{"NoArchive", [](PluginManageTest&) {}, "下载失败"},
                      FailureCase{"NoSignature",
                                  [](PluginManageTest& t) {
                                      // An archive is served for 7/1 with no .sig, so the
                                      // signature fetch gets a 404.
                                      t.publish("7", "1", {{"run.sh", "x"}}, false);
                                  },
                                  "下载失败"},
                      FailureCase{"SignatureOfOtherBytes",
                                  [](PluginManageTest& t) {
                                      const std::string base = t.publish("7", "1", {{"run.sh", "x"}}, false);
                                      // A valid signature by the right key, but over other bytes
                                      // than the archive.
                                      t.serve(base + ".sig", t.sign("something else"));
                                  },
                                  "签名无效"},
                      FailureCase{"NoPublisherKey",
                                  [](PluginManageTest& t) {
                                      t.publish("7", "1", {{"run.sh", "x"}});
                                      // The config is rewritten without UpdateKey, so no archive
                                      // can be checked, the good one included.
                                      t.writeConfig("[Server]\r\nWebSite=http://x\r\n");
                                  },
                                  "签名无效", false},
                      FailureCase{"DamagedArchive",
                                  [](PluginManageTest& t) {
                                      // Correctly signed bytes that are not a zip: the signature
                                      // passes and unpacking fails.
                                      t.serve("module/7/1/file.zip", "<html>not a zip</html>");
                                      t.serve("module/7/1/file.zip.sig", t.sign("<html>not a zip</html>"));
                                  },
                                  "解压失败"},
                      FailureCase{"HostileArchive",
                                  [](PluginManageTest& t) {
                                      // An item whose path climbs out of the entry's folder must
                                      // fail the unpacking.
                                      t.publish("7", "1", {{"../../escape.sh", "x"}});
                                  },
                                  "解压失败"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

// The cache cleared while an archive is being unpacked: the unpacking is waited for before the
// folder goes, and the entry, whose marker then has nowhere to go, is not reported installed.
TEST_F(PluginManageTest, ClearingTheCacheDuringAnUnpackingInstallsNothing) {
    std::vector<ZipItem> items{{"run.sh", "#!/bin/sh\n", 0100755}};
    std::uint32_t seed = 7;
    // Twelve 1 MiB parts of pseudo-random bytes from a linear congruential step, taking the top
    // byte. They hardly compress, so unpacking lasts long enough to be caught under way.
    for (int i = 0; i < 12; ++i) {
        std::string bytes(1 << 20, '\0');
        for (char& c : bytes)
            c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        items.push_back({"data/part" + std::to_string(i) + ".bin", bytes});
    }
    publish("7", "42", items);
    PluginManage manage;
    configure(manage);
    QSignalSpy ended(&manage, &PluginManage::sig_download_end);
    PluginInfo info = entry(1, "7", "42");
    manage.addPlugin(info);
    manage.addTask(info);
    // One pass of events at a time: the pass that starts the unpacking cannot also hand over
    // its result, so the cache is cleared while the unpacking is under way or unhandled.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return manage.isUnpacking() || !ended.isEmpty();
        },
        std::chrono::milliseconds(testing_support::kHangDeadlineMs)));
    // The end must not have arrived yet, or the clear below would not fall during the unpacking.
    ASSERT_TRUE(ended.isEmpty());

    // clear() is expected to wait for the unpacking; the folder is then removed so the marker has
    // nowhere to go.
    manage.clear();
    ASSERT_TRUE(QDir(m_localRoot).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, testing_support::kHangDeadlineMs));
    // The entry ends listed, not installed, and nothing recreated the shelf.
    EXPECT_EQ(ended.first().at(1).value<PluginState>(), ePluginListed);
    EXPECT_FALSE(QDir(m_localRoot).exists());
}

TEST_F(PluginManageTest, EntryNamesThatAreNotPlainFolderNamesAreNeverFetched) {
    PluginManage manage;
    configure(manage);
    // A parent name, traversal, an empty id, an absolute path and backslash traversal are each
    // rejected.
    for (const auto& [team, id] : std::vector<std::pair<QString, QString>>{
             {"..", "x"}, {"7", "../../x"}, {"7", ""}, {"/etc", "x"}, {"a\\..\\..", "x"}}) {
        SCOPED_TRACE((team + " " + id).toStdString());
        EXPECT_EQ(install(manage, entry(5, team, id)), ePluginListed);
    }
    // Zero requests proves they were refused before any fetch.
    EXPECT_EQ(m_requests, 0);
    EXPECT_FALSE(QDir(m_localRoot).exists());
}

TEST_F(PluginManageTest, OpeningAProgramFollowsItsState) {
    publish("7", "42", {{"run.sh", "#!/bin/sh\necho started > \"$PWD/started\"\n", 0100755}});
    PluginManage manage;
    configure(manage);
    PluginInfo info = entry(1, "7", "42");
    manage.addPlugin(info);

    manage.openPlugin(99, false); // nobody has that id: nothing happens

    {
        // While loading, opening only shows a box and queues nothing.
        manage.setState(1, ePluginLoading);
        BoxAnswerer boxes(true);
        QSignalSpy ended(&manage, &PluginManage::sig_download_end);
        manage.openPlugin(1, false);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("软件未加载完成,请稍后再启用!")});
        EXPECT_TRUE(ended.isEmpty());
    }
    {
        manage.setState(1, ePluginListed);
        // Answering yes queues a load whose ends come as Loading, then Ready.
        BoxAnswerer boxes(true); // "是": load it now
        QSignalSpy ended(&manage, &PluginManage::sig_download_end);
        manage.openPlugin(1, false);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("该程序需要加载后才能使用,是否马上加载?")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, testing_support::kHangDeadlineMs));
        EXPECT_EQ(ended.at(0).at(1).value<PluginState>(), ePluginLoading);
        EXPECT_EQ(ended.at(1).at(1).value<PluginState>(), ePluginReady);
    }
    manage.openPlugin(1, false); // ready: the program runs in its folder
    EXPECT_TRUE(testing_support::waitUntil([&] { return QFile::exists(folder("7", "42") + "/started"); },
                                           std::chrono::milliseconds(testing_support::kHangDeadlineMs)));
    {
        BoxAnswerer boxes(true);
        // help=true asks for a help file the entry lacks.
        manage.openPlugin(1, true); // no help file
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("抱歉,该工具并没有附带教程!")});
    }
}

// Whatever else lies in an installed entry's folder, only a file of its signed archive is
// started: the program or help file the forum names must be one the marker lists, and the user
// is told when it is not.
TEST_F(PluginManageTest, OnlyAFileOfTheSignedArchiveIsStarted) {
    const QString started = folder("7", "42") + "/started";
    // The program appends $0 to started, so the file exists only if something ran.
    const std::string program = "#!/bin/sh\necho $0 >> \"" + started.toStdString() + "\"\n";
    publish("7", "42", {{"run.sh", program, 0100755}, {"bin/tool.sh", program, 0100755}});
    PluginManage manage;
    configure(manage);
    ASSERT_EQ(install(manage, entry(1, "7", "42")), ePluginReady);
    // Planted after the install, executable, and absent from the marker.
    for (const char* planted : {"logo.tmp", "bin/planted.sh"}) {
        const std::string path = (folder("7", "42") + "/" + planted).toStdString();
        testing_support::writeFile(path, program);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    struct Case {
        QString exeFile;
        bool runs;
    };
    // "bin" is a folder, not a listed file. "./run.sh" names the listed run.sh by another spelling
    // and still runs.
    for (const Case& c : {Case{"logo.tmp", false}, Case{"bin/planted.sh", false}, Case{"bin", false},
                          Case{"bin/tool.sh", true}, Case{"./run.sh", true}}) {
        SCOPED_TRACE(c.exeFile.toStdString());
        QFile::remove(started);
        PluginInfo info = entry(1, "7", "42");
        info.ExeFile = c.exeFile;
        BoxAnswerer boxes(true);
        manage.runLocal(info, false);
        EXPECT_EQ(testing_support::waitUntil(
                      [&] { return QFile::exists(started); },
                      std::chrono::milliseconds(c.runs ? testing_support::kHangDeadlineMs : 1000)),
                  c.runs);
        EXPECT_EQ(boxes.texts,
                  c.runs ? QStringList()
                         : QStringList{QStringLiteral("该程序要启动的文件不在它的安装包中,无法启动!")});
    }
}

// What lies in an installed entry's folder may change after the install: its program rewritten
// or added to, a planted program named in the marker with or without its digest, the marker
// replaced by a list in the clear. Only a listed file with the bytes it came out with is
// started, a marker that was touched no longer counts as an installation, and the user is
// asked whether to load the entry again.
TEST_F(PluginManageTest, AFileChangedAfterTheInstallOrAddedToTheMarkerIsNotStarted) {
    const std::string log = m_home.path() + "/ran";
    const auto program = [&](const std::string& name) {
        return "#!/bin/sh\necho " + name + " >> \"" + log + "\"\n";
    };
    const std::string evil = program("evil");
    // Truncates or appends, then makes the file owner-executable so a shell could run it.
    const auto write = [](const QString& path, const std::string& bytes, bool append) {
        std::ofstream out(path.toStdString(), append ? std::ios::app : std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.flush());
        std::filesystem::permissions(path.toStdString(), std::filesystem::perms::owner_all);
    };
    struct Case {
        const char* what;
        std::function<void(const QString& dir)> tamper;
        QString exeFile;
        bool runs;
        bool stillInstalled;
    };
    const Case cases[] = {
        {"untouched", [](const QString&) {}, "run.sh", true, true},
        {"program rewritten", [&](const QString& dir) { write(dir + "/run.sh", evil, false); }, "run.sh",
         false, true},
        {"program added to", [&](const QString& dir) { write(dir + "/run.sh", "echo evil >> " + log, true); },
         "run.sh", false, true},
        {"name added to the marker",
         [&](const QString& dir) {
             write(dir + "/evil.sh", evil, false);
             // A plain name appended to the sealed marker spoils it, so the entry no longer counts
             // as installed.
             write(dir + "/lock.tmp", "\nevil.sh\n", true);
         },
         "evil.sh", false, false},
        {"name and digest added to the marker",
         [&](const QString& dir) {
             write(dir + "/evil.sh", evil, false);
             write(dir + "/lock.tmp", "\n" + sha256Hex(evil) + " evil.sh\n", true);
         },
         "evil.sh", false, false},
        {"marker in the clear",
         [&](const QString& dir) {
             write(dir + "/evil.sh", evil, false);
             // A marker written in the clear, even with a correct digest, is not accepted.
             write(dir + "/lock.tmp", sha256Hex(evil) + " evil.sh\n", false);
         },
         "evil.sh", false, false},
    };
    // Started by the test after the plug-in's turn: its line ends the wait for what did not run.
    const std::string sentinel = m_home.path() + "/sentinel.sh";
    testing_support::writeFile(sentinel, program("sentinel"));
    std::filesystem::permissions(sentinel, std::filesystem::perms::owner_all);
    const auto ran = [&] { return testing_support::readFile(log); };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder("7", "42")).removeRecursively();
        QFile::remove(QString::fromStdString(log));
        publish("7", "42", {{"run.sh", program("run"), 0100755}});
        PluginManage manage;
        configure(manage);
        ASSERT_EQ(install(manage, entry(1, "7", "42")), ePluginReady);
        c.tamper(folder("7", "42"));

        EXPECT_EQ(manage.isLoaded(entry(1, "7", "42")), c.stillInstalled);
        PluginInfo info = entry(1, "7", "42");
        info.ExeFile = c.exeFile;
        // Answering no to the reload question, so nothing is fetched again.
        BoxAnswerer boxes(false);
        manage.runLocal(info, false);
        if (c.runs) {
            EXPECT_TRUE(
                testing_support::waitUntil([&] { return ran() == "run\n"; },
                                           std::chrono::milliseconds(testing_support::kHangDeadlineMs)))
                << ran();
            EXPECT_TRUE(boxes.texts.isEmpty());
            continue;
        }
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("该程序的文件已被改动,没有启动。是否重新加载?")});
        // startProgram must report a positive result for the sentinel to have been started.
        ASSERT_GT(platform::startProgram(sentinel), 0);
        ASSERT_TRUE(testing_support::waitUntil([&] { return ran().find("sentinel") != std::string::npos; },
                                               std::chrono::milliseconds(testing_support::kHangDeadlineMs)));
        EXPECT_EQ(ran(), "sentinel\n");
    }
}

// A genuine signed archive whose program sources a library of the same archive: once the
// library is changed after the install (rewritten, removed, a link to a file elsewhere in its
// place, or its folder a link to a folder elsewhere), the program does not start at all, the
// user is told and asked whether to load it again, and loading it again brings the archive's
// own files back, after which the program runs as published. Nothing elsewhere is touched.
TEST_F(PluginManageTest, EveryFileOfTheArchiveIsCheckedBeforeTheProgramStarts) {
    const std::string log = m_home.path() + "/ran";
    // The program sources ./lib/lib.sh from its working folder, so it runs correctly only when
    // started in the entry's folder.
    const std::string program = "#!/bin/sh\necho started >> \"" + log + "\"\n. ./lib/lib.sh\nsay run\n";
    const std::string library = "say() { echo \"genuine $1\" >> \"" + log + "\"; }\n";
    const std::string evil = "say() { echo \"evil $1\" >> \"" + log + "\"; }\n";
    const std::string elsewhere = m_home.path() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    testing_support::writeFile(elsewhere + "/lib.sh", evil);
    const auto rewrite = [&](const QString& lib) { testing_support::writeFile(lib.toStdString(), evil); };
    struct Case {
        const char* what;
        std::function<void(const QString& lib)> tamper;
    };
    const Case cases[] = {
        {"rewritten", rewrite},
        {"rewritten and made read-only",
         [&](const QString& lib) {
             rewrite(lib);
             // Read-only does not hide the change; the digest still differs.
             std::filesystem::permissions(lib.toStdString(), std::filesystem::perms::owner_read);
         }},
        {"removed", [](const QString& lib) { ASSERT_TRUE(QFile::remove(lib)); }},
        {"a link to a file elsewhere",
         [&](const QString& lib) {
             ASSERT_TRUE(QFile::remove(lib));
             // A link to outside bytes in place of the library must count as changed.
             std::filesystem::create_symlink(elsewhere + "/lib.sh", lib.toStdString());
         }},
        {"its folder a link to a folder elsewhere",
         [&](const QString& lib) {
             const std::string folder = QFileInfo(lib).absolutePath().toStdString();
             std::filesystem::remove_all(folder);
             // Replacing lib with a directory link moves every file under it elsewhere.
             std::filesystem::create_directory_symlink(elsewhere, folder);
         }},
    };
    const std::string sentinel = m_home.path() + "/sentinel.sh";
    testing_support::writeFile(sentinel, "#!/bin/sh\necho sentinel >> \"" + log + "\"\n");
    std::filesystem::permissions(sentinel, std::filesystem::perms::owner_all);
    const auto ran = [&] { return testing_support::readFile(log); };
    const auto ranUntil = [&](const std::string& expected) {
        return testing_support::waitUntil([&] { return ran() == expected; }, testing_support::kHangDeadline);
    };
    const QString changed = QStringLiteral("该程序的文件已被改动,没有启动。是否重新加载?");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder("7", "42")).removeRecursively();
        QFile::remove(QString::fromStdString(log));
        publish("7", "42", {{"run.sh", program, 0100755}, {"lib/lib.sh", library}});
        PluginManage manage;
        configure(manage);
        ASSERT_EQ(install(manage, entry(1, "7", "42")), ePluginReady);
        manage.openPlugin(1, false);
        // A first, untampered run sets the log baseline that later expectations extend.
        ASSERT_TRUE(ranUntil("started\ngenuine run\n")) << ran();
        const QString lib = folder("7", "42") + "/lib/lib.sh";
        c.tamper(lib);

        {
            // With a no answer nothing runs, so only the sentinel's line is added.
            BoxAnswerer boxes(false);
            manage.openPlugin(1, false);
            EXPECT_EQ(boxes.texts, QStringList{changed});
            // Started after the plug-in's turn: its line ends the wait for what did not run.
            ASSERT_GT(platform::startProgram(sentinel), 0);
            EXPECT_TRUE(ranUntil("started\ngenuine run\nsentinel\n")) << ran();
        }
        {
            // With a yes answer the entry reloads, ending Loading then Ready.
            BoxAnswerer boxes(true);
            QSignalSpy ended(&manage, &PluginManage::sig_download_end);
            manage.openPlugin(1, false);
            EXPECT_EQ(boxes.texts, QStringList{changed});
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return ended.count() == 2; }, testing_support::kHangDeadlineMs));
            EXPECT_EQ(ended.at(0).at(1).value<PluginState>(), ePluginLoading);
            EXPECT_EQ(ended.at(1).at(1).value<PluginState>(), ePluginReady);
        }
        // The reload put back real files and a real folder, not links.
        EXPECT_FALSE(QFileInfo(lib).isSymLink());
        EXPECT_FALSE(QFileInfo(QFileInfo(lib).absolutePath()).isSymLink());
        EXPECT_EQ(testing_support::readFile(lib.toStdString()), library);
        EXPECT_EQ(testing_support::readFile(elsewhere + "/lib.sh"), evil) << "nothing elsewhere was touched";
        manage.openPlugin(1, false);
        // The log keeps growing, so the second start's two lines follow the sentinel's.
        EXPECT_TRUE(ranUntil("started\ngenuine run\nsentinel\nstarted\ngenuine run\n")) << ran();
    }
}

// A load the user asked for that fails says why and offers another. Answered no, the entry
// stays listed and the next start asks to load it again; answered yes once the forum serves
// the archive right, the entry is installed.
TEST_F(PluginManageTest, ALoadTheUserAskedForThatFailsSaysWhyAndOffersAnother) {
    struct Case {
        const char* label;
        std::function<void(PluginManageTest&)> serveBad;
        const char* reason;
    };
    const Case cases[] = {
        {"damaged archive",
         [](PluginManageTest& t) {
             t.serve("module/7/1/file.zip", "<html>not a zip</html>");
             t.serve("module/7/1/file.zip.sig", t.sign("<html>not a zip</html>"));
         },
         "解压失败"},
        {"hostile archive",
         [](PluginManageTest& t) {
             t.publish("7", "1", {{"../../escape.sh", "x"}});
         },
         "解压失败"},
        {"signature of other bytes",
         [](PluginManageTest& t) {
             const std::string base = t.publish("7", "1", {{"run.sh", "x"}}, false);
             t.serve(base + ".sig", t.sign("something else"));
         },
         "签名无效"},
        {"no archive", [](PluginManageTest&) {}, "下载失败"},
    };
    const QString askLoad = QStringLiteral("该程序需要加载后才能使用,是否马上加载?");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(folder("7", "1")).removeRecursively();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Each case starts with nothing served, so only its serveBad content is fetched.
            m_files.clear();
        }
        c.serveBad(*this);
        const QString failed =
            QStringLiteral("该程序加载失败(%1),是否重新加载?").arg(QString::fromUtf8(c.reason));
        PluginManage manage;
        configure(manage);
        PluginInfo info = entry(1, "7", "1");
        manage.addPlugin(info);
        {
            // Yes only to the load question and no to the failure box, so the entry stays listed.
            BoxAnswerer boxes([&](const QString& text) { return text == askLoad; });
            manage.openPlugin(1, false);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return boxes.texts.size() == 2; }, testing_support::kHangDeadlineMs))
                << boxes.texts.join(" / ").toStdString();
            EXPECT_EQ(boxes.texts, (QStringList{askLoad, failed}));
        }
        EXPECT_EQ(manage.entries().first().state, ePluginListed);
        EXPECT_FALSE(QFile::exists(folder("7", "1") + "/lock.tmp"));
        {
            BoxAnswerer boxes([&](const QString& text) {
                // Publishing inside the answer makes the retry, which follows the yes, fetch the
                // mended archive.
                if (text == failed) // the forum has mended its archive meanwhile
                    publish("7", "1", {{"run.sh", "#!/bin/sh\n", 0100755}});
                return true;
            });
            manage.openPlugin(1, false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return manage.entries().first().state == ePluginReady; },
                                        testing_support::kHangDeadlineMs));
            EXPECT_EQ(boxes.texts, (QStringList{askLoad, failed}));
        }
        EXPECT_TRUE(QFile::exists(folder("7", "1") + "/lock.tmp"));
        EXPECT_FALSE(std::filesystem::exists(m_home.path() + "/Documents/Sorvan/IM/escape.sh"));
    }
}

TEST_F(PluginManageTest, AFileOutsideTheEntryFolderIsNeverStarted) {
    publish("7", "42", {{"run.sh", "x"}});
    PluginManage manage;
    configure(manage);
    const std::string outside = m_home.path() + "/evil.sh";
    testing_support::writeFile(outside, "#!/bin/sh\ntouch \"" + m_home.path() + "/evil-ran\"\n");
    std::filesystem::permissions(outside, std::filesystem::perms::owner_all);
    ASSERT_EQ(install(manage, entry(1, "7", "42")), ePluginReady);
    PluginInfo info = entry(1, "7", "42");
    // Climbs out of the entry's folder to the file written in home.
    info.ExeFile = "../../../../../evil.sh";
    // Marked Ready so runLocal takes the start path rather than the load question.
    info.state = ePluginReady;
    BoxAnswerer boxes(true);
    manage.runLocal(info, false);
    QTest::qWait(200);
    EXPECT_FALSE(std::filesystem::exists(m_home.path() + "/evil-ran"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("该程序要启动的文件不在它的安装包中,无法启动!")});
}

} // namespace
