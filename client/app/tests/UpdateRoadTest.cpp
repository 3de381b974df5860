// An update published by the README's steps that leaves the client's version as it was: the
// client offers it, the real updater installs it and restarts the client, and the restarted
// client says so, once, and logs in instead of installing it again and again.
#include "testing/LoginFixture.h"

#include "app/LoginDialog.h"
#include "app/SorvanIM.h"
#include "core/ClientSettings.h"
#include "core/QSkinMessageBox.h"
#include "core/UpdateDialog.h"
#include "panel/QQDialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString ForumVersion = QStringLiteral("20250101");

class UpdateRoadTest : public LoginFixture {
protected:
    void TearDown() override {
        if (UpdateDialog* update = updateDialog()) {
            update->thread()->wait();
            delete update;
        }
        LoginFixture::TearDown();
    }

    // Runs one shell line of the steps in the application folder; its standard output.
    QByteArray sh(const QString& line) {
        QProcess shell;
        shell.setWorkingDirectory(QString::fromStdString(app.path()));
        shell.start("/bin/sh", {"-c", line});
        EXPECT_TRUE(shell.waitForFinished(testing_support::kHangDeadlineMs)) << line.toStdString();
        EXPECT_EQ(shell.exitCode(), 0)
            << line.toStdString() << ": " << shell.readAllStandardError().toStdString();
        return shell.readAllStandardOutput().trimmed();
    }

    // The publisher's steps: a key trusted by config.ocx, the files of the update (a client
    // that notes each start, and config.ocx as the installation has it, so the version stays),
    // the signed list, the version file and the signed updater in the forum's update folder.
    void publish() {
        sh("openssl genpkey -algorithm ed25519 -out update-key.pem");
        setConfig(
            "Server", "UpdateKey",
            sh("openssl pkey -in update-key.pem -pubout -outform DER | tail -c 32 | base64").toStdString());
        sh("mkdir -p files && cp config.ocx files/config.ocx");
        testing_support::writeFile(app.file("files/SV_Client"),
                                   "#!/bin/sh\ncd \"${0%/*}\" && echo started >> restarted.marker\n");
        sh(QStringLiteral("'%1/tools/updater/publish-update' files update update-key.pem")
               .arg(SV_SOURCE_DIR));
        testing_support::writeFile(app.file("update/client_version.txt"),
                                   "UpdateVersion=20240101\nSoftVersion=" + ForumVersion.toStdString() +
                                       "\n");
        // The updater itself, bounded in time so that no test leaves it behind.
        testing_support::writeFile(app.file("update/Zephrun"),
                                   std::string("#!/bin/sh\nexec timeout 60 '") + ZEPHRUN_PROGRAM + "'\n");
        sh("openssl pkeyutl -sign -inkey update-key.pem -rawin -in update/Zephrun -out update/Zephrun.sig");
    }

    QStringList restarts() const {
        QFile marker(QString::fromStdString(app.file("restarted.marker")));
        return marker.open(QIODevice::ReadOnly) ? QString(marker.readAll()).split('\n', Qt::SkipEmptyParts)
                                                : QStringList();
    }

    static UpdateDialog* updateDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* update = qobject_cast<UpdateDialog*>(w))
                return update;
        return nullptr;
    }
};

TEST_F(UpdateRoadTest, AnUpdateThatLeavesTheVersionIsInstalledOnceAndTheLoginGoesOn) {
    startForum([](QJsonObject& site) {
        QJsonObject update = site.value("update").toObject();
        update.insert("cur_version", ForumVersion);
        site.insert("update", update);
    });
    setConfig("Server", "WebSite", site().toStdString());
    publish();
    saveAccount(QStringLiteral("张三"), "zhang123");

    {
        // The run that is offered the update: it starts the updater and ends.
        SorvanIM first;
        QTimer guard; // ends a loop that the exit failed to end, and only this one
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(testing_support::kHangDeadlineMs);
        // The web views of the later tests in this process must outlive the loop's end.
        const QSignalBlocker noAboutToQuit(QCoreApplication::instance());
        EXPECT_EQ(QApplication::exec(), 2) << "the run ends once the updater runs";
        EXPECT_EQ(first.qqDialog(), nullptr) << "no login in the run that updates";
    }
    // The updater installs the files and starts the client again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return restarts().size() == 1; }, testing_support::kHangDeadlineMs));
    if (UpdateDialog* update = updateDialog()) {
        update->thread()->wait();
        delete update;
    }
    const ClientSettings installed(QString::fromStdString(app.file("config.ocx")));
    ASSERT_EQ(installed.getSoftVersion(), "20240101") << "the update left the version as it was";

    // The restarted client: a new process, as far as the client's state goes.
    resetClientState();
    const auto told = std::make_shared<QString>(); // the poller may outlive a failed test
    whenModal([told](QWidget* box) {               // it comes after three steps of the login chain
        *told = box->findChild<QLabel*>("label")->text();
        QMetaObject::invokeMethod(box, "onBtnOk");
    });

    {
        SorvanIM second;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return second.qqDialog() != nullptr; }, testing_support::kHangDeadlineMs))
            << "the login went on";
        EXPECT_EQ(told->toStdString(),
                  "版本20250101的更新已经安装过,但软件版本仍是20240101,不再重复更新,继续登陆。");
        EXPECT_EQ(updateDialog(), nullptr);
        EXPECT_EQ(restarts().size(), 1) << "the updater did not run again";
    }

    // Every later start logs in without a word about it.
    resetClientState();
    told->clear();
    whenModal([told](QWidget* box) {
        *told = box->findChild<QLabel*>("label")->text();
        QMetaObject::invokeMethod(box, "onBtnOk");
    });
    SorvanIM third;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return third.qqDialog() != nullptr; }, testing_support::kHangDeadlineMs))
        << "the login went on";
    EXPECT_EQ(told->toStdString(), "");
    if (told->isEmpty()) // the answer still waits: a box of the test's own takes it
        QSkinMessageBox::showModal(QStringLiteral("probe"), eMessageBoxNotice);
    EXPECT_EQ(updateDialog(), nullptr);
    EXPECT_EQ(restarts().size(), 1);
}

} // namespace
