// Shows the group and room windows and the group dialogs, for looking at them.
//   group_gallery group   a group chat with 30 members, online and offline, and a few messages
//   group_gallery room    a room chat with its members
//   group_gallery dialogs the search (with results), creation and information dialogs
#include "chat/ChatMessageHtml.h"
#include "chat/ChatWebView.h"
#include "chat/GroupChatDialog.h"
#include "chat/GroupEditDailog.h"
#include "chat/GroupFindDialog.h"
#include "chat/GroupManageDailog.h"
#include "chat/RoomChatDialog.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

// Thirty member names that fill uses in turn; the last one holds markup, to show how names with
// tags are drawn.
const char16_t* const kNames[] = {u"小鲍 Bob", u"陈晓明", u"carol",  u"王五",   u"李雷",   u"韩梅梅",
                                  u"dave",     u"赵六",   u"孙悟空", u"猪八戒", u"沙和尚", u"唐僧",
                                  u"eve",      u"frank",  u"刘备",   u"关羽",   u"张飞",   u"诸葛亮",
                                  u"grace",    u"heidi",  u"曹操",   u"孙权",   u"ivan",   u"judy",
                                  u"周瑜",     u"小乔",   u"kate",   u"吕布",   u"貂蝉",   u"<b>mallory</b>"};

// A group record owned by uid 1. The kind chooses its name; the intro and notice are the same for
// both kinds, and the notice carries markup.
TGroupInfo record(int id, int kind) {
    TGroupInfo g;
    g.id = id;
    g.ownerUid = 1;
    g.kind = kind;
    g.ownerName = u"alice";
    g.name = kind == eGroupRoomGroup ? u"客户端开发交流群" : u"大厅";
    g.intro = u"讨论 Sorvan IM 客户端的开发、测试与发布。\n欢迎提问，也欢迎分享经验。";
    g.notice = u"本周五晚八点线上例会，请准时参加。<b>会议纪要</b>会贴在论坛。";
    return g;
}

// Adds members with uids 2 to count+1, every third one (i % 3 == 2) offline, then the own account
// last. For 29 this gives 30 members, 9 of them offline.
template <class W> void fill(W* w, int count) {
    for (int i = 0; i < count; ++i)
        w->addMember(2 + i, kNames[i % 30], i % 3 == 2 ? eOnlineStateOffline : eOnlineStateOnline);
    w->addMember(1, u"alice", eOnlineStateOnline);
}

template <class W> void talk(W* w) {
    const uint now = static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    // The window is the timer's context, so the messages are dropped if the window is gone before
    // the 600 ms pass.
    QTimer::singleShot(600, w, [w, now] {
        w->appendMess(now - 120, 2, u"小鲍 Bob", u"大家好，今天的构建过了吗？");
        w->appendMess(now - 60, 4, u"carol", u"过了，测试全部通过。");
        // Uid 31 is outside every member list that fill builds (it stops at uid 30), so this
        // message comes from someone who is not listed.
        w->appendMess(now, 31, u"someone", u"我来晚了 :)");
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDir::setCurrent(CHAT_ASSETS_DIR);
    setChatAppFolder(CHAT_ASSETS_DIR);
    const QString view = argc > 1 ? QString(argv[1]) : QStringLiteral("group");
    SessionInfo* session = SessionInfo::instance();
    session->setUid(1);
    session->setUsername("alice");
    // With the session offline the windows can be opened and looked at without a connection.
    session->setOnline(false); // nothing to send to: no server runs here

    TGroupInfo group = record(7, eGroupRoomGroup);
    // The records are passed by address; they are locals of main and stay alive until app.exec()
    // returns.
    GroupInfoManage::inst()->addGroup(&group);
    TGroupInfo room = record(101, eGroupRoomRoom);
    RoomInfoManage::inst()->addGroup(&room);

    if (view == "group") {
        auto* w = new GroupChatDialog();
        // Chat id 7 is the group record added above; the room window below uses the room record,
        // 101.
        w->setChatId(7);
        w->move(40, 30);
        w->show();
        fill(w, 29);
        talk(w);
    } else if (view == "room") {
        auto* w = new RoomChatDialog();
        w->setChatId(101);
        w->move(40, 30);
        w->show();
        // 12 members with uids 2 to 13, four of them offline, plus alice.
        fill(w, 12);
        talk(w);
    } else {
        auto* find = new GroupFindDialog();
        find->move(20, 20);
        find->searchEdit()->setText(QStringLiteral("开发"));
        // Three results: one whose intro holds markup and one with no intro at all.
        find->addResult(7, u"客户端开发交流群", u"讨论 Sorvan IM 客户端的开发");
        find->addResult(12, u"服务器开发", u"<b>不是粗体</b>，只是文字");
        find->addResult(15, u"开发者茶话会", u"");
        find->show();
        auto* create = new GroupEditDailog();
        create->setCreator(u"alice");
        create->move(580, 20);
        create->editGroupName->setText(QStringLiteral("新群"));
        create->editGroupInfo->setPlainText(QStringLiteral("一个新的讨论群"));
        create->show();
        auto* info = new GroupManageDailog();
        info->setGroupId(7);
        info->move(580, 400);
        info->show();
    }
    // Closes after argv[2] milliseconds, or after ten minutes by default; a non-numeric argv[2]
    // reads as 0 and quits as soon as the loop runs.
    QTimer::singleShot(argc > 2 ? QString(argv[2]).toInt() : 600000, &app, &QApplication::quit);
    return app.exec();
}
