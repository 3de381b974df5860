// The system's figures in one run, on an X display of its own: start of SV_Client to its
// login window; login click to the main panel filled for 张三 (about 200 friends); resident
// memory after login and after 1,000 received messages; messages a second from one client to
// another through the stand-ins, with their median and 99th-percentile latency.
#include "SystemWorld.h"

#include "testing/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using system_world::Client;

// Sent by one client and awaited by the other.
constexpr int Messages = 1000;

// Counts the entries of "friends" whose uid equals the argument. For entries with uids 1, 1 and 2,
// uid 1 gives 2. An unreadable file or bad JSON gives 0.
int friendsOf(int uid) {
    QFile site(SV_DEMO_SITE);
    if (!site.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QJsonValue& f : QJsonDocument::fromJson(site.readAll()).object()["friends"].toArray())
        count += f.toObject()["uid"].toInt() == uid ? 1 : 0;
    return count;
}

int fail(const char* what) {
    std::fprintf(stderr, "system_figures: %s\n", what);
    return 1;
}

// Waits for the login window, then logs in. True only when both steps succeed.
bool logIn(Client& client, const char* name, const char* password) {
    return client.until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }) &&
           client.call("login", {{"name", QString::fromUtf8(name)}, {"password", password}})["ok"].toBool();
}

// Nearest rank with rounding, on a sorted copy. For 1000 values and p = 0.99 the index is 0.99 ×
// 999 + 0.5 = 989.51, so it is 989. For 5 values and p = 0.5 it is 2, the middle value.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // this program shows nothing itself
    QApplication app(argc, argv);
    testing_support::TempDir dir;
    system_world::World world;
    // An empty reason means the world started.
    const QString why = world.start(QString::fromStdString(dir.path()));
    if (!why.isEmpty())
        return fail(why.toUtf8().constData());

    QElapsedTimer clock;
    clock.start();
    auto zhang = world.startClient("zhang");
    if (!zhang->until("state", {}, [](const QJsonObject& s) { return s["login"].toBool(); }))
        return fail("no login window");
    const qint64 startMs = clock.elapsed();

    // The row target is the number of friends listed for uid 1.
    const int friends = friendsOf(1);
    if (!logIn(*zhang, "张三", "zhang123"))
        return fail("张三 cannot log in");
    // The clock restarts once the login call has returned, so loginMs runs from there until the
    // panel has at least that many rows, with a limit of 30 s.
    clock.restart();
    if (!zhang->until(
            "friendCount", {},
            [friends](const QJsonObject& r) { return r["ok"].toBool() && r["rows"].toInt() >= friends; },
            30000))
        return fail("the main panel was not filled");
    const qint64 loginMs = clock.elapsed();
    if (!zhang->until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); }))
        return fail("张三 is not on the chat server");
    const long rssLogin = zhang->residentKb();

    auto li = world.startClient("li");
    if (!logIn(*li, "李四", "li4pass") ||
        !li->until("state", {}, [](const QJsonObject& s) { return s["online"].toBool(); }))
        return fail("李四 cannot log in");
    const QJsonObject toZhang{{"kind", "buddy"}, {"id", 1}};
    const QJsonObject toLi{{"kind", "buddy"}, {"id", 2}};
    const auto ready = [](const QJsonObject& r) { return r["ready"].toBool(); };
    zhang->call("open", toLi);
    li->call("open", toZhang);
    if (!zhang->until("ready", toLi, ready) || !li->until("ready", toZhang, ready))
        return fail("the chat windows did not open");
    zhang->call("observe", toLi);

    QJsonObject run = toZhang;
    run["count"] = Messages;
    li->call("sendMany", run);
    QJsonObject arrivals;
    // arrivals is refreshed on each poll, so after a time-out it still holds what had arrived by
    // then. The limit is 120 s.
    const bool all = zhang->until(
        "arrivals", toLi,
        [&](const QJsonObject& r) {
            arrivals = r["arrivals"].toObject();
            return arrivals.size() >= Messages;
        },
        120000);
    const long rssMessages = zhang->residentKb();
    const QJsonArray sent = li->call("sendTimes")["times"].toArray();

    std::vector<double> latencies;
    double first = 0;
    double last = 0;
    // The i-th send time is paired with the arrival keyed "fig-i-x", and sends with no arrival are
    // skipped. last is the latest arrival.
    for (int i = 0; i < sent.size(); ++i) {
        const QString key = QString("fig-%1-x").arg(i);
        if (!arrivals.contains(key))
            continue;
        const double at = arrivals[key].toDouble();
        latencies.push_back(at - sent[i].toDouble());
        last = std::max(last, at);
    }
    if (!sent.isEmpty())
        first = sent[0].toDouble();
    // The rate spans the first send to the last arrival. For example, 1000 messages over 0 to 2500
    // ms give 400 a second. If nothing arrived, seconds is not positive and 0 is printed.
    const double seconds = (last - first) / 1000.0;

    std::printf("start of SV_Client to login window        %lld ms\n", static_cast<long long>(startMs));
    std::printf("login click to main panel filled (%d)    %lld ms\n", friends,
                static_cast<long long>(loginMs));
    std::printf("resident memory after login               %ld kB\n", rssLogin);
    std::printf("resident memory after %d messages       %ld kB\n", Messages, rssMessages);
    std::printf("messages received                         %zu of %d%s\n", latencies.size(), Messages,
                all ? "" : " (time-out)");
    std::printf("messages a second, client to client       %.0f\n",
                seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0.0);
    std::printf("latency median / 99th percentile          %.0f ms / %.0f ms\n", percentile(latencies, 0.5),
                percentile(latencies, 0.99));
    // Exits 0 only when every message arrived in time.
    return all ? 0 : 1;
}
