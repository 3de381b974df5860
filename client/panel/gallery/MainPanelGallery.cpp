// Not installed: the main panel window with the demo site's account 张三, for looking at it.
// Run from the application folder (it reads Skins/ there):
//   mainpanel_gallery [friends|page|menu|docked|launcher|search]
// It prints "ready" when the window stands as it should for a screenshot.
#include "../tests/PanelWorld.h"
#include "chatserver/ChatServer.h"
#include "core/LocalDataStore.h"
#include "core/SessionInfo.h"
#include "forumserver/ForumServer.h"
#include "panel/DesktopDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QQDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "testing/TestSupport.h"
#include "vantor/QQHideHelper.h"
#include "vantor/QQTab.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>

using namespace panel_test;

namespace {
// Prints "ready" and flushes at once, so a process reading the piped output sees it before the
// window is looked at.
void ready(int seconds) {
    std::printf("ready\n");
    std::fflush(stdout);
    // A menu open now runs its own loop: close it when the time is up.
    QTimer::singleShot(seconds * 1000, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    // The extra 200 ms lets the close be handled before the caller goes on to tear down, so
    // ready(6) spins 6200 ms in all.
    spin(seconds * 1000 + 200);
}

// A dozen launcher items in two groups, on files made for the occasion.
void fillLauncher(const testing_support::TempDir& files) {
    LocalDataStore* store = LocalDataStore::instance();
    // Both file teams and their items are added with 1 as the last argument, while the site team
    // and its item use 2.
    const int work = store->addTeam(QStringLiteral("工作"), 1);
    const int mine = store->addTeam(QStringLiteral("个人"), 1);
    const char* names[] = {"周报.txt",     "预算表.csv", "会议纪要.md", "项目计划.txt",
                           "合同扫描.pdf", "logo.png",   "notes.txt",   "照片",
                           "音乐",         "build.sh",   "readme.md",   "下载"};
    int i = 0;
    for (const char* name : names) {
        const std::string path = files.file(name);
        // A name without a dot becomes a folder and the others become files holding "x", so "照片"
        // is a directory and "周报.txt" is a file.
        if (std::string(name).find('.') == std::string::npos)
            std::filesystem::create_directories(path);
        else
            testing_support::writeFile(path, "x");
        const QString shown = DesktopDialog::nameOfFile(QString::fromUtf8(name));
        // Items 0 to 5 go to the 工作 team and items 6 to 11 go to 个人.
        const int id = store->addIconItem(shown, QString::fromStdString(path), i < 6 ? work : mine, 1);
        // Every third item (i = 0, 3, 6 and 9) gets a last-use time. Adding i to the base keeps
        // these four times distinct and in list order.
        if (i % 3 == 0)
            store->setIconItemLastTime(id, 1700000000 + i);
        ++i;
    }
    const int sites = store->addTeam(QStringLiteral("网址"), 2);
    store->setIconItemLastTime(
        store->addIconItem(QStringLiteral("论坛首页"), QStringLiteral("www.example.com"), sites, 2),
        1700000100);
}
// Selects the tab that shows the module's page (tab ids follow the table's order).
void showModule(QQChildDialog* body, int module) {
    // Tries tab ids 1 through 7 in turn and waits 250 ms after each so the page can appear. It
    // stops at the first tab that makes the module's page visible. If none does, the last tab
    // stays selected after about 1750 ms.
    for (int id = 1; id <= 7; ++id) {
        body->tabStrip()->selectItem(id);
        spin(250);
        if (body->page(module) && body->page(module)->isVisible())
            return;
    }
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Any word not matched below falls into the final branch and shows the friend list, the same
    // as "friends".
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("friends");
    testing_support::TempDir home;
    testing_support::TempDir files;
    startServices(home.path());
    std::string error;
    auto forumServer = forum::ForumServer::fromFile(SV_DEMO_SITE, &error);
    if (!forumServer || !forumServer->start()) {
        std::fprintf(stderr, "forum: %s\n", error.c_str());
        return 1;
    }
    // With a keep-alive count of 1, the HTTP server closes each connection after one request.
    forumServer->http().set_keep_alive_max_count(1);
    chatserver::ChatServer chat;
    // The gallery's chat login carries no forum ticket: a chat server that asks for none.
    sitedata::SiteData chatSite = forumServer->site();
    chatSite.site.remove(QStringLiteral("ticketSecret"));
    chat.load(chatSite);
    const int chatPort = testing_support::freePort();
    chat.start(chatPort, testing_support::freePort());
    signIn(QStringLiteral("http://127.0.0.1:%1").arg(forumServer->port()));
    SessionInfo* session = SessionInfo::instance();
    // These session fields and login globals are set before the panel is built, so it shows this
    // account as the signed-in one.
    session->setSoftName(QStringLiteral("Sorvan IM"));
    session->setToolsMode(false);
    session->setGroupId(1);
    gLoginUserName = QString::fromUtf8(kOwnName);
    gLoginUid = kOwnUid;
    // Launcher items are written to the store before the panel exists, so they are present when it
    // first loads.
    if (what == QLatin1String("launcher") || what == QLatin1String("search"))
        fillLauncher(files);

    // Six other members log in first, so their rows show as online once the list loads; the pump
    // waits until every one of them has logged in.
    std::vector<std::unique_ptr<Member>> online;
    for (int uid : {2, 104, 105, 112, 120, 121})
        online.push_back(std::make_unique<Member>(chatPort, uid, u"在线"));
    pump([&] {
        return std::all_of(online.begin(), online.end(), [](const auto& m) { return m->loggedIn(); });
    });

    QQDialog panel(nullptr);
    panel.miniTimer()->stop();
    QQChildDialog* body = panel.getChildDlg();
    Controller controller;
    controller.attach(body);
    controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
    panel.show();
    // Waits up to 10 s for more than 150 friend rows and an ended relation load. The result is not
    // checked, so a slow load still goes on to the screenshot.
    pump([&] { return body->friendTree()->itemCount() > 150 && !body->isLoadingRelations(); }, 10000);
    panel.setOnline(true);
    panel.onSetPm(3, 5);
    showModule(body, eModuleFriends);
    spin(1500); // heads and the header's replies

    if (what == QLatin1String("page")) {
        showModule(body, eModuleBoards);
        spin(2500);
        ready(6);
    } else if (what == QLatin1String("menu")) {
        // onBtnMenu blocks in the menu's own loop, so "ready" and the close must be queued on
        // timers before it is called. They fire 300 ms and 6000 ms later, from inside that loop.
        QTimer::singleShot(300, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
        QTimer::singleShot(6000, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        panel.onBtnMenu();
    } else if (what == QLatin1String("docked")) {
        // The hide helper is given the screen width and the panel is pushed against the right
        // edge. A synthetic Leave event then acts as if the pointer had left, and the pump waits
        // for the Hidden state.
        panel.hideHelper()->setScreenWidth(QApplication::primaryScreen()->geometry().width());
        panel.move(QApplication::primaryScreen()->geometry().width() - panel.width(), panel.y());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&panel, &leave);
        pump([&] { return panel.hideHelper()->getState() == QQHideHelper::Hidden; });
        ready(6);
    } else if (what == QLatin1String("launcher") || what == QLatin1String("search")) {
        showModule(body, eModuleLauncher);
        spin(500);
        if (what == QLatin1String("search")) {
            panel.onBtnSearch();
            // One character is typed and End is pressed, then 600 ms is left for the search
            // results to show.
            panel.searchLine()->insert(QStringLiteral("报"));
            QTest::keyClick(panel.searchLine(), Qt::Key_End);
            spin(600);
        }
        ready(6);
    } else {
        ready(6);
    }
    // The controller is detached first, so no packet reaches the panel while the connections and
    // servers stop. The store is closed last, while the application object still exists.
    controller.attach(nullptr);
    controller.stop();
    chat.stop();
    forumServer->stop();
    LocalDataStore::instance()->close();
    return 0;
}
