// The system's figures in one run, on an X display of its own: start of SV_Client to its
// login window; login click to the main panel filled for 张三 (about 200 friends); resident
// memory (and its proportional share) after login, for each further chat window, and what
// closing ten chats gives back; messages a second from one client to another through the
// stand-ins over 10,000 messages, with their median and 99th-percentile latency, what each send
// cost the sender at the start and at the end of the run, and the receiver's memory at each
// 10,000 shown. The run fails, saying why, unless every message reached the receiver's page in
// order.
//   system_figures [messages [rate]]   (10,000 by default, at least 1,000; 1,000 a second)
// The short run that ctest makes only logs the two in and sends the messages; with
// --swap-first-two 李四 sends his first two the other way round, which the run must refuse:
//   system_figures --messages-only [--swap-first-two] messages
#include "SystemWorld.h"

#include "testing/MediaRegistry.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using system_world::Client;

int Messages = 10000; // or the first argument
int Rate = 1000;      // messages a second 李四 offers; or the second argument
bool MessagesOnly = false;
bool SwapFirstTwo = false;
constexpr int ChatWindows = 10;
constexpr int ZhangUid = 1;
constexpr int LiUid = 2;

// 张三's friends in the demo site, in its order.
QList<int> friendsOf(int uid) {
    QFile site(SV_DEMO_SITE);
    if (!site.open(QIODevice::ReadOnly))
        return {};
    QList<int> friends;
    for (const QJsonValue& f : QJsonDocument::fromJson(site.readAll()).object()["friends"].toArray())
        if (f.toObject()["uid"].toInt() == uid)
            friends << f.toObject()["fuid"].toInt();
    return friends;
}

int fail(const char* what) {
    std::fprintf(stderr, "system_figures: %s\n", what);
    return 1;
}

bool logIn(Client& client, const char* name, const char* password) {
    return client.until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }) &&
           client.call("login", {{"name", QString::fromUtf8(name)}, {"password", password}})["ok"].toBool();
}

// The main panel holds all `rows` friends: a chat opened before its friend is listed asks
// whether to add the friend instead.
bool panelFilled(Client& client, int rows) {
    return client.until("friendCount", {}, [rows](const QJsonObject& r) {
        return r["ok"].toBool() && r["rows"].toInt() >= rows;
    });
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

QJsonObject buddy(int uid) {
    return {{"kind", "buddy"}, {"id", uid}};
}

bool openChat(Client& client, int uid) {
    return client.call("open", buddy(uid))["ok"].toBool() &&
           client.until("ready", buddy(uid), [](const QJsonObject& r) { return r["ready"].toBool(); });
}

// Resident memory once the client has had time to settle (deferred deletions, collections).
long settledKb(Client& client) {
    QTest::qWait(1500);
    client.call("state");
    return client.residentKb();
}

// Memory of chat windows: one is opened first (what every chat shares loads with it), then ten
// more; then those ten close. Prints the cost of each further window and what closing gave back.
bool chatWindowFigures(Client& zhang, const QList<int>& friends) {
    if (!openChat(zhang, LiUid))
        return false;
    const long before = settledKb(zhang);
    QList<int> opened;
    for (int uid : friends) {
        if (opened.size() == ChatWindows)
            break;
        if (uid == LiUid)
            continue;
        if (!openChat(zhang, uid))
            return false;
        opened << uid;
    }
    const long open = settledKb(zhang);
    for (int uid : opened)
        zhang.call("close", buddy(uid));
    const long closed = settledKb(zhang);
    const long took = open - before;
    std::printf("resident memory for each further chat window  %ld kB (%d windows: %ld kB)\n",
                took / ChatWindows, ChatWindows, took);
    std::printf("closing the %d chat windows gave back          %ld kB (%.0f %%)\n", ChatWindows,
                open - closed,
                took > 0 ? 100.0 * static_cast<double>(open - closed) / static_cast<double>(took) : 0.0);
    return true;
}

double median(const QJsonArray& values, int from, int to) {
    std::vector<double> part;
    for (int i = std::max(0, from); i < std::min(to, static_cast<int>(values.size())); ++i)
        part.push_back(values[i].toDouble());
    return percentile(part, 0.5);
}

// The messages of a run that 张三's page shows and their order; an error when the client
// cannot tell.
struct Arrivals {
    int count = 0;
    int outOfOrder = 0;
    QString error;
};

Arrivals arrivalsOf(const QJsonObject& reply) {
    if (!reply["ok"].toBool())
        return {0, 0, reply["error"].toString()};
    return {reply["count"].toInt(), reply["outOfOrder"].toInt(), QString()};
}

// 李四 sends Messages to 张三 at Rate a second (as typed and sent in his window, each turn what
// is due by then); 张三's page reports each arrival. Empty when every message arrived, in order;
// else why the run failed.
QString messageFigures(Client& zhang, Client& li) {
    if (!zhang.call("observe", buddy(LiUid))["ok"].toBool())
        return "张三's chat page could not be observed";
    QJsonObject run = buddy(ZhangUid);
    run["count"] = Messages;
    run["rate"] = Rate;
    run["swapFirstTwo"] = SwapFirstTwo;
    if (!li.call("sendMany", run)["ok"].toBool())
        return "李四's client did not start sending";
    // The receiver's memory as the messages come, at each further 10,000 shown: a cost of each
    // message would show as a climb, a cache as a level. A loaded machine makes the run slow,
    // not stuck: it ends early only when no further message arrived within the deadline.
    Arrivals seen;
    QList<long> rssAlong;
    int arrived = 0;
    QElapsedTimer sinceArrival;
    sinceArrival.start();
    zhang.until(
        "arrivals", buddy(LiUid),
        [&](const QJsonObject& r) {
            seen = arrivalsOf(r);
            if (seen.count >= (rssAlong.size() + 1) * 10000)
                rssAlong << zhang.residentKb();
            if (seen.count > arrived) {
                arrived = seen.count;
                sinceArrival.restart();
            }
            return seen.count >= Messages || !zhang.isRunning() ||
                   sinceArrival.elapsed() > testing_support::kHangDeadlineMs;
        },
        std::numeric_limits<int>::max());
    const bool all = seen.count >= Messages;
    if (!zhang.isRunning())
        return QString("张三's client %1 during the run, after %2 messages")
            .arg(zhang.endText())
            .arg(seen.count);
    const long rssMessages = zhang.residentKb(); // before the times below are gathered
    QJsonObject query = buddy(LiUid);
    query["all"] = true;
    const QJsonObject reply = zhang.call("arrivals", query);
    if (!reply["ok"].toBool())
        return "张三's client told no arrival times: " + reply["error"].toString();
    const Arrivals counted = arrivalsOf(reply);
    const QJsonArray arrivals = reply["arrivals"].toArray();
    const QJsonObject sendTimes = li.call("sendTimes");
    if (!sendTimes["ok"].toBool())
        return "李四's client told no send times: " + sendTimes["error"].toString();
    const QJsonArray sent = sendTimes["times"].toArray();
    const QJsonArray costs = sendTimes["costs"].toArray();
    if (sent.isEmpty())
        return "李四's client sent nothing";

    std::vector<double> latencies;
    double last = 0;
    for (int i = 0; i < sent.size(); ++i) {
        if (i >= arrivals.size() || !arrivals[i].isDouble())
            continue;
        const double at = arrivals[i].toDouble();
        latencies.push_back(at - sent[i].toDouble());
        last = std::max(last, at);
    }
    const double first = sent[0].toDouble();
    const double seconds = (last - first) / 1000.0;
    const int received = static_cast<int>(latencies.size());
    std::printf("resident memory after %d messages           %ld kB\n", Messages, rssMessages);
    QStringList along;
    for (int i = 0; i < rssAlong.size(); ++i)
        along << QString("%1k: %2").arg((i + 1) * 10).arg(rssAlong[i]);
    std::printf("resident memory along the run (kB)            %s\n", qPrintable(along.join(", ")));
    std::printf("messages received                             %d of %d%s\n", received, Messages,
                all ? "" : " (time-out)");
    std::printf("messages received out of order                %d\n", counted.outOfOrder);
    std::printf("messages a second offered by the sender        %d\n", Rate);
    std::printf("messages a second, client to client           %.0f\n",
                seconds > 0 ? static_cast<double>(received) / seconds : 0.0);
    std::printf("latency median / 99th percentile              %.0f ms / %.0f ms\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99));
    const double sendSeconds = (sent[sent.size() - 1].toDouble() - first) / 1000.0;
    std::printf("messages a second, as sent                    %.0f\n",
                sendSeconds > 0 ? static_cast<double>(sent.size()) / sendSeconds : 0.0);
    const int edge = std::min(1000, Messages / 2);
    std::printf("sender's cost a message, first / last %-5d   %.2f ms / %.2f ms\n", edge,
                median(costs, 0, edge) / 1000, median(costs, Messages - edge, Messages) / 1000);
    if (sent.size() < Messages)
        return QString("李四's client sent %1 of %2 messages").arg(sent.size()).arg(Messages);
    if (received < Messages)
        return QString("messages received %1 of %2 (%3)")
            .arg(received)
            .arg(Messages)
            .arg(all ? QStringLiteral("the page counted them, the times name fewer")
                     : QString("none more within %1 s; the page counted %2")
                           .arg(testing_support::kHangDeadlineMs / 1000)
                           .arg(counted.count));
    if (counted.outOfOrder > 0)
        return QString("%1 messages arrived out of order").arg(counted.outOfOrder);
    return QString();
}

// The options, then the figures of messages and rate; false for an option it does not know.
bool readArguments(int argc, char** argv) {
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const std::string option = argv[at];
        if (option == "--messages-only")
            MessagesOnly = true;
        else if (option == "--swap-first-two")
            SwapFirstTwo = true;
        else
            return false;
    }
    if (at < argc)
        Messages = std::max(MessagesOnly ? 2 : 1000, std::atoi(argv[at]));
    if (at + 1 < argc)
        Rate = std::max(1, std::atoi(argv[at + 1]));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The clients it starts read the build's registry of media plug-ins.
    testing_support::useBuildMediaRegistry();
    qputenv("QT_QPA_PLATFORM", "offscreen"); // this program shows nothing itself
    QApplication app(argc, argv);
    if (!readArguments(argc, argv))
        return fail("options: --messages-only, --swap-first-two");
    testing_support::TempDir dir;
    system_world::World world;
    const QString why = world.start(QString::fromStdString(dir.path()));
    if (!why.isEmpty())
        return fail(why.toUtf8().constData());
    std::printf("platform: xcb on display %s (Xvfb of its own), for the clients\n",
                qPrintable(world.display()));

    QElapsedTimer clock;
    clock.start();
    auto zhang = world.startClient("zhang");
    if (!zhang->until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }))
        return fail("no login window");
    const qint64 startMs = clock.elapsed();

    const QList<int> friends = friendsOf(ZhangUid);
    if (!logIn(*zhang, "张三", "zhang123"))
        return fail("张三 cannot log in");
    clock.restart();
    const int rows = static_cast<int>(friends.size());
    if (!panelFilled(*zhang, rows))
        return fail("the main panel was not filled");
    const qint64 loginMs = clock.elapsed();
    if (!zhang->until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); }))
        return fail("张三 is not on the chat server");
    if (MessagesOnly) {
        if (!openChat(*zhang, LiUid))
            return fail("张三's chat window did not open");
    } else {
        const long rssLogin = settledKb(*zhang);
        std::printf("start of SV_Client to login window            %lld ms\n",
                    static_cast<long long>(startMs));
        std::printf("login click to main panel filled (%d)        %lld ms\n", rows,
                    static_cast<long long>(loginMs));
        std::printf("resident memory after login                   %ld kB (proportional share %ld kB)\n",
                    rssLogin, zhang->proportionalKb());
        std::fflush(stdout);
        if (!chatWindowFigures(*zhang, friends))
            return fail("the chat windows did not open");
        std::fflush(stdout);
    }

    auto li = world.startClient("li");
    if (!logIn(*li, "李四", "li4pass") ||
        !li->until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); }) ||
        !panelFilled(*li, static_cast<int>(friendsOf(LiUid).size())))
        return fail("李四 cannot log in");
    if (!openChat(*li, ZhangUid))
        return fail("李四's chat window did not open");
    const QString failed = messageFigures(*zhang, *li);
    if (failed.isEmpty())
        return 0;
    for (const Client* client : {zhang.get(), li.get()})
        if (!client->isRunning())
            std::fprintf(stderr, "the end of its log:\n%s\n", qPrintable(client->logTail()));
    return fail(failed.toUtf8().constData());
}
