// The host program as a user starts it: from some other folder, with its installation
// (executable, libraries, config.ocx, Skins) in a folder of its own.
#include "testing/TestSupport.h"
#include "testing/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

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

// Whether the process has mapped Qt's OpenGL integration for X or Mesa's GL driver (the
// libraries that only dispatch GL calls are linked anyway and small); "" when it has not yet
// mapped Qt's X11 plug-in (nothing to tell yet).
QString openGlIn(qint64 pid) {
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = maps.readAll();
    if (!text.contains("libQt5XcbQpa"))
        return {};
    return text.contains("xcb-glx-integration") || text.contains("libGLX_mesa") ? "loaded" : "not loaded";
}

// Each program that shows windows, on an X display, as the user's environment has it.
struct Program {
    const char* name;
    QStringList args;
};

// Starts each program at once; gives how each stands with OpenGL once its X11 plug-in has
// had a moment to load what it loads.
QStringList openGlOf(const QList<Program>& programs, const QProcessEnvironment& env, const QString& cwd) {
    std::vector<std::unique_ptr<QProcess>> running;
    for (const Program& p : programs) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->setProcessEnvironment(env);
        running.back()->setWorkingDirectory(cwd);
        running.back()->start(QString(SV_APP_DIR) + "/" + p.name, p.args);
        running.back()->waitForStarted(5000);
    }
    QStringList result;
    for (std::size_t i = 0; i < running.size(); ++i) {
        const qint64 pid = running[i]->processId();
        waitUntil([&] { return !openGlIn(pid).isEmpty(); }, std::chrono::seconds(20));
        QThread::msleep(1000);
        result << QString("%1: %2").arg(programs[static_cast<int>(i)].name, openGlIn(pid));
    }
    for (auto& process : running) {
        process->kill();
        process->waitForFinished(5000);
    }
    return result;
}

TEST(HostPrograms, ProgramsThatShowWindowsLeaveOpenGlUnloadedUnlessTheUserAsks) {
    testing_support::XDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    const QString home = QString::fromStdString(dir.file("home"));
    QDir().mkpath(home);
    makeInstallation(QString::fromStdString(dir.file("app")));
    const QString picture = QString::fromStdString(dir.file("p.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    QProcessEnvironment env = clientEnv(dir);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromStdString(display.name()));
    env.remove("QT_XCB_GL_INTEGRATION");
    const QList<Program> programs{{"Pictaro", {picture}},
                                  {"Glimmet", {home, "0"}},
                                  {"Talvik", {"showqq", "http://127.0.0.1:9/"}},
                                  {"Maridel", {}},
                                  {"Zephrun", {}}};
    QStringList expected;
    for (const Program& p : programs)
        expected << QString("%1: not loaded").arg(p.name);
    EXPECT_EQ(openGlOf(programs, env, home).join(", ").toStdString(), expected.join(", ").toStdString());

    // The client as the user starts it; and as they ask for OpenGL.
    QProcess sv;
    sv.setProcessEnvironment(env);
    sv.setWorkingDirectory(home);
    for (const char* integration : {"", "xcb_glx"}) {
        if (*integration)
            env.insert("QT_XCB_GL_INTEGRATION", integration);
        sv.setProcessEnvironment(env);
        sv.start(QString::fromStdString(dir.file("app/SV_Client")), QStringList());
        ASSERT_TRUE(sv.waitForStarted(5000));
        const qint64 pid = sv.processId();
        EXPECT_TRUE(waitUntil([&] { return !openGlIn(pid).isEmpty(); }, std::chrono::seconds(20)));
        // Asked for, OpenGL may come long after the X11 plug-in on a loaded machine: waited for.
        // Not asked for, a moment shows whether it comes anyway.
        if (*integration)
            waitUntil([&] { return openGlIn(pid) == "loaded"; }, std::chrono::seconds(20));
        else
            QThread::msleep(1000);
        EXPECT_EQ(openGlIn(pid).toStdString(), *integration ? "loaded" : "not loaded") << integration;
        sv.kill();
        sv.waitForFinished(5000);
    }
}

} // namespace
