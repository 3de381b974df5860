// The whole system on a real X display: two driven clients (SV_Client with the test hook)
// against the forum and chat server programs, used the way two members would.
#include "SystemWorld.h"

#include "testing/DroppingLink.h"
#include "testing/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>

namespace {

using system_world::Client;
using system_world::waitFor;

const QString Zhang = QStringLiteral("张三");
const QString Li = QStringLiteral("李四");
constexpr int ZhangUid = 1;
constexpr int LiUid = 2;
constexpr int Lobby = 1; // 技术交流群, a group both belong to

int occurrences(const QString& text, const QString& part) {
    return text.count(part);
}

// The chat shows each of `count` messages `text(i)` once, in order, with no note of a gap.
void expectEachOnceInOrder(const QString& shown, const std::function<QString(int)>& text, int count) {
    int at = -1;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(occurrences(shown, text(i)), 1) << i;
        EXPECT_GT(shown.indexOf(text(i)), at) << i;
        at = shown.indexOf(text(i));
    }
    EXPECT_FALSE(shown.contains(QStringLiteral("此处可能缺少消息")));
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = m_world.start(QString::fromStdString(m_dir.path()));
        if (why == "Xvfb is not installed")
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        m_picture = QString::fromStdString(m_dir.file("picture.png"));
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(m_picture));
        for (const auto& [path, size] :
             {std::pair<QString*, QSize>{&m_wide, {900, 60}}, {&m_tall, {40, 900}}}) {
            *path = QString::fromStdString(
                m_dir.file(QString("%1x%2.png").arg(size.width()).arg(size.height()).toStdString()));
            QImage shape(size, QImage::Format_RGB32);
            shape.fill(Qt::darkMagenta);
            ASSERT_TRUE(shape.save(*path));
        }
    }

    void TearDown() override {
        m_zhang.reset();
        m_li.reset();
    }

    static bool logIn(Client& client, const QString& name, const char* password) {
        if (!client.until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }))
            return false;
        client.call("login", {{"name", name}, {"password", password}});
        return client.until("state", {}, [](const QJsonObject& s) {
            return s["panel"].toBool() && s["online"].toBool() && s["panelOnline"].toBool();
        });
    }

    static bool sees(Client& client, int uid, bool online) {
        return client.until("friend", {{"uid", uid}}, [online](const QJsonObject& r) {
            return r["shown"].toBool() && r["online"].toBool() == online;
        });
    }

    // The chat server goes and comes back on the same data folder; each client sees it go and
    // is online again by itself.
    bool restartChat(std::initializer_list<Client*> clients) {
        m_world.stopChat();
        for (Client* client : clients)
            if (!client->until("state", {}, [](const QJsonObject& s) { return !s["online"].toBool(); }))
                return false;
        if (!m_world.startChat())
            return false;
        for (Client* client : clients)
            if (!client->until("state", {}, [](const QJsonObject& s) {
                    return s["online"].toBool() && s["panelOnline"].toBool();
                }))
                return false;
        return true;
    }

    // 张三, his chat connection through `link`, and 李四 log in and open their chat with each other.
    bool startChattingThrough(const testing_support::DroppingLink& link) {
        m_zhang = m_world.startClient("zhang", link.port());
        m_li = m_world.startClient("li");
        return logIn(*m_zhang, Zhang, "zhang123") && logIn(*m_li, Li, "li4pass") &&
               sees(*m_li, ZhangUid, true) && openChat(*m_zhang, "buddy", LiUid) &&
               openChat(*m_li, "buddy", ZhangUid);
    }

    static bool openChat(Client& client, const char* kind, int id) {
        const QJsonObject target{{"kind", kind}, {"id", id}};
        return client.call("open", target)["ok"].toBool() &&
               client.until("ready", target, [](const QJsonObject& r) { return r["ready"].toBool(); });
    }

    // Waits until the chat window shows `text`, and says how often it shows it.
    static int shownCount(Client& client, const char* kind, int id, const QString& text) {
        int count = 0;
        client.until("shown", {{"kind", kind}, {"id", id}}, [&](const QJsonObject& r) {
            count = occurrences(r["text"].toString(), text);
            return count > 0;
        });
        return count;
    }

    // What of each message lies outside its bubble, once the page shows `pictures` arrived
    // pictures; in the records window with `records`.
    static QJsonArray outsideBubbles(Client& client, int peer, int pictures, bool records = false) {
        QJsonObject reply;
        client.until("bubbles", {{"kind", "buddy"}, {"id", peer}, {"records", records}},
                     [&](const QJsonObject& r) {
                         reply = r;
                         return r["ok"].toBool() && r["pictures"].toInt() >= pictures;
                     });
        EXPECT_GE(reply["pictures"].toInt(), pictures) << QJsonDocument(reply).toJson().toStdString();
        return reply["outside"].toArray();
    }

    static QJsonArray pictures(Client& client, const char* kind, int id) {
        return client.call("shown", {{"kind", kind}, {"id", id}})["pictures"].toArray();
    }

    testing_support::TempDir m_dir;
    system_world::World m_world;
    QString m_picture;
    QString m_wide;
    QString m_tall;
    std::unique_ptr<Client> m_zhang;
    std::unique_ptr<Client> m_li;
};

TEST_F(EndToEnd, TwoMembersChatThroughTheStandIns) {
    m_zhang = m_world.startClient("zhang");
    m_li = m_world.startClient("li");
    ASSERT_TRUE(logIn(*m_zhang, Zhang, "zhang123"));
    ASSERT_TRUE(logIn(*m_li, Li, "li4pass"));
    // The thread is in before 李四 polls: his first poll finds it the newest, for the first page
    // of his pop-up.
    ASSERT_TRUE(m_world.postThread(QStringLiteral("端到端的新帖")));
    ASSERT_TRUE(m_li->call("pollEvery", {{"seconds", 1}})["ok"].toBool());

    // Each sees the other online, under the name the friend list gives.
    ASSERT_TRUE(sees(*m_zhang, LiUid, true));
    ASSERT_TRUE(sees(*m_li, ZhangUid, true));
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
    for (const QJsonValue& head :
         m_li->call("shown", {{"kind", "buddy"}, {"id", ZhangUid}})["heads"].toArray())
        EXPECT_TRUE(QFile::exists(QUrl(head.toString()).toLocalFile())) << head.toString().toStdString();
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
    ASSERT_TRUE(m_zhang->until("shown", {{"kind", "buddy"}, {"id", LiUid}}, [](const QJsonObject& r) {
        return r["text"].toString().contains("burst-11-end");
    }));
    const QString burst = m_zhang->call("shown", {{"kind", "buddy"}, {"id", LiUid}})["text"].toString();
    for (int i = 0; i < 12; ++i) {
        const QString token = QString("burst-%1-end").arg(i, 2, 10, QChar('0'));
        EXPECT_EQ(occurrences(burst, token), 1) << token.toStdString();
        if (i > 0) {
            EXPECT_LT(burst.indexOf(QString("burst-%1-end").arg(i - 1, 2, 10, QChar('0'))),
                      burst.indexOf(token));
        }
    }

    // Three lines with a picture between them, a long unbroken word, a wide and a tall picture:
    // every piece stays inside its bubble, for the receiver and for the sender.
    const QString tag = "<img src=\"%1\" ntype=\"1\">";
    const QString lines = "bubble-1<div>bubble-2 " + tag.arg(QUrl::fromLocalFile(m_picture).toString()) +
                          "</div><div>" + QString(150, 'W') + "</div><div>" +
                          tag.arg(QUrl::fromLocalFile(m_wide).toString()) + "</div><div>bubble-3 " +
                          tag.arg(QUrl::fromLocalFile(m_tall).toString()) + "</div>";
    m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", ""}, {"html", lines}});
    EXPECT_EQ(shownCount(*m_zhang, "buddy", LiUid, "bubble-3"), 1);
    EXPECT_EQ(outsideBubbles(*m_zhang, LiUid, 3 + 2), QJsonArray()) << "received, on the left";
    EXPECT_EQ(outsideBubbles(*m_li, ZhangUid, 3 + 2), QJsonArray()) << "sent, on the right";

    // The records of the conversation open on their last page; the first holds the oldest.
    const QJsonObject records{{"kind", "buddy"}, {"id", LiUid}};
    QJsonObject turn = records;
    turn["turn"] = "open";
    QJsonObject page = m_zhang->call("records", turn);
    ASSERT_TRUE(page["ok"].toBool()) << page["error"].toString().toStdString();
    const auto shows = [&](const QString& text) {
        return m_zhang->until("records", records, [&](const QJsonObject& r) {
            page = r;
            return r["text"].toString().contains(text);
        });
    };
    ASSERT_TRUE(shows("burst-11-end"));
    ASSERT_TRUE(shows("bubble-3"));
    EXPECT_EQ(outsideBubbles(*m_zhang, LiUid, 0, true), QJsonArray()) << "in the records";
    const QString lastPage = page["page"].toString();
    EXPECT_FALSE(page["text"].toString().contains("hello-li-1"));
    turn["turn"] = "first";
    m_zhang->call("records", turn);
    ASSERT_TRUE(shows("hello-li-1")) << QJsonDocument(page).toJson().toStdString();
    EXPECT_TRUE(page["page"].toString().startsWith("1/")) << page["page"].toString().toStdString();
    EXPECT_NE(page["page"].toString(), lastPage);
    EXPECT_FALSE(page["text"].toString().contains("burst-11-end"));

    // A group chat.
    ASSERT_TRUE(
        m_zhang->until("group", {{"id", Lobby}}, [](const QJsonObject& r) { return r["shown"].toBool(); }));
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
    ASSERT_TRUE(sees(*m_li, ZhangUid, false));
    m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", "while-away-1"}});
    m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", "while-away-2"}});
    ASSERT_TRUE(logIn(*m_zhang, Zhang, "zhang123"));
    ASSERT_TRUE(openChat(*m_zhang, "buddy", LiUid));
    EXPECT_EQ(shownCount(*m_zhang, "buddy", LiUid, "while-away-1"), 1);
    EXPECT_EQ(shownCount(*m_zhang, "buddy", LiUid, "while-away-2"), 1);

    // The chat server restarts: both clients reconnect by themselves and chat again.
    ASSERT_TRUE(restartChat({m_zhang.get(), m_li.get()}));
    ASSERT_TRUE(sees(*m_zhang, LiUid, true));
    ASSERT_TRUE(openChat(*m_zhang, "buddy", LiUid));
    m_zhang->call("send", {{"kind", "buddy"}, {"id", LiUid}, {"text", "after-restart"}});
    ASSERT_TRUE(openChat(*m_li, "buddy", ZhangUid));
    EXPECT_EQ(shownCount(*m_li, "buddy", ZhangUid, "after-restart"), 1);
    EXPECT_EQ(shownCount(*m_li, "buddy", ZhangUid, "hello-li-1"), 1)
        << "nothing shown twice after reconnecting";

    EXPECT_TRUE(m_zhang->isRunning());
    EXPECT_TRUE(m_li->isRunning());
}

// 张三 falls behind and his connection is reset, as a network drop does: what the network had
// taken from the server for him is gone. After his client logs in again, his open chat shows
// every message once, in order, the ones that were lost among them.
TEST_F(EndToEnd, AConnectionResetWhileBehindLeavesNoGapInTheOpenChat) {
    testing_support::DroppingLink network(m_world.chatPort());
    ASSERT_NE(network.port(), 0);
    ASSERT_TRUE(startChattingThrough(network));
    const auto text = [](int i) { // 2 KB each
        return QString("drop-%1-").arg(i, 2, 10, QChar('0')) + QString(1000, 'd');
    };
    constexpr int Before = 3;
    constexpr int Total = 40;
    for (int i = 0; i < Before; ++i)
        m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", text(i)}});
    ASSERT_EQ(shownCount(*m_zhang, "buddy", LiUid, text(Before - 1)), 1);

    network.hold();
    for (int i = Before; i < Total; ++i)
        m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", text(i)}});
    const QString last = text(Total - 1);
    ASSERT_TRUE(waitFor([&] { return network.holds(last.toStdU16String()); }));
    EXPECT_GT(network.reset(), static_cast<std::size_t>(Total - Before) * 2000);

    ASSERT_TRUE(m_zhang->until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); }));
    QString shown;
    ASSERT_TRUE(m_zhang->until("shown", {{"kind", "buddy"}, {"id", LiUid}}, [&](const QJsonObject& r) {
        shown = r["text"].toString();
        return shown.contains(last);
    }));
    expectEachOnceInOrder(shown, text, Total);
}

// As above, and while 张三 is away (the forum gives him no ticket to log in again) 李四 goes on
// writing: those are kept for him and handed over at his log-in, newer than the ones the reset
// took, which only the records still have. The chat shows each once, in the order written.
TEST_F(EndToEnd, MessagesKeptWhileAwayFollowTheOnesAResetTookInOrder) {
    testing_support::DroppingLink network(m_world.chatPort());
    ASSERT_NE(network.port(), 0);
    ASSERT_TRUE(startChattingThrough(network));
    const auto text = [](int i) {
        return QString("away-%1-").arg(i, 2, 10, QChar('0')) + QString(1000, 'a');
    };
    constexpr int Before = 3;
    constexpr int Reset = 20;
    constexpr int Total = 30;
    const auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            m_li->call("send", {{"kind", "buddy"}, {"id", ZhangUid}, {"text", text(i)}});
    };
    send(0, Before);
    ASSERT_EQ(shownCount(*m_zhang, "buddy", LiUid, text(Before - 1)), 1);

    network.hold();
    send(Before, Reset);
    ASSERT_TRUE(waitFor([&] { return network.holds(text(Reset - 1).toStdU16String()); }));
    m_world.stopForum();
    network.reset();
    ASSERT_TRUE(sees(*m_li, ZhangUid, false)) << "the server knows 张三 is away";
    send(Reset, Total);
    ASSERT_TRUE(m_world.startForum());

    ASSERT_TRUE(m_zhang->until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); }));
    QString shown;
    EXPECT_TRUE(m_zhang->until("shown", {{"kind", "buddy"}, {"id", LiUid}}, [&](const QJsonObject& r) {
        shown = r["text"].toString();
        for (int i = 0; i < Total; ++i)
            if (!shown.contains(text(i)))
                return false;
        return true;
    }));
    expectEachOnceInOrder(shown, text, Total);
}

// A friendship made through the client (查找好友, then 同意 on the other side), a remark and a
// team the friend is moved into: after a restart of the chat server, after a new log-in and
// after a restart of the forum, both panels list each other, with that remark and team.
TEST_F(EndToEnd, FriendshipsRemarksAndTeamsOutliveRestartsOfEitherServer) {
    constexpr int WangUid = 3;
    m_li = m_world.startClient("li");
    auto wang = m_world.startClient("wang");
    ASSERT_TRUE(logIn(*m_li, Li, "li4pass"));
    ASSERT_TRUE(logIn(*wang, QStringLiteral("王五"), "wang5"));
    ASSERT_TRUE(sees(*m_li, ZhangUid, false)) << "the friend list has come";
    ASSERT_FALSE(m_li->call("friend", {{"uid", WangUid}})["shown"].toBool());

    // 李四 finds 王五 by his uid and asks him.
    ASSERT_TRUE(m_li->call("findFriend")["ok"].toBool());
    const QJsonObject findPage{{"what", "findFriend"}};
    QJsonObject page;
    ASSERT_TRUE(m_li->until("friendPage", findPage, [&](const QJsonObject& r) {
        page = r;
        return r["text"].toString().contains(QStringLiteral("查找会员"));
    })) << QJsonDocument(page).toJson().toStdString();
    QJsonObject search = findPage;
    search["script"] =
        "document.querySelector('input[name=q]').value = '3'; document.forms[0].submit(); 'ok'";
    m_li->call("friendPage", search);
    QJsonObject ask = findPage;
    ask["click"] = "#add3";
    ASSERT_TRUE(m_li->until("friendPage", ask, [&](const QJsonObject& r) {
        page = r;
        return r["ok"].toBool();
    }));
    EXPECT_TRUE(page["link"].toString().contains("haoyou.php")) << QJsonDocument(page).toJson().toStdString();
    QJsonObject box;
    ASSERT_TRUE(m_li->until("modal", {},
                            [&](const QJsonObject& r) {
                                box = r;
                                return r["ok"].toBool();
                            }))
        << QJsonDocument(m_li->call("friendPage", findPage)).toJson().toStdString()
        << m_li->logTail(40).toStdString();
    EXPECT_TRUE(box["labels"].toArray().contains(QStringLiteral("已发出申请,请等待对方回应!")))
        << QJsonDocument(box).toJson().toStdString();
    m_li->call("modal", {{"close", true}});

    // 王五 opens the request from his panel's notices and agrees.
    ASSERT_TRUE(wang->until("notices", {}, [](const QJsonObject& r) {
        return r["items"].toArray().contains(QStringLiteral("李四 请求加你为好友"));
    }));
    wang->call("notices", {{"open", 1}});
    ASSERT_TRUE(wang->until("validate", {}, [](const QJsonObject& r) { return r["fid"].toInt() == LiUid; }));
    QJsonObject agree{{"what", "validate"}, {"click", "a[href*='friend_validate_ok.php']"}};
    ASSERT_TRUE(wang->until("friendPage", agree, [&](const QJsonObject& r) {
        page = r;
        return r["ok"].toBool();
    }));
    EXPECT_TRUE(page["link"].toString().contains("friend_validate_ok.php"))
        << QJsonDocument(page).toJson().toStdString();
    ASSERT_TRUE(sees(*wang, LiUid, true))
        << QJsonDocument(wang->call("friend", {{"uid", LiUid}})).toJson().toStdString()
        << QJsonDocument(wang->call("validate")).toJson().toStdString() << wang->logTail(30).toStdString();
    ASSERT_TRUE(sees(*m_li, WangUid, true));
    ASSERT_TRUE(waitFor([&] { return m_world.forumFriends(LiUid).contains(WangUid); }))
        << "the forum keeps the friendship";

    // 李四 gives 王五 a remark, makes a team and moves him there.
    const auto dialog = [&](const QJsonObject& input) {
        QJsonObject reply;
        const bool done = m_li->until("modal", input, [&](const QJsonObject& r) {
            reply = r;
            return r["ok"].toBool();
        });
        EXPECT_TRUE(done) << QJsonDocument(reply).toJson().toStdString();
    };
    ASSERT_TRUE(m_li->call("friendMenu", {{"uid", WangUid}, {"choose", 3}})["ok"].toBool()); // 修改备注
    dialog({{"text", QStringLiteral("老王")}, {"save", true}});
    ASSERT_TRUE(m_li->call("friendMenu", {{"uid", 0}, {"choose", 1}})["ok"].toBool()); // 添加分组
    dialog({{"text", QStringLiteral("邻居")}, {"save", true}});
    ASSERT_TRUE(m_li->call("friendMenu", {{"uid", WangUid}, {"choose", 4}})["ok"].toBool()); // 移动联系人
    dialog({{"choice", QStringLiteral("邻居")}, {"save", true}});
    const auto listedAsMade = [&](Client& li, Client& wang) {
        QJsonObject row;
        const bool seen = li.until("friend", {{"uid", WangUid}}, [&](const QJsonObject& r) {
            row = r;
            return r["shown"].toBool() && r["name"].toString() == QStringLiteral("老王") &&
                   r["team"].toString() == QStringLiteral("邻居");
        });
        EXPECT_TRUE(seen) << "李四's row of 王五: " << QJsonDocument(row).toJson().toStdString();
        EXPECT_TRUE(sees(wang, LiUid, true)) << "王五's row of 李四";
        return seen;
    };
    ASSERT_TRUE(listedAsMade(*m_li, *wang));
    // The server takes a connection's requests in order: once 王五 has the message 李四 sent
    // after his changes, it has kept them.
    ASSERT_TRUE(openChat(*m_li, "buddy", WangUid));
    m_li->call("send", {{"kind", "buddy"}, {"id", WangUid}, {"text", "after-the-changes"}});
    ASSERT_TRUE(openChat(*wang, "buddy", LiUid));
    ASSERT_EQ(shownCount(*wang, "buddy", LiUid, "after-the-changes"), 1);

    // The chat server restarts on the same data folder: both reconnect by themselves.
    ASSERT_TRUE(restartChat({m_li.get(), wang.get()}));
    EXPECT_TRUE(listedAsMade(*m_li, *wang)) << "after the chat server's restart";

    // A new log-in of each.
    for (auto& [client, name, password] : {std::make_tuple(m_li.get(), Li, "li4pass"),
                                           std::make_tuple(wang.get(), QStringLiteral("王五"), "wang5")}) {
        client->call("logout");
        ASSERT_TRUE(logIn(*client, name, password));
    }
    EXPECT_TRUE(listedAsMade(*m_li, *wang)) << "after a new log-in";

    // The forum restarts on its store; each logs in again.
    m_world.stopForum();
    ASSERT_TRUE(m_world.startForum());
    for (auto& [client, name, password] : {std::make_tuple(m_li.get(), Li, "li4pass"),
                                           std::make_tuple(wang.get(), QStringLiteral("王五"), "wang5")}) {
        client->call("logout");
        ASSERT_TRUE(logIn(*client, name, password));
    }
    EXPECT_TRUE(listedAsMade(*m_li, *wang)) << "after the forum's restart";
    EXPECT_TRUE(m_li->isRunning());
    EXPECT_TRUE(wang->isRunning());
}

// Friendships ended while either server was down: the forum, which says who are friends, and
// both panels agree after the chat server comes back, after the forum restarts and after new
// log-ins. A removal the forum cannot take (it is down) is not made, and the user is told.
TEST_F(EndToEnd, RemovalsWhileAServerIsDownLeaveBothPanelsAgreeingWithTheForum) {
    constexpr int WangUid = 3;
    const QString Wang = QStringLiteral("王五");
    // 张三 is the friend of both in the site data; 王五 and 李四 became friends on the forum since.
    ASSERT_TRUE(m_world.adminBefriends(LiUid));
    m_zhang = m_world.startClient("zhang");
    m_li = m_world.startClient("li");
    auto wang = m_world.startClient("wang");
    ASSERT_TRUE(logIn(*m_zhang, Zhang, "zhang123"));
    ASSERT_TRUE(logIn(*m_li, Li, "li4pass"));
    ASSERT_TRUE(logIn(*wang, Wang, "wang5"));

    // Once the panel's load is done, it lists exactly `listed` of these three.
    const auto lists = [&](Client& client, int own, QList<int> listed) {
        QJsonObject count;
        const int first = listed.value(0, ZhangUid);
        const bool loaded = client.until("friendCount", {}, [&](const QJsonObject& r) {
            count = r;
            return !r["loading"].toBool() && client.call("friend", {{"uid", first}})["shown"].toBool();
        });
        EXPECT_TRUE(loaded) << own << ": " << QJsonDocument(count).toJson().toStdString();
        for (int uid : {ZhangUid, LiUid, WangUid}) {
            if (uid == own)
                continue;
            EXPECT_EQ(client.call("friend", {{"uid", uid}})["shown"].toBool(), listed.contains(uid))
                << own << " lists " << uid;
        }
    };
    const auto agree = [&](const char* when) {
        SCOPED_TRACE(when);
        lists(*m_li, LiUid, {ZhangUid});
        lists(*wang, WangUid, {ZhangUid});
        lists(*m_zhang, ZhangUid, {LiUid, WangUid});
        EXPECT_EQ(m_world.forumFriends(LiUid), QList<int>{ZhangUid});
        EXPECT_EQ(m_world.forumFriends(WangUid), QList<int>{ZhangUid});
    };
    lists(*m_li, LiUid, {ZhangUid, WangUid});
    lists(*wang, WangUid, {ZhangUid, LiUid});
    const auto removeFriend = [](Client& client, int uid) {
        EXPECT_TRUE(client.call("friendMenu", {{"uid", uid}, {"choose", 5}})["ok"].toBool()); // 删除好友
        EXPECT_TRUE(client.until("modal", {{"press", QStringLiteral("是")}},
                                 [](const QJsonObject& r) { return r["ok"].toBool(); }));
    };

    // The forum is down: 李四's removal of 张三 is not made, and he is told so.
    m_world.stopForum();
    removeFriend(*m_li, ZhangUid);
    QJsonObject box;
    ASSERT_TRUE(m_li->until("modal", {}, [&](const QJsonObject& r) {
        box = r;
        return r["labels"].toArray().contains(QStringLiteral("删除好友失败，请稍后再试"));
    })) << QJsonDocument(box).toJson().toStdString();
    m_li->call("modal", {{"press", QStringLiteral("确定")}});
    ASSERT_TRUE(m_world.startForum());

    // The chat server is down: 王五's removal of 李四 reaches the forum alone.
    m_world.stopChat();
    for (Client* client : {m_zhang.get(), m_li.get(), wang.get()})
        ASSERT_TRUE(client->until("state", {}, [](const QJsonObject& s) { return !s["online"].toBool(); }));
    removeFriend(*wang, LiUid);
    ASSERT_TRUE(
        wang->until("friend", {{"uid", LiUid}}, [](const QJsonObject& r) { return !r["shown"].toBool(); }));
    ASSERT_TRUE(m_world.startChat());
    for (Client* client : {m_zhang.get(), m_li.get(), wang.get()})
        ASSERT_TRUE(client->until("state", {}, [](const QJsonObject& s) {
            return s["online"].toBool() && s["panelOnline"].toBool();
        }));
    agree("after the chat server came back");

    ASSERT_TRUE(restartChat({m_zhang.get(), m_li.get(), wang.get()}));
    agree("after another restart of the chat server");

    m_world.stopForum();
    ASSERT_TRUE(m_world.startForum());
    for (auto& [client, name, password] :
         {std::make_tuple(m_zhang.get(), Zhang, "zhang123"), std::make_tuple(m_li.get(), Li, "li4pass"),
          std::make_tuple(wang.get(), Wang, "wang5")}) {
        client->call("logout");
        ASSERT_TRUE(logIn(*client, name, password));
    }
    agree("after the forum's restart and new log-ins");
}

// The panel's web pages are made when first shown: each tab and the member card shows its page
// the first time, after switching back and forth, and after logging in again.
TEST_F(EndToEnd, PanelPagesShowOnEveryShowAndAfterLoggingInAgain) {
    m_zhang = m_world.startClient("zhang");
    // Chooses the tab (again while the strip still slides to the last one) until its page shows.
    const auto shows = [&](const QJsonObject& tab, const QJsonObject& page) {
        QJsonObject reply;
        const bool ok = m_zhang->until("panelPage", page, [&](const QJsonObject& r) {
            reply = r;
            if (!r["visible"].toBool() && !tab.isEmpty())
                m_zhang->call("module", tab);
            return r["views"].toInt() == 1 && r["shown"].toBool() && r["fills"].toBool() &&
                   !r["text"].toString().trimmed().isEmpty();
        });
        EXPECT_TRUE(ok) << QJsonDocument(page).toJson().toStdString()
                        << QJsonDocument(reply).toJson().toStdString();
        return reply["text"].toString();
    };
    for (int login = 0; login < 2; ++login) {
        ASSERT_TRUE(logIn(*m_zhang, Zhang, "zhang123"));
        // Each tab (its id on the strip) and the page of its module.
        const std::pair<QJsonObject, QJsonObject> doings{{{"id", 3}}, {{"id", 1}}};
        const std::pair<QJsonObject, QJsonObject> threads{{{"id", 4}}, {{"id", 2}}};
        const std::pair<QJsonObject, QJsonObject> boards{{{"id", 7}}, {{"id", 7}}};
        EXPECT_EQ(m_zhang->call("panelPage", threads.second)["views"].toInt(), 0)
            << "nothing made before it shows";
        for (int turn = 0; turn < 2; ++turn) {
            for (const auto& [tab, page] : {doings, threads, boards})
                shows(tab, page);
        }
        EXPECT_TRUE(shows(threads.first, threads.second).contains(QStringLiteral("欢迎来到演示论坛")));
        EXPECT_TRUE(shows(boards.first, boards.second).contains(QStringLiteral("站务公告")));

        ASSERT_TRUE(sees(*m_zhang, LiUid, false));
        // The pointer rests on a friend's head in the friends tab: the card shows that member.
        EXPECT_TRUE(m_zhang->until("panelPage", {{"id", 4}}, [&](const QJsonObject& r) {
            if (!r["visible"].toBool())
                m_zhang->call("module", {{"id", 1}});
            return r["visible"].toBool() && m_zhang->call("hoverHead")["uid"].toInt() != 0;
        }));
        shows({}, {{"card", true}});
        m_zhang->call("logout");
    }
}

} // namespace
