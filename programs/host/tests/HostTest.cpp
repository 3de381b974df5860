// The host program as a user starts it: from some other folder, with its installation
// (executable, libraries, config.ocx, Skins) in a folder of its own.
#include "testing/TestSupport.h"
#include "testing/XDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>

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
    QElapsedTimer clock;
    clock.start();
    client.start(app + "/SV_Client", QStringList());
    ASSERT_TRUE(client.waitForStarted(testing_support::kHangDeadlineMs));

    // Running: it opened the installation's database and wrote back its config.ocx.
    const auto clearCache = [&] {
        QSettings ini(app + "/config.ocx", QSettings::IniFormat);
        return ini.value("Client/ClearCache").toString();
    };
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(app + "/data.ocx") && clearCache() == "0"; }));
    EXPECT_EQ(client.state(), QProcess::Running);
    const qint64 startMs = clock.restart();

    // The end of the session runs the client's own exit.
    ::kill(static_cast<pid_t>(client.processId()), GetParam().number);
    ASSERT_TRUE(client.waitForFinished(testing_support::kHangDeadlineMs));
    const qint64 exitMs = clock.elapsed();
    std::printf("SV_Client started in %lld ms and ended in %lld ms after %s\n",
                static_cast<long long>(startMs), static_cast<long long>(exitMs), GetParam().name);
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

// The executable mappings of Qt's OpenGL integrations for X and of Mesa's GL drivers (the
// libraries that only dispatch GL calls are linked anyway and small), as /proc shows them.
QStringList openGlMappings(qint64 pid) {
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {"(no /proc/" + QString::number(pid) + "/maps)"};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1].size() < 3 || fields[1][2] != 'x')
            continue;
        const QByteArray& file = fields[5];
        if (file.contains("xcb-glx-integration") || file.contains("xcb-egl-integration") ||
            file.contains("libGLX_mesa") || file.contains("libEGL_mesa"))
            found << QString::fromUtf8(line.simplified());
    }
    return found;
}

int ignoreXError(Display*, XErrorEvent*) {
    return 0; // a window that went before its owner was asked for
}

// The processes that have mapped a window on a display, learnt from the display's own map
// events: by then Qt's X11 plug-in has made (or not made) its OpenGL integration.
class MappedWindows {
public:
    explicit MappedWindows(const std::string& display)
        : m_x(XOpenDisplay(display.c_str())), m_oldHandler(XSetErrorHandler(ignoreXError)) {
        if (!m_x)
            return;
        m_pidAtom = XInternAtom(m_x, "_NET_WM_PID", False);
        XSelectInput(m_x, DefaultRootWindow(m_x), SubstructureNotifyMask);
        XSync(m_x, False); // selected before any program starts
    }
    ~MappedWindows() {
        if (m_x)
            XCloseDisplay(m_x);
        XSetErrorHandler(m_oldHandler);
    }
    MappedWindows(const MappedWindows&) = delete;
    MappedWindows& operator=(const MappedWindows&) = delete;

    bool connected() const { return m_x != nullptr; }

    // Waits until `process` has mapped a window; false when it ends first or never does so
    // within a limit that only a hung program reaches.
    bool waitFor(QProcess& process) {
        const qint64 pid = process.processId();
        const auto deadline = std::chrono::steady_clock::now() + testing_support::kHangDeadline;
        while (!m_mapped.count(pid)) {
            if (process.waitForFinished(0) || std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd ready{ConnectionNumber(m_x), POLLIN, 0};
            if (!XPending(m_x))
                ::poll(&ready, 1, 100); // and a look at whether the process has ended
            while (XPending(m_x)) {
                XEvent event;
                XNextEvent(m_x, &event);
                if (event.type == MapNotify)
                    m_mapped.insert(pidOf(event.xmap.window));
            }
        }
        return true;
    }

private:
    qint64 pidOf(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        qint64 pid = 0;
        if (XGetWindowProperty(m_x, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display* m_x;
    XErrorHandler m_oldHandler;
    Atom m_pidAtom = None;
    std::set<qint64> m_mapped;
};

// Each program that shows windows, on an X display, as the user's environment has it.
struct Program {
    QString name;
    QString executable;
    QStringList args;
};

// Starts each program at once; gives the OpenGL mappings of each once it has shown a window,
// one "<name>: <mapping lines>" each.
QStringList openGlOf(const QList<Program>& programs, const QProcessEnvironment& env, const QString& cwd,
                     MappedWindows& windows) {
    std::vector<std::unique_ptr<QProcess>> running;
    for (const Program& p : programs) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->setProcessEnvironment(env);
        running.back()->setWorkingDirectory(cwd);
        running.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        running.back()->start(p.executable, p.args);
    }
    QStringList result;
    for (std::size_t i = 0; i < running.size(); ++i) {
        QProcess& process = *running[i];
        const QString name = programs[static_cast<int>(i)].name;
        if (!process.waitForStarted(testing_support::kHangDeadlineMs) || !windows.waitFor(process))
            result << name + ": showed no window";
        else
            result << name + ": " + openGlMappings(process.processId()).join("; ");
    }
    for (auto& process : running) {
        process->kill();
        process->waitForFinished(testing_support::kHangDeadlineMs);
    }
    return result;
}

TEST(HostPrograms, ProgramsThatShowWindowsLeaveOpenGlUnloadedUnlessTheUserAsks) {
    testing_support::XDisplay display;
    if (display.error() == "Xvfb is not installed")
        GTEST_SKIP() << display.error();
    ASSERT_FALSE(display.name().empty()) << display.error();
    MappedWindows windows(display.name());
    ASSERT_TRUE(windows.connected());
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
    const auto built = [](const char* name) { return QString(SV_APP_DIR) + "/" + name; };
    const Program client{"SV_Client", QString::fromStdString(dir.file("app/SV_Client")), {}};
    const QList<Program> programs{{"Pictaro", built("Pictaro"), {picture}},
                                  {"Glimmet", built("Glimmet"), {home, "0"}},
                                  {"Talvik", built("Talvik"), {"showqq", "http://127.0.0.1:9/"}},
                                  {"Maridel", built("Maridel"), {}},
                                  {"Zephrun", built("Zephrun"), {}},
                                  client};
    QStringList unloaded;
    for (const Program& p : programs)
        unloaded << p.name + ": ";
    EXPECT_EQ(openGlOf(programs, env, home, windows).join("\n").toStdString(),
              unloaded.join("\n").toStdString());

    // Asked for, the client's X11 plug-in has loaded its OpenGL integration by its first window.
    env.insert("QT_XCB_GL_INTEGRATION", "xcb_glx");
    const QString asked = openGlOf({client}, env, home, windows).value(0);
    EXPECT_TRUE(asked.contains("xcb-glx-integration")) << asked.toStdString();
}

} // namespace
