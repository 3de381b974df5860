#pragma once
// The whole system for the end-to-end test and the figures program: an X display of its own
// (Xvfb, and a window manager when one is installed), the forum and chat server programs on
// free ports with a copy of the demo site, and driven clients (SV_Client with the test hook),
// each in its own installation and home.
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

namespace testing_support {
class XDisplay;
}

namespace system_world {

// Polls `condition` (with the event loop running) until it holds or `ms` passes.
bool waitFor(const std::function<bool()>& condition, int ms = 15000);
void stopProcess(QProcess& process);

// One running client and the line protocol of its hook.
class Client {
public:
    Client(const QString& folder, const QString& config, const QString& display);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    QJsonObject call(const char* name, QJsonObject args = {});
    // Calls until `test` accepts the answer or `ms` passes.
    bool until(const char* name, const QJsonObject& args, const std::function<bool(const QJsonObject&)>& test,
               int ms = 15000);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // Resident memory in kB, from /proc; 0 when unknown.
    long residentKb() const;
    // Its proportional share (shared pages divided among the processes that map them), in kB;
    // 0 when unknown.
    long proportionalKb() const;

private:
    QProcess m_process;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Empty when everything runs, else what did not start.
    QString start(const QString& tempFolder);
    bool startChat();
    void stopChat();
    // A new client in `tempFolder`/`name`, its login window on the way.
    std::unique_ptr<Client> startClient(const QString& name);
    // Posts a thread as the administrator, as the forum's own pages would.
    bool postThread(const QString& title);
    // A PNG of that part of the screen.
    bool screenshot(const QString& path, int x, int y, int width, int height);
    int forumPort() const { return m_forumPort; }
    QString display() const { return m_display; }

private:
    QString config() const;

    QString m_folder;
    QString m_display;
    QString m_sitePath;
    QString m_updateKey;
    int m_forumPort = 0;
    int m_chatPort = 0;
    int m_filePort = 0;
    std::unique_ptr<testing_support::XDisplay> m_xvfb;
    QProcess m_wm;
    QProcess m_forum;
    QProcess m_chat;
};

} // namespace system_world
