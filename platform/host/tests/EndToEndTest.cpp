// The whole system on a real X display: two driven clients (SV_Client with the test hook)
// against the forum and chat server programs, used the way two members would.
#include "testing/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTextCodec>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using testing_support::TempDir;

const QString Zhang = QStringLiteral("张三");
const QString Li = QStringLiteral("李四");
constexpr int ZhangUid = 1;
constexpr int LiUid = 2;
constexpr int Lobby = 1; // 技术交流群, a group both belong to
// Default polling budget, in milliseconds, shared by waitFor and by each call to a client's hook.
constexpr int Wait = 15000;

// A connect that succeeds within 200 ms counts as listening; the socket is closed when it goes out
// of scope.
bool listening(int port) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

// Checks the condition at least once, then every 50 ms. QTest::qWait keeps this process's event
// loop running while it waits. It returns false only once more than ms milliseconds have passed
// with the condition still false.
bool waitFor(const std::function<bool()>& condition, int ms = Wait) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Asks politely first and waits 5 seconds, then kills and waits 2 more, so a hung server cannot
// stall teardown forever.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// One running client and the line protocol of its hook.
class Client {
public:
    // Each client gets its own app folder. It holds links to the built files, skipping the config,
    // data, client binary and the sv_ server programs, plus a copy of the driven client. It also
    // gets its own config and home, so the two clients share no settings or documents.
    Client(const QString& folder, const QString& config, const QString& display) {
        const QString app = folder + "/app";
        QDir().mkpath(app);
        const QDir built(SV_APP_DIR);
        for (const QString& entry : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry == "config.ocx" || entry == "data.ocx" || entry == "SV_Client" ||
                entry.startsWith("sv_"))
                continue;
            QFile::link(built.filePath(entry), app + "/" + entry);
        }
        // The driven executable is copied rather than linked, so that its permissions can be set
        // on this copy alone.
        QFile::copy(SV_DRIVEN_EXE, app + "/SV_Client");
        QFile::setPermissions(app + "/SV_Client", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile file(app + "/config.ocx");
        file.open(QIODevice::WriteOnly);
        file.write(config.toUtf8());
        file.close();
        QDir().mkpath(folder + "/home/Documents");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and the XDG folders point inside the client's folder, so whatever the client writes
        // there lands in the temporary tree.
        env.insert("HOME", folder + "/home");
        env.insert("XDG_DOCUMENTS_DIR", folder + "/home/Documents");
        env.insert("XDG_CONFIG_HOME", folder + "/home/.config");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder + "/home");
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        // Stderr goes to a log file so that stdout carries only hook replies and other output that
        // call can skip.
        m_process.setStandardErrorFile(folder + "/client.log");
        m_process.start(app + "/SV_Client", QStringList());
        m_process.waitForStarted(5000);
    }
    // Closing stdin makes the hook see end of file and exit the client normally. The process is
    // only stopped by force if that takes longer than 5 seconds.
    ~Client() {
        m_process.closeWriteChannel(); // the hook ends the client when its input closes
        if (!m_process.waitForFinished(5000))
            stopProcess(m_process);
    }

    // Writes one command line and waits up to Wait milliseconds for a line starting with "@@ ".
    // Other output lines are discarded. It gives up early if the client exits, and returns the
    // hook's failure shape with "no answer".
    QJsonObject call(QJsonObject command) {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < Wait && m_process.state() == QProcess::Running) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                if (line.startsWith("@@ "))
                    return QJsonDocument::fromJson(line.mid(3)).object();
            }
            m_process.waitForReadyRead(100);
        }
        return {{"ok", false}, {"error", "no answer"}};
    }
    // Takes args by value so "cmd" can be added without touching the caller's object.
    QJsonObject call(const char* name, QJsonObject args = {}) {
        args["cmd"] = name;
        return call(args);
    }
    // Repeats the same command until the test accepts a reply or ms runs out, so each poll sees
    // fresh state.
    bool until(const char* name, QJsonObject args, const std::function<bool(const QJsonObject&)>& test,
               int ms = Wait) {
        return waitFor([&] { return test(call(name, args)); }, ms);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

int occurrences(const QString& text, const QString& part) {
    return text.count(part);
}

class EndToEnd : public ::testing::Test {
protected:
    // With -displayfd 1, Xvfb picks a free display and prints its number on stdout. The first line
    // read becomes the ":N" name that both clients use.
    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        m_xvfb.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        ASSERT_TRUE(m_xvfb.waitForStarted(5000));
        ASSERT_TRUE(waitFor(
            [&] {
                m_xvfb.waitForReadyRead(100);
                return m_xvfb.canReadLine();
            },
            10000))
            << "Xvfb tells no display";
        m_display = ":" + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        // Uses the first window manager found, if any. None installed is not a failure, and the
        // clients run on the bare display.
        for (const char* wm : {"openbox", "icewm", "fluxbox", "twm"}) {
            const QString path = QStandardPaths::findExecutable(wm);
            if (path.isEmpty())
                continue;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", m_display);
            m_wm.setProcessEnvironment(env);
            m_wm.start(path, QStringList());
            break;
        }

        // The demo site.
        QFile demo(SV_DEMO_SITE);
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        // The demo site is copied into the temporary folder with the poll interval changed, so the
        // servers read the modified copy and the original stays untouched.
        QJsonObject site = QJsonDocument::fromJson(demo.readAll()).object();
        QJsonObject forum = site["forum"].toObject();
        forum["pollInterval"] = 1; // below what a client accepts: the test sets its own
        site["forum"] = forum;
        m_sitePath = QString::fromStdString(m_dir.file("site.json"));
        QFile copy(m_sitePath);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(QJsonDocument(site).toJson());
        copy.close();

        // Each port is drawn again until it differs from those already chosen, so the three
        // servers never clash.
        m_forumPort = testing_support::freePort();
        do
            m_chatPort = testing_support::freePort();
        while (m_chatPort == m_forumPort);
        do
            m_filePort = testing_support::freePort();
        while (m_filePort == m_forumPort || m_filePort == m_chatPort);
        // The forum's stderr is forwarded to the test's own output, so server errors appear
        // alongside test failures.
        m_forum.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_forum.start(SV_APP_DIR "/sv_forum", {"--data", m_sitePath, "--port", QString::number(m_forumPort)});
        ASSERT_TRUE(waitFor([&] { return listening(m_forumPort); }, 10000)) << "forum";
        ASSERT_TRUE(startChat());

        // A small solid-colour PNG used as the picture attachment in buddy messages.
        m_picture = QString::fromStdString(m_dir.file("picture.png"));
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(m_picture));
    }

    // Clients are shut down first, while the servers and display still exist, so that each one can
    // exit normally. The servers go next, and the display is stopped last.
    void TearDown() override {
        m_zhang.reset();
        m_li.reset();
        stopProcess(m_chat);
        stopProcess(m_forum);
        stopProcess(m_wm);
        stopProcess(m_xvfb);
    }

    // Kept separate from SetUp because the test restarts the chat server with the same ports.
    // Success means both the chat and file ports accept connections within 10 seconds.
    bool startChat() {
        m_chat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_chat.start(SV_APP_DIR "/sv_chatserver",
                     {"--data", m_sitePath, "--chat-port", QString::number(m_chatPort), "--file-port",
                      QString::number(m_filePort), "--version", "20240101", "--lowest", "20240101"});
        return waitFor([&] { return listening(m_chatPort) && listening(m_filePort); }, 10000);
    }

    // Points the client at the three local ports picked in SetUp.
    QString config() const {
        return QString("[Server]\nWebSite=http://127.0.0.1:%1\nChatPort=%2\nFilePort=%3\nUpdateKey=\n"
                       "[Client]\nSoftName=Sorvan\nSoftVersion=20240101\nUpdateVersion=20240101\n"
                       "ToolsVersion=0\nPopDialog=1\nQQLogin=0\nClearCache=0\n")
            .arg(m_forumPort)
            .arg(m_chatPort)
            .arg(m_filePort);
    }

    std::unique_ptr<Client> startClient(const char* name) {
        return std::make_unique<Client>(QString::fromStdString(m_dir.file(name)), config(), m_display);
    }

    // First waits for the login window to be visible, because typing earlier would fail. Success
    // then needs the panel shown, the session online and the panel online.
    static bool logIn(Client& client, const QString& name, const char* password) {
        if (!client.until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }))
            return false;
        client.call("login", {{"name", name}, {"password", password}});
        return client.until("state", {}, [](const QJsonObject& s) {
            return s["panel"].toBool() && s["online"].toBool() && s["panelOnline"].toBool();
        });
    }

    // Passes only once the friend row exists and its online flag matches, so this can wait for
    // either arrival or departure.
    static bool sees(Client& client, int uid, bool online) {
        return client.until("friend", {{"uid", uid}}, [online](const QJsonObject& r) {
            return r["shown"].toBool() && r["online"].toBool() == online;
        });
    }

    // Opening alone is not enough: sending waits until both pages report their script functions,
    // or input could be lost.
    static bool openChat(Client& client, const char* kind, int id) {
        const QJsonObject target{{"kind", kind}, {"id", id}};
        return client.call("open", target)["ok"].toBool() &&
               client.until("ready", target, [](const QJsonObject& r) { return r["ready"].toBool(); });
    }

    // Waits until the chat window shows `text`, and says how often it shows it.
    static int shownCount(Client& client, const char* kind, int id, const QString& text) {
        // Returns 0 if the text never appears within Wait. Otherwise it returns the count from the
        // first reply that shows the text, so a duplicate already present is counted.
        int count = 0;
        client.until("shown", {{"kind", kind}, {"id", id}}, [&](const QJsonObject& r) {
            count = occurrences(r["text"].toString(), text);
            return count > 0;
        });
        return count;
    }

    // Reads once without waiting, and the callers poll it themselves.
    static QJsonArray pictures(Client& client, const char* kind, int id) {
        return client.call("shown", {{"kind", kind}, {"id", id}})["pictures"].toArray();
    }

    // Posts a thread as the administrator, as the forum's own pages would.
    bool postThread(const QString& title) {
        // The title is converted to GBK and percent-encoded before it goes in the URL query.
        QTextCodec* gbk = QTextCodec::codecForName("GBK");
        const QByteArray text = gbk->fromUnicode(title).toPercentEncoding();
        const QString url =
            QString("http://127.0.0.1:%1/plugin.php?id=quol:news_admin&uid=3&"
                    "username=JUNEJUY1JUNFJUU1&password==wjb1hmf&kind=thread&fid=2&author=3&text=")
                .arg(m_forumPort) +
            QString::fromLatin1(text);
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl::fromEncoded(url.toLatin1())));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Success needs both no network error and an "<Id>" element in the body. A reply without
        // it counts as a failed post.
        const bool ok = reply->error() == QNetworkReply::NoError && reply->readAll().contains("<Id>");
        reply->deleteLater();
        return ok;
    }

    TempDir m_dir;
    QProcess m_xvfb;
    QProcess m_wm;
    QString m_display;
    QString m_sitePath;
    QString m_picture;
    int m_forumPort = 0;
    int m_chatPort = 0;
    int m_filePort = 0;
    QProcess m_forum;
    QProcess m_chat;
    std::unique_ptr<Client> m_zhang;
    std::unique_ptr<Client> m_li;
};

TEST_F(EndToEnd, TwoMembersChatThroughTheStandIns) {
    m_zhang = startClient("zhang");
    m_li = startClient("li");
    ASSERT_TRUE(logIn(*m_zhang, Zhang, "zhang123"));
    ASSERT_TRUE(logIn(*m_li, Li, "li4pass"));
    // Set before the thread is posted, so this client's forum poll, now every second, picks the
    // thread up in time for the popup check.
    ASSERT_TRUE(m_li->call("pollEvery", {{"seconds", 1}})["ok"].toBool());
    ASSERT_TRUE(postThread(QStringLiteral("端到端的新帖")));

    // Each sees the other online, under the name the friend list gives.
    ASSERT_TRUE(sees(*m_zhang, LiUid, true));
    ASSERT_TRUE(sees(*m_li, ZhangUid, true));
    // The friend list shows a display name that differs from the login name.
    EXPECT_EQ(m_zhang->call("friend", {{"uid", LiUid}})["name"].toString(), QStringLiteral("老李"));

    // Buddy messages with an emoticon and a picture, in both directions.
    ASSERT_TRUE(openChat(*m_zhang, "buddy", LiUid));
    m_zhang->call("send", {{"kind", "buddy"},
                           {"id", LiUid},
                           {"text", "hello-li-1"},
                           {"face", "01_smile.png"},
                           {"picture", m_picture}});
    ASSERT_TRUE(openChat(*m_li, "buddy", ZhangUid));
    EXPECT_EQ(shownCount(*m_li, "buddy", ZhangUid, "hello-li-1"), 1);
    // An emoticon is recognised by its Face path. A picture must be some other PNG whose file URL
    // points to a file that exists on disk, meaning the received image was saved locally.
    const auto faceAndPicture = [&](Client& client, int peer) {
        return waitFor([&] {
            const QJsonArray shown = pictures(client, "buddy", peer);
            bool face = false;
            bool picture = false;
            for (const QJsonValue& src : shown) {
                face = face || src.toString().endsWith("Face/01_smile.png");
                picture = picture || (!src.toString().contains("/Face/") && src.toString().endsWith(".png") &&
                                      QFile::exists(QUrl(src.toString()).toLocalFile()));
            }
            return face && picture;
        });
    };
    EXPECT_TRUE(faceAndPicture(*m_li, ZhangUid)) << "emoticon and picture reach 李四";
    m_li->call("send", {{"kind", "buddy"},
                        {"id", ZhangUid},
                        {"text", "hello-zhang-1"},
                        {"face", "01_smile.png"},
                        {"picture", m_picture}});
    EXPECT_EQ(shownCount(*m_zhang, "buddy", LiUid, "hello-zhang-1"), 1);
    EXPECT_TRUE(faceAndPicture(*m_zhang, LiUid)) << "emoticon and picture reach 张三";

    // A run of messages: every one arrives, once, in order.
    for (int i = 0; i < 12; ++i)
        m_li->call("send", {{"kind", "buddy"},
                            {"id", ZhangUid},
                            {"text", QString("burst-%1-end").arg(i, 2, 10, QChar('0'))}});
    // Waiting for the last message first means that every earlier message should already be shown
    // if delivery kept its order.
    ASSERT_TRUE(m_zhang->until("shown", {{"kind", "buddy"}, {"id", LiUid}}, [](const QJsonObject& r) {
        return r["text"].toString().contains("burst-11-end");
    }));
    const QString burst = m_zhang->call("shown", {{"kind", "buddy"}, {"id", LiUid}})["text"].toString();
    // Two-digit padding gives every token the same width, for example i = 3 gives "burst-03-end".
    // Each token is checked to appear exactly once and after the one before it.
    for (int i = 0; i < 12; ++i) {
        const QString token = QString("burst-%1-end").arg(i, 2, 10, QChar('0'));
        EXPECT_EQ(occurrences(burst, token), 1) << token.toStdString();
        if (i > 0) {
            EXPECT_LT(burst.indexOf(QString("burst-%1-end").arg(i - 1, 2, 10, QChar('0'))),
                      burst.indexOf(token));
        }
    }

    // The records of the conversation open on their last page; the first holds the oldest.
    const QJsonObject records{{"kind", "buddy"}, {"id", LiUid}};
    // The records command is copied so "turn" can change between calls while plain polls use
    // records without a turn and never move the page.
    QJsonObject turn = records;
    turn["turn"] = "open";
    QJsonObject page = m_zhang->call("records", turn);
    ASSERT_TRUE(page["ok"].toBool()) << page["error"].toString().toStdString();
    // Writes each polled reply into page, so after a wait it holds the page that matched, both for
    // later checks and for failure messages.
    const auto shows = [&](const QString& text) {
        return m_zhang->until("records", records, [&](const QJsonObject& r) {
            page = r;
            return r["text"].toString().contains(text);
        });
    };
    ASSERT_TRUE(shows("burst-11-end"));
    const QString lastPage = page["page"].toString();
    EXPECT_FALSE(page["text"].toString().contains("hello-li-1"));
    turn["turn"] = "first";
    m_zhang->call("records", turn);
    ASSERT_TRUE(shows("hello-li-1")) << QJsonDocument(page).toJson().toStdString();
    // The page label starts with "1/" on the first page, and it must differ from the last page's
    // label, so the history spans more than one page.
    EXPECT_TRUE(page["page"].toString().startsWith("1/")) << page["page"].toString().toStdString();
    EXPECT_NE(page["page"].toString(), lastPage);
    EXPECT_FALSE(page["text"].toString().contains("burst-11-end"));

    // A group chat.
    ASSERT_TRUE(
        m_zhang->until("group", {{"id", Lobby}}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
    // The group must appear in the tree before it can be opened, so the wait comes first.
    ASSERT_TRUE(openChat(*m_zhang, "group", Lobby));
    ASSERT_TRUE(openChat(*m_li, "group", Lobby));
    m_zhang->call("send",
                  {{"kind", "group"}, {"id", Lobby}, {"text", "group-from-zhang"}, {"face", "01_smile.png"}});
    EXPECT_EQ(shownCount(*m_li, "group", Lobby, "group-from-zhang"), 1);
    m_li->call("send", {{"kind", "group"}, {"id", Lobby}, {"text", "group-from-li"}});
    EXPECT_EQ(shownCount(*m_zhang, "group", Lobby, "group-from-li"), 1);

    // The forum's new thread pops up a notice.
    QJsonObject popup;
    EXPECT_TRUE(m_li->until("popup", {}, [&](const QJsonObject& r) {
        popup = r;
        return r["shown"].toBool() && r["text"].toString().contains(QStringLiteral("端到端的新帖"));
    })) << QJsonDocument(popup).toJson().toStdString();

    // Messages sent while 张三 is away wait for his next login.
    m_zhang->call("logout");
    // Waits until the other client shows the friend as offline, so the next two messages are sent
    // while the server knows the recipient is away.
    ASSERT_TRUE(sees(*m_li, ZhangUid, false));
    m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", "while-away-1"}});
    m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", "while-away-2"}});
    ASSERT_TRUE(logIn(*m_zhang, Zhang, "zhang123"));
    ASSERT_TRUE(openChat(*m_zhang, "buddy", LiUid));
    EXPECT_EQ(shownCount(*m_zhang, "buddy", LiUid, "while-away-1"), 1);
    EXPECT_EQ(shownCount(*m_zhang, "buddy", LiUid, "while-away-2"), 1);

    // The chat server restarts: both clients reconnect by themselves and chat again.
    stopProcess(m_chat);
    // Both clients must first notice that the server is gone. Otherwise the later online checks
    // could pass on stale state.
    const auto offline = [](const QJsonObject& s) { return !s["online"].toBool(); };
    ASSERT_TRUE(m_zhang->until("state", {}, offline));
    ASSERT_TRUE(m_li->until("state", {}, offline));
    ASSERT_TRUE(startChat());
    const auto online = [](const QJsonObject& s) {
        return s["online"].toBool() && s["panelOnline"].toBool();
    };
    // Reconnecting gets 20 seconds instead of the default 15.
    ASSERT_TRUE(m_zhang->until("state", {}, online, 20000));
    ASSERT_TRUE(m_li->until("state", {}, online, 20000));
    ASSERT_TRUE(sees(*m_zhang, LiUid, true));
    ASSERT_TRUE(openChat(*m_zhang, "buddy", LiUid));
    m_zhang->call("send", {{"kind", "buddy"}, {"id", LiUid}, {"text", "after-restart"}});
    ASSERT_TRUE(openChat(*m_li, "buddy", ZhangUid));
    EXPECT_EQ(shownCount(*m_li, "buddy", ZhangUid, "after-restart"), 1);
    // A message from before the restart must still appear exactly once, so reconnecting has not
    // loaded the history a second time.
    EXPECT_EQ(shownCount(*m_li, "buddy", ZhangUid, "hello-li-1"), 1)
        << "nothing shown twice after reconnecting";

    EXPECT_TRUE(m_zhang->isRunning());
    EXPECT_TRUE(m_li->isRunning());
}

} // namespace
