// The host program as a user starts it: from some other folder, with its installation
// (executable, libraries, config.ocx, Skins) in a folder of its own.
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using testing_support::TempDir;
using testing_support::waitUntil;

// A private installation: a copy of the executable (its folder is where the client looks),
// the libraries beside it, and a config.ocx of the test's own.
void makeInstallation(const QString& app) {
    ASSERT_TRUE(QDir().mkpath(app));
    ASSERT_TRUE(QFile::copy(SV_CLIENT_EXE, app + "/SV_Client"));
    QFile::setPermissions(app + "/SV_Client", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDir built(SV_APP_DIR);
    for (const QString& lib : built.entryList({"*.so*"}, QDir::Files))
        ASSERT_TRUE(QFile::link(built.filePath(lib), app + "/" + lib));
    ASSERT_TRUE(QFile::link(built.filePath("Skins"), app + "/Skins"));
    testing_support::writeFile((app + "/config.ocx").toStdString(),
                               "[Server]\r\nWebSite=http://127.0.0.1:9\r\n[Client]\r\nSoftName=HostTest\r\n"
                               "SoftVersion=1.0\r\nToolsVersion=0\r\nClearCache=1\r\n");
}

QProcessEnvironment clientEnv(const TempDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(dir.file("home")));
    env.insert("XDG_DOCUMENTS_DIR", QString::fromStdString(dir.file("home/Documents")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.file("home/.config")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Each signal by which a desktop session or a terminal ends a program.
struct EndSignal {
    int number;
    const char* name;
};

void PrintTo(const EndSignal& s, std::ostream* out) {
    *out << s.name;
}

class Host : public ::testing::TestWithParam<EndSignal> {};

TEST_P(Host, StartedFromAnotherFolderUsesItsInstallationAndEndsWithTheClientsCode) {
    TempDir dir;
    const QString app = QString::fromStdString(dir.file("app"));
    const QString elsewhere = QString::fromStdString(dir.file("elsewhere"));
    makeInstallation(app);
    QDir().mkpath(elsewhere);

    QProcess client;
    client.setProcessEnvironment(clientEnv(dir));
    client.setWorkingDirectory(elsewhere);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(app + "/SV_Client", QStringList());
    ASSERT_TRUE(client.waitForStarted(5000));

    // Running: it opened the installation's database and wrote back its config.ocx.
    const auto clearCache = [&] {
        QSettings ini(app + "/config.ocx", QSettings::IniFormat);
        return ini.value("Client/ClearCache").toString();
    };
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(app + "/data.ocx") && clearCache() == "0"; },
                          std::chrono::seconds(20)));
    EXPECT_EQ(client.state(), QProcess::Running);

    // The end of the session runs the client's own exit.
    ::kill(static_cast<pid_t>(client.processId()), GetParam().number);
    ASSERT_TRUE(client.waitForFinished(15000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 2);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EndSignals, Host,
                         ::testing::Values(EndSignal{SIGTERM, "SIGTERM"}, EndSignal{SIGHUP, "SIGHUP"},
                                           EndSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<EndSignal>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
