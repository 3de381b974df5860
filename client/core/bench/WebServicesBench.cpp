// Pushes forum requests through WebServices against the forum stand-in on loopback.
//   corvane_web_bench [count]
// One after another: each request is queued when the previous reply has arrived, so every
// request finds the worker idle; the latency runs from request() to web_data_resp().
// Burst: all requests queued at once, for the throughput of the worker itself.
#include "core/WebServices.h"
#include "forumserver/ForumServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Counts replies, stamps the time of the latest one and leaves the event loop once waitFor replies
// have arrived.
struct Requester : IWebNotifyDialog {
    int received = 0;
    qint64 lastAt = 0;
    QElapsedTimer* clock = nullptr;
    QEventLoop* loop = nullptr;
    int waitFor = 0;
    void web_data_resp(QString, EnWebType) override {
        ++received;
        lastAt = clock->nsecsElapsed();
        if (received >= waitFor)
            loop->quit();
    }
};

// Takes the upper middle for an even count: with 4 values it returns index 2. An empty vector
// gives 0. The copy is sorted, not the caller's vector.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A count of zero, a negative count or one that is not a number (atoi gives 0) becomes 1;
    // without an argument it is 1000.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    std::string error;
    auto forum = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
    if (!forum || !forum->start()) {
        std::fprintf(stderr, "forum stand-in: %s\n", error.c_str());
        return 1;
    }
    WebServices web;
    web.setBaseUrl(QString("http://127.0.0.1:%1/plugin.php?id=quol:").arg(forum->port()));
    // Without this call sig_web_data reaches no relay, so no reply would arrive and loop.exec()
    // would never return.
    web.setVCGet(true);
    web.start();

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    Requester r;
    r.clock = &clock;
    r.loop = &loop;

    std::vector<double> latencies;
    latencies.reserve(count);
    const qint64 oneStart = clock.nsecsElapsed();
    for (int i = 0; i < count; ++i) {
        // Wait for exactly one more reply, so each request is queued only after the previous
        // reply.
        r.waitFor = r.received + 1;
        const qint64 sent = clock.nsecsElapsed();
        web.request("get_info&type=get_room_memberinfo&uid=2&roomid=101", &r, eWebTypeRoomMemberInfo, true);
        loop.exec();
        // The gap runs from queueing to the reply's timestamp, in nanoseconds, divided by 1e6 to
        // give milliseconds.
        latencies.push_back((r.lastAt - sent) / 1e6);
    }
    const double oneSeconds = (clock.nsecsElapsed() - oneStart) / 1e9;

    // One loop.exec() waits for all count burst replies together.
    r.waitFor = r.received + count;
    const qint64 burstStart = clock.nsecsElapsed();
    for (int i = 0; i < count; ++i)
        web.request("check_file", &r, eWebTypeCheckFile, true);
    loop.exec();
    const double burstSeconds = (clock.nsecsElapsed() - burstStart) / 1e9;

    std::sort(latencies.begin(), latencies.end());
    double mean = 0;
    for (double l : latencies)
        mean += l / latencies.size();
    std::printf("one after another: %d requests, %.0f requests/s, latency median %.3f ms, mean %.3f ms, "
                "p90 %.3f ms, max %.3f ms\n",
                count, count / oneSeconds, median(latencies), mean, latencies[latencies.size() * 9 / 10],
                latencies.back());
    std::printf("burst:             %d requests, %.0f requests/s\n", count, count / burstSeconds);
    // Unregistering first means no reply still in flight reaches r after it leaves scope.
    web.removeNotify(&r);
    web.stop();
    forum->stop();
    return 0;
}
