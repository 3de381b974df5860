// Not run by ctest: screenshots of the running system for docs/screenshots/, taken on an X
// display of its own from two driven clients against the stand-ins.
//   system_screenshots <folder>
#include "SystemWorld.h"

#include "testing/MediaRegistry.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QTest>

#include <cstdio>

namespace {

using system_world::Client;

int fail(const char* what) {
    std::fprintf(stderr, "system_screenshots: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: system_screenshots <folder>\n");
        return 2;
    }
    // The clients it starts read the build's registry of media plug-ins.
    testing_support::useBuildMediaRegistry();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    testing_support::TempDir dir;
    system_world::World world;
    const QString why = world.start(QString::fromStdString(dir.path()));
    if (!why.isEmpty())
        return fail(why.toUtf8().constData());

    // Waits for the window, lets it paint, and takes it.
    const auto shot = [&](Client& client, const char* command, QJsonObject args, const char* name) {
        QJsonObject frame;
        if (!client.until(command, args, [&](const QJsonObject& r) {
                frame = r;
                return r["ok"].toBool();
            }))
            return false;
        QTest::qWait(700);
        frame = client.call(command, args);
        const bool ok = world.screenshot(folder + "/" + name, frame["x"].toInt(), frame["y"].toInt(),
                                         frame["w"].toInt(), frame["h"].toInt());
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(folder + "/" + name));
        return ok;
    };
    const auto logIn = [](Client& client, const char* name, const char* password) {
        return client.call("login", {{"name", QString::fromUtf8(name)}, {"password", password}})["ok"]
                   .toBool() &&
               client.until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); });
    };
    const auto ready = [](const QJsonObject& r) { return r["ready"].toBool(); };

    auto zhang = world.startClient("zhang");
    if (!shot(*zhang, "loginFrame", {}, "system-login.png") || !logIn(*zhang, "张三", "zhang123"))
        return fail("张三 cannot log in");
    // The mini page, Talvik's window as the window manager placed it, with the panel (always on
    // top) out of the way, before any pop-up comes.
    zhang->call("minimise", {{"what", "panel"}});
    zhang->call("mini");
    QRect mini;
    const QList<int> talviks = system_world::talviksOf(zhang->pid());
    if (!talviks.isEmpty() && system_world::waitFor([&] {
            mini = world.frameOf(talviks.first(), QStringLiteral("迷你资讯"));
            return !mini.isEmpty();
        })) {
        QTest::qWait(1500); // its page
        mini = world.frameOf(talviks.first(), QStringLiteral("迷你资讯"));
        const bool ok = world.screenshot(folder + "/system-mini-page.png", mini.x(), mini.y(), mini.width(),
                                         mini.height());
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(folder + "/system-mini-page.png"));
    }
    zhang->call("restore", {{"what", "panel"}});
    auto li = world.startClient("li");
    if (!li->until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }) ||
        !logIn(*li, "李四", "li4pass"))
        return fail("李四 cannot log in");

    zhang->until("friend", {{"uid", 2}}, [](const QJsonObject& r) { return r["online"].toBool(); });
    shot(*zhang, "frame", {{"what", "panel"}}, "system-main-panel.png");
    zhang->call("module", {{"id", 5}});
    shot(*zhang, "frame", {{"what", "panel"}}, "system-plugin-panel.png");
    zhang->call("module", {{"id", 6}});
    shot(*zhang, "frame", {{"what", "panel"}}, "system-launcher.png");
    zhang->call("module", {{"id", 4}});

    const QString picture = QString::fromStdString(dir.file("picture.png"));
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(0x4a, 0x90, 0xd9));
    image.save(picture);
    const QJsonObject toLi{{"kind", "buddy"}, {"id", 2}};
    const QJsonObject toZhang{{"kind", "buddy"}, {"id", 1}};
    zhang->call("open", toLi);
    zhang->until("ready", toLi, ready);
    QJsonObject message = toLi;
    message["text"] = QStringLiteral("周末一起去爬山吗?");
    message["face"] = "01_smile.png";
    zhang->call("send", message);
    li->call("open", toZhang);
    li->until("ready", toZhang, ready);
    message = toZhang;
    message["text"] = QStringLiteral("好啊,这是路线图:");
    message["picture"] = picture;
    li->call("send", message);
    zhang->until("shown", toLi, [](const QJsonObject& r) { return r["pictures"].toArray().size() >= 2; });
    // The other client's panel stays on top of everything: out of the way for these pictures.
    li->call("minimise", {{"what", "panel"}});
    message = toLi;
    message["text"] = QStringLiteral("好的!");
    message["html"] = QStringLiteral("<div>我带水和零食</div><div>早上八点车站见</div>");
    zhang->call("send", message);
    zhang->until("shown", toLi, [](const QJsonObject& r) {
        return r["text"].toString().contains(QStringLiteral("车站见"));
    });
    // 李四's window comes forward with the message: only then is 张三's raised for its picture.
    li->until("shown", toZhang,
              [](const QJsonObject& r) { return r["text"].toString().contains(QStringLiteral("车站见")); });
    QJsonObject frame = toLi;
    frame["what"] = "chat";
    shot(*zhang, "frame", frame, "system-buddy-chat.png");
    frame["what"] = "faces";
    shot(*zhang, "frame", frame, "system-emoticons.png");
    QJsonObject records = toLi;
    records["turn"] = "open";
    zhang->call("records", records);
    frame["what"] = "records";
    shot(*zhang, "frame", frame, "system-records.png");
    // The picture button's file dialog, in a new user's home (no picture folder there).
    zhang->call("choosePicture", toLi);
    shot(*zhang, "modal", {}, "system-picture-choice.png");
    zhang->call("modal", {{"close", true}});
    // A message too long to send: the skinned box that says so.
    zhang->call("sendTooLong", toLi);
    shot(*zhang, "modal", {}, "system-message-too-long.png");
    zhang->call("modal", {{"close", true}});
    // 李四 writes while 张三's chat is closed: on this desktop without a tray the panel lists it.
    zhang->call("close", toLi);
    message = toZhang;
    message["text"] = QStringLiteral("还有,记得带伞");
    message.remove("picture");
    li->call("send", message);
    zhang->until("notices", {}, [](const QJsonObject& r) { return r["shown"].toBool(); });
    shot(*zhang, "frame", {{"what", "panel"}}, "system-panel-notices.png");
    zhang->call("notices", {{"open", 1}});

    const QJsonObject group{{"kind", "group"}, {"id", 1}};
    zhang->call("open", group);
    li->call("open", group);
    zhang->until("ready", group, ready);
    li->until("ready", group, ready);
    message = group;
    message["text"] = QStringLiteral("大家好,周六的聚会改到下午三点。");
    zhang->call("send", message);
    message["text"] = QStringLiteral("收到!");
    message["face"] = "02_laugh.png";
    li->call("send", message);
    li->until("shown", group,
              [](const QJsonObject& r) { return r["text"].toString().contains(QStringLiteral("收到")); });
    zhang->call("minimise", {{"what", "panel"}});
    frame = group;
    frame["what"] = "chat";
    li->call("skin", {{"id", 3}}); // the chosen skin reaches the chat window's header
    shot(*li, "frame", frame, "system-group-chat.png");
    li->call("skin", {{"id", 1}});
    zhang->call("restore", {{"what", "panel"}});

    li->call("pollEvery", {{"seconds", 1}}); // from now on: its pop-ups kept out of the pictures above
    world.postThread(QStringLiteral("周末去爬山的路线"));
    shot(*li, "frame", {{"what", "popup"}}, "system-popup.png");

    // The forum's windows, one picture each, with the page each shows.
    for (const char* title : {"新人报到,请多关照", "求推荐好用的笔记本电脑", "本周六下午羽毛球活动"})
        world.postThread(QString::fromUtf8(title));
    zhang->call("module", {{"id", 4}});
    shot(*zhang, "frame", {{"what", "panel"}}, "system-forum-threads.png");
    zhang->call("module", {{"id", 3}});
    shot(*zhang, "frame", {{"what", "panel"}}, "system-forum-doings.png");
    zhang->call("module", {{"id", 7}});
    shot(*zhang, "frame", {{"what", "panel"}}, "system-forum-boards.png");
    zhang->call("module", {{"id", 1}});
    const auto window = [&](Client& client, const char* what, const char* file,
                            const char* script = nullptr) {
        client.call("forumWindow", {{"open", true}, {"what", what}});
        if (script) {
            client.until("forumWindow", {}, [](const QJsonObject& r) { return r["ok"].toBool(); });
            client.call("forumWindow", {{"script", script}});
            QTest::qWait(1000);
        }
        shot(client, "forumWindow", {}, file);
    };
    li->call("minimise", {{"what", "panel"}});
    window(*zhang, "about", "system-about.png");
    window(*zhang, "skin", "system-skin-settings.png");
    window(*zhang, "settings", "system-settings.png");
    window(*zhang, "groupInfo", "system-group-info.png");
    window(*zhang, "groupCreate", "system-group-create.png");
    window(*zhang, "groupFind", "system-group-find.png");
    window(*zhang, "noBrowser", "system-no-browser.png");
    window(*zhang, "writeDoing", "system-forum-write-doing.png");
    window(*zhang, "writeThread", "system-forum-write-thread.png");
    window(*zhang, "doingView", "system-forum-doing.png");
    window(*zhang, "pmChat", "system-forum-pm-chat.png",
           "document.querySelector('textarea').value='晚上一起吃饭吗?';"
           "document.querySelector('input[type=submit]').click();");
    li->call("restore", {{"what", "panel"}});
    zhang->call("minimise", {{"what", "panel"}});
    window(*li, "pms", "system-forum-pm-list.png");
    zhang->call("restore", {{"what", "panel"}});
    li->call("minimise", {{"what", "panel"}});
    window(*zhang, "prompts", "system-forum-prompts.png");
    window(*zhang, "mini", "system-forum-mini.png");
    window(*zhang, "forumDown", "system-forum-down.png");
    window(*zhang, "findFriend", "system-forum-find-friend.png",
           "document.querySelector('input[name=q]').value='赵';document.querySelector('form').submit();");
    window(*zhang, "memberCard", "system-forum-member-card.png");
    window(*zhang, "validate", "system-forum-friend-validate.png");
    window(*zhang, "feedback", "system-forum-feedback.png");
    window(*zhang, "signUp", "system-forum-sign-up.png");
    window(*zhang, "plugin", "system-forum-plugin.png");
    window(*zhang, "tool", "system-forum-tool.png");
    window(*zhang, "tools", "system-tools-window.png");
    auto wang = world.startClient("wang");
    if (wang->until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); })) {
        // The login window under another skin than the first.
        wang->call("skin", {{"id", 4}});
        shot(*wang, "loginFrame", {}, "system-login-skin.png");
        wang->call("skin", {{"id", 1}});
        if (logIn(*wang, "王五", "wang5"))
            window(*wang, "online", "system-forum-online.png");
    }

    // The chat server's disk is full: what it cannot keep is marked 未发送 in its bubble, with
    // its text back in the send pane, after the box that says so.
    world.stopChat();
    zhang->until("state", {}, [](const QJsonObject& s) { return !s["online"].toBool(); });
    if (!world.startChat(40 * 1024) ||
        !zhang->until("state", {}, [](const QJsonObject& s) { return s["panelOnline"].toBool(); }))
        return fail("the chat server does not start on a full disk");
    zhang->call("open", toLi);
    zhang->until("ready", toLi, ready);
    li->call("open", toZhang);
    bool refused = false;
    for (int i = 1; i <= 40 && !refused; ++i) {
        const QString text = QStringLiteral("第 %1 条:明天见").arg(i);
        message = toLi;
        message["text"] = text;
        zhang->call("send", message);
        li->until("shown", toZhang, [&](const QJsonObject& r) {
            refused = zhang->call("modal")["ok"].toBool();
            return refused || r["text"].toString().contains(text);
        });
    }
    if (!refused)
        return fail("no message was refused");
    zhang->call("modal", {{"close", true}});
    wang->call("minimise", {{"what", "panel"}}); // out of the way, as 李四's
    frame = toLi;
    frame["what"] = "chat";
    shot(*zhang, "frame", frame, "system-buddy-chat-refused.png");
    return 0;
}
