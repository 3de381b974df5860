// The client's windows on a real desktop: an X display with a window manager and no tray,
// driven clients against the stand-ins. What a user sees of places, task-bar entries and
// menus, read back from the window manager.
#include "SystemWorld.h"

#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using system_world::Client;
using system_world::DesktopWindow;
using system_world::waitFor;

const QRect Screen(0, 0, 1280, 800);

QRect frameOf(const QJsonObject& r) {
    return QRect(r["x"].toInt(), r["y"].toInt(), r["w"].toInt(), r["h"].toInt());
}

// The Talvik processes whose parent is `pid`.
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

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = m_world.start(QString::fromStdString(m_dir.path()));
        if (why == "Xvfb is not installed")
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }

    static bool loginShown(Client& client) {
        return client.until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); });
    }

    static bool logIn(Client& client, const QString& name, const char* password) {
        if (!loginShown(client))
            return false;
        client.call("login", {{"name", name}, {"password", password}});
        return client.until("state", {}, [](const QJsonObject& s) {
            return s["panel"].toBool() && s["online"].toBool() && s["panelOnline"].toBool();
        });
    }

    // The window manager's entry of a window the hook described.
    DesktopWindow managed(const QJsonObject& window) {
        DesktopWindow found;
        waitFor([&] {
            for (const DesktopWindow& w : m_world.desktopWindows())
                if (w.id == window["wid"].toString().toULongLong()) {
                    found = w;
                    return true;
                }
            return false;
        });
        return found;
    }

    // A window the user can get back to: shown, or minimised with an entry in the task bar.
    void expectReachable(Client& client, const char* what) {
        const QJsonObject state = client.call("window", {{"what", what}});
        ASSERT_TRUE(state["ok"].toBool()) << what;
        EXPECT_FALSE(state["tool"].toBool()) << what << ": a tool window has no task-bar entry";
        if (m_world.hasWindowManager()) {
            const DesktopWindow entry = managed(state);
            EXPECT_NE(entry.id, 0u) << what << " is not among the window manager's windows";
            EXPECT_TRUE(entry.inTaskBar()) << what << ": " << entry.states.join(' ').toStdString() << " / "
                                           << entry.types.join(' ').toStdString();
        }
        EXPECT_TRUE(state["visible"].toBool() || state["minimized"].toBool()) << what;
        // And the task bar brings it back.
        EXPECT_TRUE(client.call("restore", {{"what", what}})["visible"].toBool()) << what;
    }

    testing_support::TempDir m_dir;
    system_world::World m_world;
};

TEST_F(Desktop, WithoutATrayNoWindowIsLostAndTheFullGroupListKeepsItsMenu) {
    auto zhang = m_world.startClient("zhang");
    ASSERT_TRUE(loginShown(*zhang));
    // The login window: minimised, it waits in the task bar.
    zhang->call("minimise", {{"what", "login"}});
    expectReachable(*zhang, "login");
    ASSERT_TRUE(logIn(*zhang, QStringLiteral("张三"), "zhang123"));

    // Escape does nothing to the panel; its minimise button leaves it in the task bar.
    constexpr int Escape = 0x01000000; // Qt::Key_Escape
    EXPECT_TRUE(zhang->call("key", {{"what", "panel"}, {"key", Escape}})["visible"].toBool());
    QTest::qWait(300);
    EXPECT_TRUE(zhang->call("window", {{"what", "panel"}})["visible"].toBool());
    zhang->call("minimise", {{"what", "panel"}});
    expectReachable(*zhang, "panel");

    // 张三's 20 groups fill the list; below the last one a blank strip still offers the menu.
    ASSERT_TRUE(
        zhang->until("group", {{"id", 20}}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
    const QJsonObject end = zhang->call("groupListEnd");
    EXPECT_EQ(end["rows"].toInt(), 20);
    EXPECT_TRUE(end["scrolls"].toBool());
    EXPECT_GE(end["blank"].toInt(), 20);
    const QJsonArray menu = end["menu"].toArray();
    EXPECT_TRUE(menu.contains(QStringLiteral("创建群组"))) << QJsonDocument(end).toJson().toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("查找添加群")));

    // The mini page: one Talvik, however often it is asked for, also by the next login's panel.
    ASSERT_TRUE(zhang->call("mini")["running"].toBool());
    zhang->call("mini");
    zhang->call("logout");
    ASSERT_TRUE(logIn(*zhang, QStringLiteral("张三"), "zhang123"));
    zhang->call("mini");
    const QList<int> talviks = talviksOf(zhang->pid());
    EXPECT_EQ(talviks.size(), 1);

    // Every window the desktop lists is titled by its caption.
    if (m_world.hasWindowManager())
        for (const DesktopWindow& w : m_world.desktopWindows()) {
            EXPECT_FALSE(w.title.isEmpty() || w.title == "Dialog" || w.title == "duzir")
                << "window 0x" << std::hex << w.id << " titled \"" << w.title.toStdString() << "\"";
        }

    // The mini page goes with its client.
    zhang.reset();
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(talviks.begin(), talviks.end(),
                           [](int pid) { return !QDir(QString("/proc/%1").arg(pid)).exists(); });
    }));
}

TEST_F(Desktop, WindowsOfAKindCascadeAndEachClientHasItsOwnPlace) {
    auto zhang = m_world.startClient("zhang");
    ASSERT_TRUE(loginShown(*zhang));
    auto li = m_world.startClient("li");
    ASSERT_TRUE(loginShown(*li));
    const QRect zhangLogin = frameOf(zhang->call("loginFrame"));
    const QRect liLogin = frameOf(li->call("loginFrame"));
    EXPECT_TRUE(Screen.contains(zhangLogin) && Screen.contains(liLogin));
    EXPECT_GE(std::abs(zhangLogin.x() - liLogin.x()), zhangLogin.width() / 3)
        << "the second login window covers the first";

    ASSERT_TRUE(logIn(*zhang, QStringLiteral("张三"), "zhang123"));
    ASSERT_TRUE(logIn(*li, QStringLiteral("李四"), "li4pass"));
    const QRect zhangPanel = frameOf(zhang->call("frame", {{"what", "panel"}}));
    const QRect liPanel = frameOf(li->call("frame", {{"what", "panel"}}));
    EXPECT_FALSE(zhangPanel.intersects(liPanel)) << "the panels (always on top) hide each other";
    EXPECT_TRUE(Screen.contains(zhangPanel) && Screen.contains(liPanel));

    // Two buddy chats and two group chats of one client: each a step from the last of its kind.
    ASSERT_TRUE(zhang->until("group", {{"id", 2}}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
    for (const char* kind : {"buddy", "group"}) {
        QList<QRect> frames;
        for (int id : {2, 3}) {
            const QJsonObject target{{"kind", kind}, {"id", id}};
            ASSERT_TRUE(zhang->call("open", target)["ok"].toBool()) << kind << id;
            QJsonObject frame = target;
            frame["what"] = "chat";
            frames << frameOf(zhang->call("frame", frame));
        }
        EXPECT_GT(frames[1].x(), frames[0].x()) << kind;
        EXPECT_GT(frames[1].y(), frames[0].y()) << kind;
        for (const QRect& f : frames)
            EXPECT_TRUE(Screen.contains(f)) << kind;
        // 李四's first chat of the kind does not sit where 张三's does.
        const QJsonObject theirs{{"kind", kind}, {"id", 1}}; // 张三, and the group both are in
        ASSERT_TRUE(li->call("open", theirs)["ok"].toBool()) << kind;
        QJsonObject frame = theirs;
        frame["what"] = "chat";
        EXPECT_NE(frameOf(li->call("frame", frame)).topLeft(), frames[0].topLeft()) << kind;
    }
}

} // namespace
