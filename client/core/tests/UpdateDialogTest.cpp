#include "testing/LoginFixture.h"

#include "core/ClientSettings.h"
#include "core/UpdateDialog.h"

#include <QFile>
#include <QLabel>

#include <sodium.h>

#include <gtest/gtest.h>

namespace {

TEST(ClientVersionFile, ReadsEightCharactersAfterEachKey) {
    const struct {
        const char* text;
        bool placed;
        const char* update;
        const char* soft;
    } cases[] = {
        {"UpdateVersion=20240101\nSoftVersion=20240201\n", true, "20240101", "20240201"},
        {"junk SoftVersion=20240201 UpdateVersion=20240101", true, "20240101", "20240201"},
        {"UpdateVersion=2024\nSoftVersion=1", true, "2024\nSof", "1"},
        {"SoftVersion=20240201", false, "", "20240201"},
        {"UpdateVersion", true, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const ClientVersionFile f = ClientVersionFile::parse(c.text);
        EXPECT_EQ(f.placed, c.placed) << c.text;
        EXPECT_EQ(f.updateVersion, QString(c.update)) << c.text;
        EXPECT_EQ(f.softVersion, QString(c.soft)) << c.text;
    }
}

// A publisher with its own key, an update folder on the forum and an updater that leaves a
// mark when it runs.
class UpdateCheckTest : public LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_public, m_secret);
        UpdateDialog::setExitHandler([this] { ++exits; });
    }
    void TearDown() override {
        UpdateDialog::setExitHandler({});
        LoginFixture::TearDown();
    }

    void start(const std::string& versionFile, int selfUpdate = 0, const QString& forumVersion = {}) {
        testing_support::writeFile(app.file("update/client_version.txt"), versionFile);
        startForum([selfUpdate, forumVersion](QJsonObject& site) {
            QJsonObject update = site.value("update").toObject();
            update.insert("is_update_seft", selfUpdate);
            if (!forumVersion.isEmpty())
                update.insert("cur_version", forumVersion);
            site.insert("update", update);
        });
        char key[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(key, sizeof key, m_public, sizeof m_public, sodium_base64_VARIANT_ORIGINAL);
        setConfig("Server", "UpdateKey", key);
    }

    // The updater the folder offers, signed (or not) by the publisher; by default a script
    // that leaves a mark when it runs.
    void publishUpdater(bool goodSignature, const std::string& program = {}) {
        const std::string body = program.empty() ? marker("updater-ran") : program;
        testing_support::writeFile(app.file("update/Zephrun"), body);
        testing_support::writeFile(app.file("update/Zephrun.sig"), signature(body, goodSignature));
    }
    std::string signature(const std::string& body, bool good) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                             m_secret);
        if (!good)
            sig[0] ^= 1;
        return std::string(reinterpret_cast<char*>(sig), sizeof sig);
    }
    // A script that writes `mark` into the application folder.
    std::string marker(const std::string& mark) const {
        return "#!/bin/sh\necho ran > \"" + app.file(mark) + "\"\n";
    }
    bool ran(const std::string& mark) const { return QFile::exists(QString::fromStdString(app.file(mark))); }

    // Runs one check to its end and returns the label's last text.
    QString runCheck() {
        auto* dialog = new UpdateDialog(nullptr);
        dialog->show();
        dialog->start();
        EXPECT_TRUE(dialog->thread()->wait(testing_support::kHangDeadlineMs));
        QCoreApplication::sendPostedEvents(); // the state texts queued before it ended
        const QString text = dialog->stateLabel()->text();
        delete dialog;
        return text;
    }

    int exits = 0;

private:
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
};

TEST_F(UpdateCheckTest, NewerVersionRunsTheSignedUpdaterAndEndsTheClient) {
    start("UpdateVersion=20240301\nSoftVersion=20240301\n");
    publishUpdater(true);
    EXPECT_EQ(runCheck(), QStringLiteral("正在启动更新程序,请稍候..."));
    EXPECT_TRUE(QFile::exists("Zephrun"));
    EXPECT_TRUE(testing_support::waitUntil(
        [this] { return QFile::exists(QString::fromStdString(app.file("updater-ran"))); }));
    EXPECT_EQ(exits, 1);
}

// The updater's start is noted in config.ocx (the updater carries the note across the
// update). Checked again at the version of the note, the same forum version installs nothing;
// at another version it is installed as before.
TEST_F(UpdateCheckTest, AnUpdateThatDidNotTakeIsNotInstalledAgain) {
    start("UpdateVersion=20240301\nSoftVersion=20240301\n", 0, "20240301");
    publishUpdater(true);
    ASSERT_EQ(runCheck(), QStringLiteral("正在启动更新程序,请稍候..."));
    ASSERT_TRUE(testing_support::waitUntil([this] { return ran("updater-ran"); }));
    ClientSettings settings(QString::fromStdString(app.file("config.ocx")));
    EXPECT_EQ(settings.getUpdateTried(), "20240301");
    EXPECT_EQ(settings.getUpdateTriedFrom(), "20240101");

    QFile::remove(QString::fromStdString(app.file("updater-ran")));
    EXPECT_EQ(runCheck(), QStringLiteral("此版本的更新已经安装过,但软件版本没有改变,不再重复更新!"));
    EXPECT_FALSE(ran("updater-ran"));
    EXPECT_EQ(exits, 1);

    SessionInfo::instance()->setSoftVersion("20240201");
    EXPECT_EQ(runCheck(), QStringLiteral("正在启动更新程序,请稍候..."));
    EXPECT_TRUE(testing_support::waitUntil([this] { return ran("updater-ran"); }));
    EXPECT_EQ(settings.getUpdateTriedFrom(), "20240201");
    EXPECT_EQ(exits, 2);
}

TEST_F(UpdateCheckTest, BadSignatureRunsNothing) {
    start("UpdateVersion=20240301\nSoftVersion=20240301\n");
    publishUpdater(false);
    const QString text = runCheck();
    EXPECT_TRUE(text.startsWith(QStringLiteral("更新失败,下载文件失败： "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("/update/Zephrun"));
    EXPECT_FALSE(QFile::exists("Zephrun"));
    EXPECT_FALSE(QFile::exists("Zephrun.download"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(app.file("updater-ran"))));
    EXPECT_EQ(exits, 0);
}

// The state names the forum's download address: markup in it shows as text.
TEST_F(UpdateCheckTest, TheForumsAddressShowsAsTextInTheState) {
    testing_support::writeFile(app.file("update/client_version.txt"),
                               "UpdateVersion=20240301\nSoftVersion=20240301\n");
    QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(app.file("p.png")));
    const QString address = "http://127.0.0.1:9/" + markupText(QString::fromStdString(app.file("p.png")));
    startForum([&](QJsonObject& site) {
        QJsonObject update = site.value("update").toObject();
        update.insert("update_url", address);
        site.insert("update", update);
    });
    UpdateDialog dialog(nullptr);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    dialog.start();
    ASSERT_TRUE(dialog.thread()->wait(testing_support::kHangDeadlineMs));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dialog.stateLabel()->text().contains(markupText(QString::fromStdString(app.file("p.png")))))
        << dialog.stateLabel()->text().toStdString();
    EXPECT_FALSE(labelShowsMarkup(dialog.stateLabel()));
}

// The installation may hold an updater without its signature (as shipped) or one changed
// since: it counts as absent, and the signed one is fetched, checked and run in its place.
TEST_F(UpdateCheckTest, AnInstalledUpdaterThatDoesNotVerifyIsFetchedAgainBeforeItRuns) {
    start("UpdateVersion=20240101\nSoftVersion=20240301\n");
    publishUpdater(true);
    const struct {
        const char* what;
        bool withSignature;
    } cases[] = {{"no signature beside it", false}, {"changed since it was signed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case an installation of its own: no note of an earlier updater start.
        ASSERT_TRUE(ClientSettings(QString::fromStdString(app.file("config.ocx"))).setUpdateTried({}, {}));
        testing_support::writeFile(app.file("Zephrun"), marker("installed-ran"));
        QFile::remove("Zephrun.sig");
        if (c.withSignature)
            testing_support::writeFile(app.file("Zephrun.sig"), signature("something else", true));
        const int fetchesBefore = hits("/update/Zephrun");
        const int exitsBefore = exits;
        EXPECT_EQ(runCheck(), QStringLiteral("正在启动更新程序,请稍候..."));
        EXPECT_EQ(hits("/update/Zephrun"), fetchesBefore + 1);
        EXPECT_TRUE(testing_support::waitUntil([this] { return ran("updater-ran"); }));
        EXPECT_FALSE(ran("installed-ran"));
        EXPECT_EQ(exits, exitsBefore + 1);
        QFile::remove(QString::fromStdString(app.file("updater-ran")));
    }
}

// Each of the two checks on its own: the one before running (the download is never asked to
// replace anything usable) and the one on the download (no run follows to hide its loss).
TEST_F(UpdateCheckTest, NeitherCheckLetsAnUnsignedUpdaterThrough) {
    // Before running: the installed updater does not verify and no signed one can be had.
    start("UpdateVersion=20240101\nSoftVersion=20240301\n");
    publishUpdater(false);
    testing_support::writeFile(app.file("Zephrun"), marker("installed-ran"));
    EXPECT_TRUE(runCheck().startsWith(QStringLiteral("更新失败,下载文件失败： ")));
    EXPECT_FALSE(ran("installed-ran"));
    EXPECT_FALSE(ran("updater-ran"));
    EXPECT_EQ(exits, 0);

    // On the download: nothing is to run, the updater is missing and the download is badly
    // signed: it is not installed.
    QFile::remove("Zephrun");
    testing_support::writeFile(app.file("update/client_version.txt"),
                               "UpdateVersion=20240101\nSoftVersion=20240101\n");
    EXPECT_TRUE(runCheck().startsWith(QStringLiteral("更新失败,下载文件失败： ")));
    EXPECT_FALSE(QFile::exists("Zephrun"));
    EXPECT_FALSE(QFile::exists("Zephrun.sig"));
    EXPECT_FALSE(QFile::exists("Zephrun.download"));
}

// A signed updater that cannot be started (its interpreter does not exist): the client says
// so and stays.
TEST_F(UpdateCheckTest, AnUpdaterThatCannotStartKeepsTheClient) {
    start("UpdateVersion=20240301\nSoftVersion=20240301\n");
    publishUpdater(true, "#!/nonexistent/interpreter\n");
    EXPECT_EQ(runCheck(), QStringLiteral("更新失败,无法启动更新程序!"));
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateCheckTest, OutcomesWithoutUpdate) {
    start("UpdateVersion=20240101\nSoftVersion=20240101\n");
    publishUpdater(true);
    testing_support::writeFile(app.file("Zephrun"), "present");
    EXPECT_EQ(runCheck(), QStringLiteral("当前已是最新版本,无需更新!"));
    EXPECT_EQ(hits("/update/Zephrun"), 0);

    QFile::remove("Zephrun");
    EXPECT_EQ(runCheck(), QStringLiteral("当前已是最新版本,无需更新!"));
    EXPECT_EQ(hits("/update/Zephrun"), 1) << "a missing updater is fetched";
    EXPECT_TRUE(QFile::exists("Zephrun"));

    testing_support::writeFile(app.file("update/client_version.txt"),
                               "UpdateVersion=20240101\nSoftVersion=20230101\n");
    EXPECT_EQ(runCheck(), QStringLiteral("当前软件版本高于插件版本，请先更新插件!"));
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateCheckTest, SelfUpdateSiteStopsAtOnce) {
    start("UpdateVersion=20240301\nSoftVersion=20240301\n", 1);
    publishUpdater(true);
    EXPECT_EQ(runCheck(), QStringLiteral("自动更新功能已关闭!"));
    EXPECT_EQ(hits("/update/client_version.txt"), 0);
}

TEST_F(UpdateCheckTest, MisplacedVersionFileIsShown) {
    start("SoftVersion=20240301\n");
    QString shown;
    whenModal([&](QWidget* box) {
        shown = box->findChild<QLabel*>("label")->text();
        box->close();
    });
    auto* dialog = new UpdateDialog(nullptr);
    dialog->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(shown,
              QStringLiteral("更新失败!请检查文件%1/update/client_version.txt是否正确放置").arg(site()));
    delete dialog;
}

} // namespace

namespace {

TEST_F(UpdateCheckTest, ClosingDuringTheCheckWaitsForItsEnd) {
    start("UpdateVersion=20240101\nSoftVersion=20240101\n");
    forum->setActionDelay("get_info", 600);
    QPointer<UpdateDialog> dialog = new UpdateDialog(nullptr);
    dialog->show();
    dialog->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hits("/plugin.php?quol:get_info") == 1; },
                                testing_support::kHangDeadlineMs));
    dialog->close();
    ASSERT_FALSE(dialog.isNull()) << "the running check is not cut off";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, testing_support::kHangDeadlineMs))
        << "gone once it has ended";
}

} // namespace
