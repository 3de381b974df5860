// The client's windows on a real desktop: an X display with a window manager and no tray,
// driven clients against the stand-ins. What a user sees of places, task-bar entries, menus
// and notifications, read back from the window manager and the desktop's notification service.
#include "SystemWorld.h"

#include "testing/NotificationStandIn.h"
#include "testing/TestSupport.h"
#include "vantor/SkinTheme.h"

#include <QDir>
#include <QFile>
#include <QImage>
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
using system_world::talviksOf;
using system_world::waitFor;

const QRect Screen(0, 0, 1280, 800);

QRect frameOf(const QJsonObject& r) {
    return QRect(r["x"].toInt(), r["y"].toInt(), r["w"].toInt(), r["h"].toInt());
}

// Whether the environment a process was started with holds `name`.
bool startedWith(int pid, const QByteArray& name) {
    QFile environ(QString("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith(name + "="))
            return true;
    return false;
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

    // The frame of the mini page window of that Talvik, once the window manager shows it.
    QRect miniPageOf(int talvik) {
        QRect frame;
        waitFor([&] {
            frame = m_world.frameOf(talvik, QStringLiteral("迷你资讯"));
            return Screen.contains(frame);
        });
        return frame;
    }

    static void expectOnScreen(const QRect& frame, const char* what) {
        EXPECT_TRUE(!frame.isEmpty() && Screen.contains(frame))
            << what << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height();
    }

    // Two clients' windows of a kind: each on the screen, neither on the other.
    static void expectApart(const QRect& a, const QRect& b, const char* what) {
        expectOnScreen(a, what);
        expectOnScreen(b, what);
        EXPECT_FALSE(a.intersects(b)) << what << " of the two clients cover each other";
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

    // The mini page: one Talvik, however often it is asked for. It starts with the user's own
    // environment (no OpenGL choice of the client's), shows all of its window on the screen,
    // and goes with the account at the log-out; the next login's panel asks anew.
    ASSERT_TRUE(zhang->call("mini")["running"].toBool());
    zhang->call("mini");
    QList<int> talviks = talviksOf(zhang->pid());
    ASSERT_EQ(talviks.size(), 1);
    EXPECT_FALSE(startedWith(talviks.first(), "QT_XCB_GL_INTEGRATION"));
    if (m_world.hasWindowManager())
        expectOnScreen(miniPageOf(talviks.first()), "the mini page");
    zhang->call("logout");
    EXPECT_TRUE(waitFor([&] { return talviksOf(zhang->pid()).isEmpty(); }))
        << "the mini page outlived its account";
    ASSERT_TRUE(logIn(*zhang, QStringLiteral("张三"), "zhang123"));
    zhang->call("mini");
    talviks = talviksOf(zhang->pid());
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

    // The windows that come up by themselves, the mini pages and the forum's pop-ups, and
    // 查找好友: each client's in a place of its own, all of each on the screen.
    ASSERT_TRUE(zhang->call("mini")["running"].toBool());
    ASSERT_TRUE(li->call("mini")["running"].toBool());
    const QList<int> zhangMini = talviksOf(zhang->pid());
    const QList<int> liMini = talviksOf(li->pid());
    ASSERT_TRUE(zhangMini.size() == 1 && liMini.size() == 1);
    if (m_world.hasWindowManager())
        expectApart(miniPageOf(zhangMini.first()), miniPageOf(liMini.first()), "the mini pages");

    for (Client* client : {zhang.get(), li.get()})
        client->call("pollEvery", {{"seconds", 1}});
    ASSERT_TRUE(m_world.postThread(QStringLiteral("周末去爬山的路线")));
    QRect popups[2];
    int i = 0;
    for (Client* client : {zhang.get(), li.get()}) {
        QRect& popup = popups[i++];
        EXPECT_TRUE(client->until("frame", {{"what", "popup"}}, [&](const QJsonObject& r) {
            popup = frameOf(r);
            return r["ok"].toBool() && Screen.contains(popup); // once it has slid in
        }));
    }
    expectApart(popups[0], popups[1], "the pop-ups");

    const QRect zhangFind = frameOf(zhang->call("findFriend"));
    const QRect liFind = frameOf(li->call("findFriend"));
    expectOnScreen(zhangFind, "查找好友");
    expectOnScreen(liFind, "查找好友");
    EXPECT_NE(zhangFind.topLeft(), liFind.topLeft());
    for (const QRect& find : {zhangFind, liFind})
        EXPECT_GT(find.left(), Screen.left()) << "查找好友 at the screen's edge";
}

// The skin the user chooses reaches the windows whose header is a picture: the login window
// before anyone logs in, and the chat windows and the records afterwards, as the screen shows.
TEST_F(Desktop, TheChosenSkinReachesTheLoginWindowAndTheChatHeaders) {
    auto zhang = m_world.startClient("zhang");
    ASSERT_TRUE(loginShown(*zhang));
    // The hue the screen shows at a point of a window (raised by the command), once it is drawn.
    const auto expectHue = [&](const char* command, const QJsonObject& args, QPoint at, int skin,
                               const char* what) {
        const int wanted = SkinTheme::captionColour(skin).hsvHue();
        const QString png = QString::fromStdString(m_dir.file("pixel.png"));
        int hue = -1;
        const bool seen = waitFor([&] {
            const QJsonObject frame = zhang->call(command, args);
            if (!frame["ok"].toBool() ||
                !m_world.screenshot(png, frame["x"].toInt() + at.x(), frame["y"].toInt() + at.y(), 1, 1))
                return false;
            hue = QImage(png).pixelColor(0, 0).hsvHue();
            return hue >= 0 && std::abs(hue - wanted) <= 12;
        });
        EXPECT_TRUE(seen) << what << " under skin " << skin << ": hue " << hue << ", the skin's " << wanted;
    };
    for (int skin : {4, 1}) {
        zhang->call("skin", {{"id", skin}});
        expectHue("loginFrame", {}, QPoint(220, 160), skin, "the login window");
    }
    ASSERT_TRUE(logIn(*zhang, QStringLiteral("张三"), "zhang123"));
    ASSERT_TRUE(
        zhang->until("friend", {{"uid", 2}}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
    ASSERT_TRUE(zhang->until("group", {{"id", 1}}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
    zhang->call("skin", {{"id", 3}});
    const QJsonObject buddy{{"kind", "buddy"}, {"id", 2}, {"what", "chat"}};
    const QJsonObject group{{"kind", "group"}, {"id", 1}, {"what", "chat"}};
    ASSERT_TRUE(zhang->call("open", buddy)["ok"].toBool());
    expectHue("frame", buddy, QPoint(350, 10), 3, "the buddy chat's header");
    QJsonObject records = buddy;
    records["turn"] = "open";
    zhang->call("records", records);
    records["what"] = "records";
    expectHue("frame", records, QPoint(150, 8), 3, "the records' header");
    ASSERT_TRUE(zhang->call("open", group)["ok"].toBool());
    expectHue("frame", group, QPoint(450, 10), 3, "the group chat's header");
}

// Without a tray, every notice the tray would blink reaches the user: the panel asks for
// attention in the task bar, the desktop's notification names who it comes from and the panel
// lists it. Opening it there or by a click on the notification does what the tray's click does.
TEST_F(Desktop, WithoutATrayEveryNoticeReachesTheUserAndOpensAsTheTrayWould) {
    const QString bus = m_world.startSessionBus();
    if (bus.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    testing_support::NotificationStandIn service(bus);
    ASSERT_TRUE(service.isServing());
    auto wang = m_world.startClient("wang");
    auto zhang = m_world.startClient("zhang");
    auto li = m_world.startClient("li");
    ASSERT_TRUE(logIn(*wang, QStringLiteral("王五"), "wang5"));
    ASSERT_TRUE(logIn(*zhang, QStringLiteral("张三"), "zhang123"));
    ASSERT_TRUE(logIn(*li, QStringLiteral("李四"), "li4pass"));
    const QJsonObject wangPanel = wang->call("window", {{"what", "panel"}});
    EXPECT_FALSE(wang->call("notices")["shown"].toBool());

    // 张三 writes to 王五; 李四 speaks in the group they share and asks 王五 to be his friend.
    const QJsonObject toWang{{"kind", "buddy"}, {"id", 3}};
    const QJsonObject group{{"kind", "group"}, {"id", 1}};
    const auto shown = [](const QJsonObject& r) { return r["shown"].toBool(); };
    ASSERT_TRUE(zhang->until("friend", {{"uid", 3}}, shown));
    ASSERT_TRUE(li->until("group", {{"id", 1}}, shown));
    ASSERT_TRUE(wang->until("group", {{"id", 1}}, shown)); // its name names the group's notice
    ASSERT_TRUE(zhang->call("open", toWang)["ok"].toBool());
    ASSERT_TRUE(zhang->until("ready", toWang, [](const QJsonObject& r) { return r["ready"].toBool(); }));
    QJsonObject message = toWang;
    message["text"] = QStringLiteral("在吗?");
    zhang->call("send", message);
    ASSERT_TRUE(li->call("open", group)["ok"].toBool());
    ASSERT_TRUE(li->until("ready", group, [](const QJsonObject& r) { return r["ready"].toBool(); }));
    message = group;
    message["text"] = QStringLiteral("聚会改到三点");
    li->call("send", message);
    li->call("addFriend", {{"uid", 3}});

    // The desktop's notifications, one a notice, each naming who it comes from.
    const QStringList lines{QStringLiteral("张三 发来消息"), QStringLiteral("李四 在群 技术交流群 发言"),
                            QStringLiteral("李四 请求加你为好友")};
    QList<testing_support::NotificationStandIn::Shown> notifications;
    EXPECT_TRUE(waitFor([&] {
        notifications = service.shownFor(wang->pid());
        return notifications.size() >= 3;
    }));
    QStringList summaries;
    for (const auto& s : notifications) {
        summaries << s.summary;
        EXPECT_TRUE(s.actions.contains("default")) << s.summary.toStdString();
    }
    summaries.sort();
    QStringList expected = lines;
    expected.sort();
    EXPECT_EQ(summaries, expected);
    const auto notificationOf = [&](const QString& line) {
        for (const auto& s : notifications)
            if (s.summary == line)
                return s.id;
        return 0u;
    };

    // The panel asks for attention in the task bar and lists them, oldest first.
    if (m_world.hasWindowManager()) {
        EXPECT_TRUE(waitFor([&] {
            for (const DesktopWindow& w : m_world.desktopWindows())
                if (w.id == wangPanel["wid"].toString().toULongLong())
                    return w.states.contains("DEMANDS_ATTENTION");
            return false;
        })) << "the panel does not ask for attention";
    }
    QJsonObject listed = wang->call("notices");
    EXPECT_TRUE(listed["shown"].toBool());
    EXPECT_EQ(listed["count"].toString(), "3");
    QStringList items;
    for (const QJsonValue& item : listed["items"].toArray())
        items << item.toString();
    QStringList inOrder = items;
    inOrder.sort();
    EXPECT_EQ(inOrder, expected) << items.join(" / ").toStdString();

    // A click on the buddy's notification opens the chat with the message.
    service.click(notificationOf(lines[0]));
    const QJsonObject fromZhang{{"kind", "buddy"}, {"id", 1}};
    EXPECT_TRUE(wang->until("shown", fromZhang, [](const QJsonObject& r) {
        return r["visible"].toBool() && r["text"].toString().contains(QStringLiteral("在吗?"));
    }));
    // The group from the panel's list: its window with what was said.
    const QJsonObject stillListed = wang->call("notices");
    const QJsonArray left = stillListed["items"].toArray();
    int groupItem = 0;
    for (int n = 0; n < left.size(); ++n)
        if (left[n].toString() == lines[1])
            groupItem = n + 1;
    ASSERT_GT(groupItem, 0) << "the group's notice is not listed: "
                            << QJsonDocument(stillListed).toJson().toStdString();
    wang->call("notices", {{"open", groupItem}});
    EXPECT_TRUE(wang->until("shown", group, [](const QJsonObject& r) {
        return r["visible"].toBool() && r["text"].toString().contains(QStringLiteral("聚会改到三点"));
    }));
    // The friend request's notification: the window that answers it, for 李四.
    service.click(notificationOf(lines[2]));
    EXPECT_TRUE(wang->until("validate", {}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
    EXPECT_EQ(wang->call("validate")["fid"].toInt(), 2);

    // Nothing waits any more: no list, and no notification left on the desktop.
    EXPECT_FALSE(wang->call("notices")["shown"].toBool());
    EXPECT_TRUE(waitFor([&] {
        const auto now = service.shownFor(wang->pid());
        return std::none_of(now.begin(), now.end(), [](const auto& s) { return s.open; });
    })) << "a notification outlived its notice";
}

} // namespace
