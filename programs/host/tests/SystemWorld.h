#pragma once
// The whole system for the end-to-end test and the figures program: an X display of its own
// (Xvfb, and openbox when it is installed), the forum and chat server programs on
// free ports with a copy of the demo site, and driven clients (SV_Client with the test hook),
// each in its own installation and home.
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include "testing/TestSupport.h"

#include <functional>
#include <memory>

namespace testing_support {
class SessionBus;
class WindowManager;
class XDisplay;
} // namespace testing_support

namespace system_world {

// Polls `condition` (with the event loop running) until it holds or `ms` passes.
bool waitFor(const std::function<bool()>& condition, int ms = testing_support::kHangDeadlineMs);
void stopProcess(QProcess& process);
// The running Talvik processes (mini pages) that `pid` started.
QList<int> talviksOf(qint64 pid);

// One running client and the line protocol of its hook.
class Client {
public:
    // On `display`; on the session bus at `busAddress`, or on none when it is empty.
    Client(const QString& folder, const QString& config, const QString& display, const QString& busAddress);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The answer to one command; {"ok": false, "error": ...} when none came in time.
    QJsonObject call(const char* name, QJsonObject args = {});
    // Calls until `test` accepts the answer or `ms` passes.
    bool until(const char* name, const QJsonObject& args, const std::function<bool(const QJsonObject&)>& test,
               int ms = testing_support::kHangDeadlineMs);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // How the client ended ("crashed", "exited with code 2"); empty while it runs.
    QString endText() const;
    // The last lines of what the client wrote to its standard error.
    QString logTail(int lines = 20) const;
    qint64 pid() const { return m_process.processId(); }
    // Resident memory in kB, from /proc; 0 when unknown.
    long residentKb() const;
    // Its proportional share (shared pages divided among the processes that map them), in kB;
    // 0 when unknown.
    long proportionalKb() const;

private:
    QProcess m_process;
    QString m_log;
    int m_seq = 0; // of the last command, echoed by its answer
};

// A window as the window manager lists it (_NET_CLIENT_LIST), read with xprop.
struct DesktopWindow {
    quint64 id = 0;
    QString title;
    QStringList states; // _NET_WM_STATE_..., without the prefix
    QStringList types;  // _NET_WM_WINDOW_TYPE_..., without the prefix, preferred first
    qint64 pid = 0;     // of the program that shows it (_NET_WM_PID)
    // What a task bar shows: a normal or dialog window not asking to be left out.
    bool inTaskBar() const;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Empty when everything runs, else what did not start.
    QString start(const QString& tempFolder);
    // With a limit, its files may grow to that many bytes at most, as on a full disk.
    bool startChat(qint64 fileSizeLimit = 0);
    void stopChat();
    // The forum again on its port and store, as before.
    bool startForum();
    void stopForum();
    // A session bus of the world's own, which the clients started afterwards use; its address,
    // empty when dbus-daemon does not run.
    QString startSessionBus();
    // A new client in `tempFolder`/`name`, its login window on the way; with `chatPort`, it
    // reaches the chat server there (a stretch of network of the test's) instead.
    std::unique_ptr<Client> startClient(const QString& name, int chatPort = 0);
    // Posts a thread as the administrator, as the forum's own pages would.
    bool postThread(const QString& title);
    // Makes the administrator (王五) and `fid` friends on the forum, as his client would; false
    // when the forum did not keep it.
    bool adminBefriends(int fid);
    // The uids of the member's friends as the forum lists them; empty when it does not answer.
    QList<int> forumFriends(int uid);
    // The window manager's windows; empty without a window manager (or without xprop).
    QList<DesktopWindow> desktopWindows();
    // Whether a window manager runs on the display.
    bool hasWindowManager() const { return m_wm != nullptr; }
    // The frame of a window as the window manager placed it, in the clients' pixels; empty
    // when the window is unknown.
    QRect frameOf(quint64 window);
    // The frame of the window titled `title` that process `pid` shows; empty when there is none.
    QRect frameOf(qint64 pid, const QString& title);
    // A PNG of that part of the screen, given in the clients' pixels (QT_SCALE_FACTOR).
    bool screenshot(const QString& path, int x, int y, int width, int height);
    int forumPort() const { return m_forumPort; }
    int chatPort() const { return m_chatPort; }
    QString display() const { return m_display; }

private:
    QString config(int chatPort) const;
    // The body of the forum's answer to a plug-in action; empty when it gave none.
    QByteArray forumGet(const QByteArray& query);

    QString m_folder;
    QString m_display;
    QString m_sitePath;
    QString m_updateKey;
    double m_scale = 1.0;
    int m_forumPort = 0;
    int m_chatPort = 0;
    int m_filePort = 0;
    std::unique_ptr<testing_support::XDisplay> m_xvfb;
    std::unique_ptr<testing_support::SessionBus> m_bus;
    std::unique_ptr<testing_support::WindowManager> m_wm;
    QProcess m_forum;
    QProcess m_chat;
};

} // namespace system_world
