// Loads a large contact list into the panel body through the real chat server and forum
// stand-ins on loopback, as after a login:
//   corvane_panel_bench [friends] [teams]     (2000 and 20 by default)
// Prints the time from the login reply to the last friend row laid out and painted, and the
// longest stretch in that time during which the GUI thread handled no event.
#include "../tests/PanelWorld.h"
#include "chatserver/ChatServer.h"
#include "core/LocalDataStore.h"
#include "forumserver/ForumServer.h"
#include "panel/QQChildDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "testing/TestSupport.h"
#include "testing/XDisplay.h"

#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace panel_test;

int main(int argc, char** argv) {
    const auto display = testing_support::benchDisplay();
    QApplication app(argc, argv);
    testing_support::printBenchPlatform(QGuiApplication::platformName().toStdString());
    const int friends = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int teams = argc > 2 ? std::atoi(argv[2]) : 20;

    testing_support::TempDir home;
    startServices(home.path());
    const sitedata::SiteData data = makeSite({friends, teams, 20, 5});
    chatserver::ChatServer chat;
    chat.load(data);
    const int chatPort = testing_support::freePort();
    forum::ForumServer forumServer(data, std::string());
    forum::registerCoreActions(forumServer);
    forum::registerContactActions(forumServer);
    forumServer.http().set_keep_alive_max_count(1);
    if (!chat.start(chatPort, testing_support::freePort()) || !forumServer.start()) {
        std::fprintf(stderr, "servers did not start\n");
        return 1;
    }
    signIn(QStringLiteral("http://127.0.0.1:%1").arg(forumServer.port()));

    QQChildDialog body(nullptr);
    body.resize(274, 600);
    body.show();
    body.page(eModuleFriends)->show();
    Controller controller;
    controller.attach(&body);

    QElapsedTimer clock;
    qint64 loginAt = -1, lastTick = 0, longestStall = 0;
    controller.afterPacket = [&](int type) {
        if (type == 2 && loginAt < 0) {
            loginAt = clock.nsecsElapsed();
            lastTick = loginAt;
        }
    };
    // Runs on every turn of the event loop: the gap between two runs is a stall.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (loginAt >= 0)
            longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    tick.start(0);
    clock.start();
    controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
    const bool done = pump(
        [&] {
            return loginAt >= 0 && body.friendTree()->itemCount() == friends && !body.isLoadingRelations() &&
                   body.pendingRelations() == 0;
        },
        60000);
    body.friendTree()->ajustSize();
    body.friendTree()->repaint();
    const qint64 shownAt = clock.nsecsElapsed();
    tick.stop();
    if (!done) {
        std::fprintf(stderr, "the list did not load: %d rows\n", body.friendTree()->itemCount());
        return 1;
    }
    std::printf(
        "%d friends in %d teams: last row shown %.0f ms after the login reply; longest GUI stall %.1f ms\n",
        friends, teams, (shownAt - loginAt) / 1e6, longestStall / 1e6);
    controller.attach(nullptr);
    controller.stop();
    chat.stop();
    forumServer.stop();
    // The database goes with the application object, not after it.
    LocalDataStore::instance()->close();
    return 0;
}
