#pragma once
// The forum stand-in on a free loopback port with the demo site, plus two test actions:
// test:echo (replies with its "n") and test:slow (sleeps "ms" first). Counts every request
// by path as it arrives, so a test that has its reply always sees it counted.
#include "forumserver/ForumServer.h"
#include "testing/TestSupport.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class ForumFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        forum = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
        ASSERT_TRUE(forum) << error;
        forum->addAction("test", "echo", [](const forum::ActionRequest& r) {
            return forum::xmlAnswer("Echo", {{"n", r.raw("n")}});
        });
        forum->addAction("test", "slow", [this](const forum::ActionRequest& r) {
            ++slowStarted;
            std::this_thread::sleep_for(std::chrono::milliseconds(r.number("ms")));
            ++slowFinished;
            return forum::xmlAnswer("Slow", {{"n", r.raw("n")}});
        });
        // Not the logger: it runs after the reply has gone out.
        forum->http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(hitsLock);
            ++hits[req.path];
            return httplib::Server::HandlerResponse::Unhandled;
        });
        ASSERT_TRUE(forum->start());
    }

    QString site() const { return QString("http://127.0.0.1:%1").arg(forum->port()); }
    QString echo(int n) const { return site() + QString("/plugin.php?id=test:echo&n=%1").arg(n); }
    QString slow(int ms, int n = 0) const {
        return site() + QString("/plugin.php?id=test:slow&ms=%1&n=%2").arg(ms).arg(n);
    }
    int hitsOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(hitsLock);
        return hits[path];
    }

    // Runs the GUI thread's events until `done` holds (or `ms` pass). It wakes on each
    // posted event, so a delivery is seen as soon as it arrives.
    template <class F> static bool pump(F done, int ms = testing_support::kHangDeadlineMs) {
        QTimer tick;
        tick.start(20); // a wake-up even when nothing is posted
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    std::unique_ptr<forum::ForumServer> forum;
    std::atomic<int> slowStarted{0};
    std::atomic<int> slowFinished{0}; // before its reply is sent
    std::mutex hitsLock;
    std::map<std::string, int> hits;
};
