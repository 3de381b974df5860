// Not installed: the panel body with the demo site's account 张三 (about 200 friends), for
// looking at it. Run from the application folder (it reads Skins/ there):
//   panel_gallery [body|team|move|remark|find|message]
// "body" shows the friend list with some rows flashing and the member card of a friend open.
#include "../tests/PanelWorld.h"
#include "chatserver/ChatServer.h"
#include "core/LocalDataStore.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "forum/MemberInfoMiniDialog.h"
#include "forumserver/ForumServer.h"
#include "panel/FindFriendDialog.h"
#include "panel/MoveFriendDialog.h"
#include "panel/QQChildDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "panel/TeamEditDialog.h"
#include "testing/TestSupport.h"
#include "vantor/QQTab.h"

#include <httplib.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace panel_test;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Besides "body" and "find", the words "team", "move" and "remark" pick a dialog. Any other
    // word, "message" included, shows the question box.
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("body");
    testing_support::TempDir home;
    startServices(home.path());
    std::string error;
    auto forumServer = forum::ForumServer::fromFile(SV_DEMO_SITE, &error);
    if (!forumServer || !forumServer->start()) {
        std::fprintf(stderr, "forum: %s\n", error.c_str());
        return 1;
    }
    // One request per HTTP connection, as the server closes each one after it.
    forumServer->http().set_keep_alive_max_count(1);
    chatserver::ChatServer chat;
    chat.load(forumServer->site());
    const int chatPort = testing_support::freePort();
    chat.start(chatPort, testing_support::freePort());
    signIn(QStringLiteral("http://127.0.0.1:%1").arg(forumServer->port()));

    // Nothing below changes this value, so the gallery exits with 0 once the servers have started.
    int code = 0;
    if (what == QLatin1String("body")) {
        // A few friends are online.
        std::vector<std::unique_ptr<Member>> online;
        for (int uid : {2, 104, 105, 112, 120, 121})
            online.push_back(std::make_unique<Member>(chatPort, uid, u"在线"));
        pump([&] {
            return std::all_of(online.begin(), online.end(), [](const auto& m) { return m->loggedIn(); });
        });
        QQChildDialog body(nullptr);
        body.setWindowTitle(QStringLiteral("好友"));
        body.setGeometry(900, 120, 274, 560);
        body.show();
        Controller controller;
        controller.attach(&body);
        controller.connectTo(chatPort, kOwnUid, QString::fromUtf8(kOwnName));
        // Waits up to 10 s for more than 150 rows and an ended relation load, going on either way.
        pump([&] { return body.friendTree()->itemCount() > 150 && !body.isLoadingRelations(); }, 10000);
        body.tabStrip()->selectItem(0);
        for (int uid : {100, 108, 116})
            body.setBuddyFlash(uid, true);
        spin(1500); // heads downloaded
        // The card is shown for uid 100 and placed left of the body with a 10-pixel gap: its x is
        // the body's left edge minus the card's width minus 10.
        body.onMouseMoveUserHead(100);
        body.memberCard()->setUid(100);
        body.memberCard()->move(body.geometry().left() - body.memberCard()->width() - 10, 200);
        body.memberCard()->show();
        spin(8000);
        controller.attach(nullptr);
        controller.stop();
    } else if (what == QLatin1String("find")) {
        auto* find = new FindFriendDialog;
        find->move(200, 100);
        find->show();
        spin(8000);
    } else {
        // Each remaining choice builds one BaseWindow-derived dialog, shows it without a modal
        // loop for 6 s, and deletes it here. TeamEditDialog is not deleted on close, so this
        // delete is what frees it.
        BaseWindow* dialog = nullptr;
        if (what == QLatin1String("team")) {
            auto* team = new TeamEditDialog;
            team->setName(QStringLiteral("同学"));
            dialog = team;
        } else if (what == QLatin1String("move")) {
            auto* move = new MoveFriendDialog;
            for (const char* name : {"我的好友", "同事", "同学", "家人"})
                move->addTeam(1, QString::fromUtf8(name));
            dialog = move;
        } else if (what == QLatin1String("remark")) {
            auto* remark = new RemarkDialog;
            remark->setRemark(QStringLiteral("老同学"));
            dialog = remark;
        } else {
            // The question style of the skinned box, given the text of a friend-deletion prompt.
            auto* box = new QSkinMessageBox(nullptr, eMessageBoxQuestion);
            box->setText(QStringLiteral("是否要删除该好友?"));
            dialog = box;
        }
        dialog->move(300, 200);
        dialog->show();
        spin(6000);
        delete dialog;
    }
    // The chat server is stopped before the forum, and the local store is closed while the
    // application object still exists.
    chat.stop();
    forumServer->stop();
    LocalDataStore::instance()->close();
    return code;
}
