/*
 * Builds and drives a whole test system: a private X display with an optional window manager, the
 * forum and chat server programs on free local ports, and clients each run from their own
 * installation folder. World::start has to succeed before anything else is used, because it sets
 * the folder, display, ports, site copy and publisher key that startForum, startChat, config and
 * startClient read. Each Client talks to its process through JSON lines on standard input, and
 * replies arrive as "@@ "-prefixed lines on standard output. Forum actions go over HTTP, and
 * window facts come from xprop and xwininfo run on the same display.
 */
#include "SystemWorld.h"

#include "testing/RealInput.h"
#include "testing/SessionBus.h"
#include "testing/TestSupport.h"
#include "testing/XDisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTextCodec>
#include <QUrl>

#include <algorithm>

namespace system_world {
namespace {

// A port counts as listening when a local TCP connection opens within 200 ms, so callers poll this
// through waitFor rather than relying on one try.
bool listening(int port) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

// Copies a folder of the demo site beside the site's copy, which names it relatively.
bool copyFolder(const QString& from, const QString& to) {
    // Each file is copied to `to` plus its path below `from`: from "/d/plugins", the file
    // "/d/plugins/a/b.js" becomes to + "/a/b.js". QFile::copy does not overwrite an existing
    // target, so copying into a filled folder fails.
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace

// Between checks, QTest::qWait spins the event loop for 20 ms, so sockets and processes of this
// thread keep working while it waits. The condition is checked once more after the deadline only
// if the wait happened to end exactly then.
bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Asks politely first with SIGTERM and kills the process only when it has not ended within the
// hang deadline. A process that never started is left alone.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(testing_support::kHangDeadlineMs)) {
        process.kill();
        process.waitForFinished(testing_support::kHangDeadlineMs);
    }
}

// Scans every numeric /proc entry's stat line, such as "1234 (Talvik) S 1000 ...". The fields
// after the last ')' plus a space are the state "S" and the parent pid "1000". A process counts
// when its name is Talvik, its parent is `pid` and it is not a zombie ("Z").
QList<int> talviksOf(qint64 pid) {
    QList<int> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const int child = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.contains("(Talvik)") && fields.size() > 1 && fields.at(1).toLongLong() == pid &&
            fields.at(0) != "Z")
            found << child;
    }
    return found;
}

Client::Client(const QString& folder, const QString& config, const QString& display,
               const QString& busAddress) {
    // An installation of its own: the built folder's files by link, its own config.ocx, and
    // the driven client under the name the client looks for.
    const QString app = folder + "/app";
    // Every entry of the built folder is linked, except the config, the data file, the client and
    // the sv_ server programs. This gives the client its own config.ocx and lets it run the driven
    // build in place of the normal one.
    QDir().mkpath(app);
    const QDir built(SV_APP_DIR);
    for (const QString& entry : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry == "config.ocx" || entry == "data.ocx" || entry == "SV_Client" || entry.startsWith("sv_"))
            continue;
        QFile::link(built.filePath(entry), app + "/" + entry);
    }
    QFile::copy(SV_DRIVEN_EXE, app + "/SV_Client");
    // The copy gets owner-only read, write and execute, since QFile::copy may not carry the
    // execute bit the process start needs.
    QFile::setPermissions(app + "/SV_Client", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(app + "/config.ocx");
    if (file.open(QIODevice::WriteOnly))
        file.write(config.toUtf8());
    file.close();
    QDir().mkpath(folder + "/home/Documents");
    // HOME, the XDG folders and the working directory all point into `folder`, so clients running
    // at the same time never share settings or documents.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", folder + "/home");
    env.insert("XDG_DOCUMENTS_DIR", folder + "/home/Documents");
    env.insert("XDG_CONFIG_HOME", folder + "/home/.config");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("QT_XCB_GL_INTEGRATION"); // the client's own choice
    if (!busAddress.isEmpty())
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(folder + "/home");
    // Standard output carries the hook's replies read by call(). Standard error goes to
    // client.log, which logTail reads.
    m_process.setReadChannel(QProcess::StandardOutput);
    m_log = folder + "/client.log";
    m_process.setStandardErrorFile(m_log);
    m_process.start(app + "/SV_Client", QStringList());
    m_process.waitForStarted(testing_support::kHangDeadlineMs);
}

Client::~Client() {
    // Closing stdin asks the hook to end the client. Only if it has not ended within the deadline
    // is it stopped with stopProcess.
    m_process.closeWriteChannel(); // the hook ends the client when its input closes
    if (!m_process.waitForFinished(testing_support::kHangDeadlineMs))
        stopProcess(m_process);
}

// Each command gets the next sequence number and goes out as one compact JSON line. Output lines
// without the "@@ " prefix are ordinary client output and are dropped. A reply whose seq differs,
// say 2 while waiting for 3, is read and discarded too. The wait ends early if the process stops
// running.
QJsonObject Client::call(const char* name, QJsonObject args) {
    args["cmd"] = name;
    args["seq"] = ++m_seq;
    m_process.write(QJsonDocument(args).toJson(QJsonDocument::Compact) + "\n");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < testing_support::kHangDeadlineMs && m_process.state() == QProcess::Running) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            if (!line.startsWith("@@ "))
                continue;
            const QJsonObject reply = QJsonDocument::fromJson(line.mid(3)).object();
            if (reply["seq"].toInt() == m_seq) // a late answer to an earlier call is passed over
                return reply;
        }
        m_process.waitForReadyRead(100);
    }
    // The failure reply tells apart a client that is alive but silent from one that has ended,
    // using endText.
    return {{"ok", false}, {"error", isRunning() ? "no answer" : "the client " + endText()}};
}

QString Client::endText() const {
    if (isRunning())
        return QString();
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    return QStringLiteral("exited with code %1").arg(m_process.exitCode());
}

QString Client::logTail(int lines) const {
    QFile log(m_log);
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    const QStringList all = QString::fromUtf8(log.readAll()).split('\n');
    // The log is split on '\n', so a trailing newline makes an empty last element that counts as
    // one of the lines. With lines = 20 and a 5-line log, max(0, 5 - 20) keeps the whole log.
    return all.mid(std::max(0, static_cast<int>(all.size()) - lines)).join('\n');
}

bool Client::until(const char* name, const QJsonObject& args,
                   const std::function<bool(const QJsonObject&)>& test, int ms) {
    // The same command is sent again on each poll. Each call can itself wait up to the hang
    // deadline, so the total time can go past `ms`.
    return waitFor([&] { return test(call(name, args)); }, ms);
}

namespace {

// The kB figure of the line starting with `key` in a /proc file of the process.
long procFigure(qint64 pid, const char* file, const QByteArray& key) {
    // Takes the first line starting with `key`: "VmRSS:    1234 kB" minus the key, trimmed and
    // split on spaces, gives "1234". A missing file (process gone, kernel without smaps_rollup) or
    // a missing key gives 0.
    QFile status(QString("/proc/%1/%2").arg(pid).arg(file));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

long Client::residentKb() const {
    return procFigure(pid(), "status", "VmRSS:");
}

long Client::proportionalKb() const {
    return procFigure(pid(), "smaps_rollup", "Pss:");
}

World::World() = default;

// Servers stop first. The window manager is reset before the X display it runs on, and the bus
// before the display too.
World::~World() {
    stopProcess(m_chat);
    stopProcess(m_forum);
    m_wm.reset();
    m_bus.reset();
    m_xvfb.reset();
}

QString World::startSessionBus() {
    m_bus = std::make_unique<testing_support::SessionBus>();
    return m_bus->address();
}

QString World::start(const QString& tempFolder) {
    m_folder = tempFolder;
    // The clients' QT_SCALE_FACTOR scales the screen too, so that they see a 1280 x 800 desktop.
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    m_scale = scale > 0 ? scale : 1.0;
    const QString screen = QString("%1x%2x24").arg(qRound(1280 * m_scale)).arg(qRound(800 * m_scale));
    m_xvfb = std::make_unique<testing_support::XDisplay>(screen.toStdString());
    // An XDisplay with an empty name did not start, and its error text becomes start's result.
    if (m_xvfb->name().empty())
        return QString::fromStdString(m_xvfb->error());
    m_display = QString::fromStdString(m_xvfb->name());
    // openbox is optional. Without it m_wm stays null, hasWindowManager is false and
    // desktopWindows has nothing to list.
    if (!QStandardPaths::findExecutable("openbox").isEmpty()) {
        m_wm = std::make_unique<testing_support::WindowManager>(m_display.toStdString());
        if (!m_wm->error().empty())
            return QString::fromStdString(m_wm->error());
    }

    // The demo site with a poll interval below what a client accepts from the forum, so that
    // the client keeps the one the test hook gives it.
    QFile demo(SV_DEMO_SITE);
    if (!demo.open(QIODevice::ReadOnly))
        return "no demo site";
    QJsonObject site = QJsonDocument::fromJson(demo.readAll()).object();
    QJsonObject forum = site["forum"].toObject();
    // Only the forum section of the site copy changes. The original demo file is left untouched.
    forum["pollInterval"] = 1;
    site["forum"] = forum;
    const QString demoFolder = QFileInfo(SV_DEMO_SITE).path();
    // The plugins, pictures and tools folders are copied beside site.json because the site names
    // them by relative paths. Missing folders are skipped, but a failed copy stops the start.
    for (const char* folder : {"plugins", "pictures", "tools"})
        if (QFileInfo(demoFolder + "/" + folder).isDir() &&
            !copyFolder(demoFolder + "/" + folder, m_folder + "/" + folder))
            return QString("cannot copy the demo site's %1").arg(folder);
    m_sitePath = m_folder + "/site.json";
    QFile copy(m_sitePath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(QJsonDocument(site).toJson()) <= 0)
        return "cannot write the site";
    copy.close();

    // freePort can hand out the same number again, since nothing holds a port until a server binds
    // it, so the loops redraw until all three ports differ.
    m_forumPort = testing_support::freePort();
    do
        m_chatPort = testing_support::freePort();
    while (m_chatPort == m_forumPort);
    do
        m_filePort = testing_support::freePort();
    while (m_filePort == m_forumPort || m_filePort == m_chatPort);
    // A publisher key of the run signs the plug-in archives; the clients trust its public half.
    QProcess makeKey;
    makeKey.start(SV_APP_DIR "/sv_forum", {"--make-publisher-key", m_folder + "/publisher.key"});
    if (!makeKey.waitForFinished(testing_support::kHangDeadlineMs) || makeKey.exitCode() != 0)
        return "sv_forum made no publisher key";
    // The key program's standard output is kept as UpdateKey in every client config. The private
    // key file stays in the folder for the forum.
    m_updateKey = QString::fromLatin1(makeKey.readAllStandardOutput()).trimmed();
    QDir().mkpath(m_folder + "/forum-store");
    // The forum store folder must exist before the forum starts, since the chat server is given
    // the same store.
    if (!startForum())
        return "sv_forum is not listening";
    if (!startChat())
        return "sv_chatserver is not listening";
    return QString();
}

bool World::startForum() {
    // The server's standard error goes straight to the test's own output. Returns whether the port
    // answered within the default deadline, so calling this again after stopForum brings the forum
    // back on the same port and store.
    m_forum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_forum.start(SV_APP_DIR "/sv_forum",
                  {"--data", m_sitePath, "--port", QString::number(m_forumPort), "--publisher-key",
                   m_folder + "/publisher.key", "--store", m_folder + "/forum-store"});
    return waitFor([&] { return listening(m_forumPort); });
}

void World::stopForum() {
    stopProcess(m_forum);
}

bool World::startChat(qint64 fileSizeLimit) {
    m_chat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{"--data",        m_sitePath,
                           "--data-folder", m_folder + "/chat-data",
                           "--chat-port",   QString::number(m_chatPort),
                           "--file-port",   QString::number(m_filePort),
                           "--version",     "20240101",
                           "--lowest",      "20240101",
                           "--forum-store", m_folder + "/forum-store"};
    // The wrapping shell receives sv_chatserver as $0 and the arguments as $@, then execs prlimit
    // with them. A signal ignored with trap stays ignored across exec, so oversized writes fail
    // with EFBIG instead of killing the server with SIGXFSZ.
    if (fileSizeLimit > 0) // writes past the limit fail (EFBIG) rather than end the program
        m_chat.start(
            "/bin/sh",
            QStringList{"-c",
                        QString("trap '' XFSZ; exec prlimit --fsize=%1 \"$0\" \"$@\"").arg(fileSizeLimit),
                        SV_APP_DIR "/sv_chatserver"} +
                args);
    else
        m_chat.start(SV_APP_DIR "/sv_chatserver", args);
    // The server counts as up only when both its chat and its file ports accept connections.
    return waitFor([&] { return listening(m_chatPort) && listening(m_filePort); });
}

void World::stopChat() {
    stopProcess(m_chat);
}

// `chatPort` lets a client be pointed at another port than the chat server's own. Every other
// value comes from start.
QString World::config(int chatPort) const {
    return QString("[Server]\nWebSite=http://127.0.0.1:%1\nChatPort=%2\nFilePort=%3\nUpdateKey=%4\n"
                   "[Client]\nSoftName=Sorvan\nSoftVersion=20240101\nUpdateVersion=20240101\n"
                   "ToolsVersion=0\nPopDialog=1\nQQLogin=0\nClearCache=0\n")
        .arg(m_forumPort)
        .arg(chatPort)
        .arg(m_filePort)
        .arg(m_updateKey);
}

// Blocks in a local event loop until the reply finishes. Any network or HTTP error gives an empty
// body, which the callers treat as failure.
QByteArray World::forumGet(const QByteArray& query) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl::fromEncoded(
        "http://127.0.0.1:" + QByteArray::number(m_forumPort) + "/plugin.php?id=" + query)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

namespace {
// 王五, an administrator of the demo site, as the client signs in to the forum's actions.
constexpr const char* kAdminSignIn = "&uid=3&username=JUNEJUY1JUNFJUU1&password==wjb1hmf";
} // namespace

// Success is judged by the forum's XML answer containing "<Ok>1</Ok>".
bool World::adminBefriends(int fid) {
    return forumGet("quol:make_friend&do=add&fid=" + QByteArray::number(fid) + kAdminSignIn)
        .contains("<Ok>1</Ok>");
}

bool World::postThread(const QString& title) {
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    // The title is encoded as GBK and then percent-encoded, since the forum takes that form. The
    // post counts as made when the answer holds an "<Id>" element.
    const QByteArray text = gbk->fromUnicode(title).toPercentEncoding();
    return forumGet(QByteArray("quol:news_admin") + kAdminSignIn + "&kind=thread&fid=2&author=3&text=" + text)
        .contains("<Id>");
}

QList<int> World::forumFriends(int uid) {
    QList<int> friends;
    const QByteArray list = forumGet("quol:get_info&type=friend_list&uid=" + QByteArray::number(uid));
    // Walks every "<uid>" tag, where 5 is that tag's length: "<uid>7</uid>" yields 7.
    for (int at = list.indexOf("<uid>"); at >= 0; at = list.indexOf("<uid>", at + 1))
        friends << list.mid(at + 5, list.indexOf("</uid>", at) - at - 5).toInt();
    return friends;
}

namespace {

// The value part of an xprop line ("NAME(TYPE) = a, b" or "NAME(TYPE): window id # a, b").
QString xpropValue(const QString& output, const QString& name) {
    // Only the first line for `name` counts. "_NET_WM_PID(CARDINAL) = 4321" gives "4321", and
    // "_NET_CLIENT_LIST(WINDOW): window id # 0x400001, 0x600003" gives the two ids. A line with
    // neither separator gives an empty value.
    for (const QString& line : output.split('\n')) {
        if (!line.startsWith(name + "("))
            continue;
        const int eq = line.indexOf(" = ");
        const int hash = line.indexOf(" # ");
        return line.mid(eq >= 0 ? eq + 3 : hash >= 0 ? hash + 3 : line.size()).trimmed();
    }
    return QString();
}

QStringList atoms(const QString& value, const QString& prefix) {
    QStringList out;
    // "_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_ABOVE" with the state prefix gives "SKIP_TASKBAR"
    // and "ABOVE". Atoms without the prefix are kept whole.
    for (const QString& atom : value.split(", ", Qt::SkipEmptyParts))
        out << (atom.startsWith(prefix) ? atom.mid(prefix.size()) : atom);
    return out;
}

} // namespace

bool DesktopWindow::inTaskBar() const {
    // The first standard type is the one the window asks for; the others are fallbacks.
    QString type = "NORMAL";
    // Types that still begin with '_' did not carry the standard prefix and are skipped. A window
    // with no standard type counts as NORMAL.
    for (const QString& t : types)
        if (!t.startsWith('_')) {
            type = t;
            break;
        }
    return (type == "NORMAL" || type == "DIALOG") && !states.contains("SKIP_TASKBAR");
}

QList<DesktopWindow> World::desktopWindows() {
    const auto xprop = [this](const QStringList& args) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        run.setProcessEnvironment(env);
        run.start("xprop", args);
        run.waitForFinished(testing_support::kHangDeadlineMs);
        return QString::fromUtf8(run.readAllStandardOutput());
    };
    QList<DesktopWindow> windows;
    // One xprop run on the root window lists the managed windows. Then one more run per window
    // reads its name, state, type and pid.
    const QString list = xpropValue(xprop({"-root", "_NET_CLIENT_LIST"}), "_NET_CLIENT_LIST");
    for (const QString& id : list.split(", ", Qt::SkipEmptyParts)) {
        const QString props =
            xprop({"-id", id, "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_PID"});
        DesktopWindow window;
        window.id = id.toULongLong(nullptr, 16);
        QString title = xpropValue(props, "_NET_WM_NAME");
        // xprop shows a string property inside double quotes, and those quotes are removed here.
        if (title.size() >= 2 && title.startsWith('"') && title.endsWith('"'))
            title = title.mid(1, title.size() - 2);
        window.title = title;
        window.states = atoms(xpropValue(props, "_NET_WM_STATE"), "_NET_WM_STATE_");
        window.types = atoms(xpropValue(props, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_");
        window.pid = xpropValue(props, "_NET_WM_PID").toLongLong();
        windows << window;
    }
    return windows;
}

QRect World::frameOf(quint64 window) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    const auto run = [&](const QString& program, const QStringList& args) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(program, args);
        tool.waitForFinished(testing_support::kHangDeadlineMs);
        return QString::fromUtf8(tool.readAllStandardOutput());
    };
    // Both tools are given the id in decimal.
    const QString id = QString::number(window);
    // The window's own place and size, and the frame's edges around it.
    const QString info = run("xwininfo", {"-id", id});
    const auto figure = [&](const QString& label) {
        for (const QString& line : info.split('\n'))
            if (line.trimmed().startsWith(label))
                return line.section(':', 1).trimmed().toInt();
        return 0;
    };
    // Any label xwininfo did not print reads as 0, and a client area with zero width or height
    // makes the result an empty rectangle.
    const QRect client(figure("Absolute upper-left X"), figure("Absolute upper-left Y"), figure("Width"),
                       figure("Height"));
    if (client.isEmpty())
        return {};
    const QStringList edges =
        xpropValue(run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}), "_NET_FRAME_EXTENTS")
            .split(", ", Qt::SkipEmptyParts);
    // _NET_FRAME_EXTENTS lists left, right, top and bottom, while QMargins takes left, top, right
    // and bottom, hence the indices 0, 2, 1, 3.
    const QMargins frame =
        edges.size() == 4 ? QMargins(edges[0].toInt(), edges[2].toInt(), edges[1].toInt(), edges[3].toInt())
                          : QMargins();
    const QRect whole = client.marginsAdded(frame);
    // Screen pixels are divided by the scale, rounding each value: at scale 2, a frame at 99,56 of
    // 402x325 becomes 50,28 of 201x163.
    return QRect(qRound(whole.x() / m_scale), qRound(whole.y() / m_scale), qRound(whole.width() / m_scale),
                 qRound(whole.height() / m_scale));
}

QRect World::frameOf(qint64 pid, const QString& title) {
    // The first window matching both pid and title wins.
    for (const DesktopWindow& w : desktopWindows())
        if (w.pid == pid && w.title == title)
            return frameOf(w.id);
    return {};
}

bool World::screenshot(const QString& path, int x, int y, int width, int height) {
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    import.setProcessEnvironment(env);
    // The clients tell places in their own (scaled) pixels.
    const auto px = [this](int v) { return qRound(v * m_scale); };
    import.start("import", {"-window", "root", "-crop",
                            QString("%1x%2+%3+%4").arg(px(width)).arg(px(height)).arg(px(x)).arg(px(y)),
                            "+repage", path});
    return import.waitForFinished(testing_support::kHangDeadlineMs) && import.exitCode() == 0;
}

std::unique_ptr<Client> World::startClient(const QString& name, int chatPort) {
    // A chatPort of 0 means the world's own chat server. The session bus is passed only if
    // startSessionBus ran before this call.
    return std::make_unique<Client>(m_folder + "/" + name, config(chatPort ? chatPort : m_chatPort),
                                    m_display, m_bus ? m_bus->address() : QString());
}

} // namespace system_world
