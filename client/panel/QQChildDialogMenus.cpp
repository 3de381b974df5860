// The right-button menus of the friend and group trees. Every change is made at once in the
// tree and the tables and sent to the chat server, whose answers are not awaited (a group change
// it refuses is put back from the group list, requestGroupList); only a friend's removal waits
// for the forum, which says who are friends, to keep it.
#include "panel/QQChildDialog.h"

#include "core/AccountWindows.h"
#include "core/ForumFriendship.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "forum/ForumWebDialogs.h"
#include "panel/MoveFriendDialog.h"
#include "panel/QSkinTreeFriend.h"
#include "panel/TeamEditDialog.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinMenu.h"

#include <memory>

namespace {
// Menu item ids that pop returns. An id that matches no case falls to the run methods' default and
// does nothing.
enum FriendMenu { eFriendPm = 1, eFriendProfile, eFriendRemark, eFriendMove, eFriendDelete };
enum TeamMenu { eTeamAdd = 1, eTeamRename, eTeamDelete };
enum GroupMenu { eGroupChat = 1, eGroupInfo, eGroupLeave };
enum NoGroupMenu { eGroupCreate = 1, eGroupFind };

int ownUid() {
    return SessionInfo::instance()->getUid();
}
} // namespace

// The tree's ids say what was clicked: a friend row has both team and uid, a team header only the
// team, and blank space neither. A click with a uid but no team offers no menu.
void QQChildDialog::onFriendTreeRClick(int team, int uid) {
    QSkinMenu menu(this);
    if (team != 0 && uid != 0) {
        menu.addItem(eFriendPm, QStringLiteral("站内短信"));
        menu.addItem(eFriendProfile, QStringLiteral("查看资料"));
        menu.addItem(eFriendRemark, QStringLiteral("修改备注"));
        menu.addItem(eFriendMove, QStringLiteral("移动联系人"));
        menu.addItem(eFriendDelete, QStringLiteral("删除好友"));
        runFriendMenu(menu.pop(0, 0), team, uid);
    } else if (team != 0) {
        // Teams of type 0 get no menu, so they cannot be renamed or deleted from here.
        if (m_friendTree->getTeamType(team) == 0)
            return;
        menu.addItem(eTeamAdd, QStringLiteral("添加分组"));
        menu.addItem(eTeamRename, QStringLiteral("修改分组"));
        menu.addItem(eTeamDelete, QStringLiteral("删除分组"));
        runTeamMenu(menu.pop(0, 0), team);
    } else if (uid == 0) {
        menu.addItem(eTeamAdd, QStringLiteral("添加分组"));
        if (menu.pop(0, 0) == eTeamAdd)
            runTeamMenu(eTeamAdd, 0);
    }
}

// A dialog whose exec returns anything but 1 leaves the tree, the table and the server untouched.
void QQChildDialog::runFriendMenu(int id, int team, int uid) {
    SessionInfo* session = SessionInfo::instance();
    switch (id) {
    case eFriendPm: {
        auto* pm = new PmChatDialog(nullptr);
        pm->setUid(uid);
        pm->show();
        break;
    }
    case eFriendProfile:
        session->openForwardUrl(
            QStringLiteral("%1/home.php?mod=space&uid=%2&do=profile").arg(session->getSiteUrl()).arg(uid));
        break;
    case eFriendRemark: {
        std::unique_ptr<RemarkDialog> dialog(new RemarkDialog(nullptr));
        const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid);
        // A friend missing from the table opens the dialog with an empty remark.
        dialog->setRemark(info ? QString::fromStdU16String(info->remark) : QString());
        if (dialog->exec() != 1)
            return;
        const QString remark = dialog->getRemark();
        m_friendTree->setMarkName(uid, remark);
        NetServiceG::inst()->sendRemarkName(ownUid(), uid, wide(remark));
        BuddyInfoManage::inst()->setRemarkName(uid, wide(remark));
        break;
    }
    case eFriendMove: {
        std::unique_ptr<MoveFriendDialog> dialog(new MoveFriendDialog(nullptr));
        std::vector<QSkinTreeFriendTeam*> teams;
        // The choices are the teams the tree holds at this moment.
        m_friendTree->getTeams(&teams);
        for (const QSkinTreeFriendTeam* t : teams)
            dialog->addTeam(t->getId(), t->getName());
        if (dialog->exec() != 1)
            return;
        const int to = static_cast<int>(dialog->getTeamId());
        // The tree takes the target team first and the source second. The packet takes the friend
        // first, then the user, the target and the source.
        m_friendTree->moveItem(to, team, uid);
        NetServiceG::inst()->sendPackMoveItem(uid, ownUid(), to, team);
        break;
    }
    case eFriendDelete:
        deleteFriend(uid);
        break;
    default:
        break;
    }
}

// Two consents are needed: the user confirms, and then the forum must end the friendship. Only
// when the callback reports ended are the row, the table entry and the chat server's relation
// removed; otherwise a notice is shown and nothing changes.
void QQChildDialog::deleteFriend(int uid) {
    if (!QSkinMessageBox::askForAccount(QStringLiteral("是否要删除该好友?")))
        return;
    askForumFriendship(this, FriendshipChange::End, uid, [this, uid](bool ended) {
        if (!ended) {
            QSkinMessageBox::showModal(QStringLiteral("删除好友失败，请稍后再试"), eMessageBoxNotice);
            return;
        }
        m_friendTree->delItem(uid);
        BuddyInfoManage::inst()->delBuddy(uid);
        NetServiceG::inst()->sendDelFriend(ownUid(), uid);
    });
}

// eTeamAdd with team 0 comes from the blank-area menu. The id that addTeam returns is the one
// announced to the server.
void QQChildDialog::runTeamMenu(int id, int team) {
    switch (id) {
    case eTeamAdd: {
        std::unique_ptr<TeamEditDialog> dialog(new TeamEditDialog(nullptr));
        AccountWindows::add(dialog.get());
        if (dialog->exec() != 1)
            return;
        const QString name = dialog->getName();
        const int newId = m_friendTree->addTeam(0, name, 1, true);
        NetService::inst()->sendPackBuddyTeamInfo(ownUid(), newId, wide(name));
        break;
    }
    case eTeamRename: {
        const QSkinTreeFriendTeam* current = m_friendTree->getTeam(team);
        // A team that is gone since the menu opened ends the action before any dialog appears.
        if (!current)
            return;
        std::unique_ptr<TeamEditDialog> dialog(new TeamEditDialog(nullptr));
        AccountWindows::add(dialog.get());
        dialog->setWindowTitle(QStringLiteral("修改分组"));
        dialog->setName(current->getName());
        if (dialog->exec() != 1)
            return;
        const QString name = dialog->getName();
        m_friendTree->updateTeam(team, name);
        NetServiceG::inst()->sendPackRenameTeam(ownUid(), team, wide(name));
        break;
    }
    case eTeamDelete:
        if (!QSkinMessageBox::askForAccount(QStringLiteral("是否删除本分组?")))
            return;
        m_friendTree->delTeam(team);
        NetServiceG::inst()->sendPackBuddyDelTeam(ownUid(), team);
        break;
    default:
        break;
    }
}

// The first argument is unused. A positive id opens the group menu only when the group table knows
// the group. Ids of 0 or below, from the blank strip, open the create and find menu.
void QQChildDialog::onGroupTreeRClick(int, int groupId) {
    QSkinMenu menu(this);
    if (groupId > 0) {
        const TGroupInfo* group = GroupInfoManage::inst()->getGroup(groupId);
        if (!group)
            return;
        // The table's owner uid is compared with the logged-in uid; the result picks both the
        // labels and what leaving does.
        const bool owner = group->ownerUid == ownUid();
        menu.addItem(eGroupChat, QStringLiteral("发送群消息"));
        menu.addItem(eGroupInfo, owner ? QStringLiteral("查看/修改群资料") : QStringLiteral("查看群资料"));
        menu.addItem(eGroupLeave, owner ? QStringLiteral("解散群") : QStringLiteral("退出群"));
        runGroupMenu(menu.pop(0, 0), groupId, owner);
        return;
    }
    menu.addItem(eGroupCreate, QStringLiteral("创建群组"));
    menu.addItem(eGroupFind, QStringLiteral("查找添加群"));
    runNoGroupMenu(menu.pop(0, 0));
}

void QQChildDialog::runGroupMenu(int id, int groupId, bool owner) {
    switch (id) {
    case eGroupChat:
        emit sig_show_group_chat_dlg(groupId, true);
        break;
    case eGroupInfo:
        emit sig_show_group_info(groupId);
        break;
    case eGroupLeave:
        // An owner dissolves the group: its chat window is closed first, then its row is removed
        // and the server told. A member quits: the quit is sent with the user's name, and then the
        // group is removed through delGroup.
        if (owner) {
            if (!QSkinMessageBox::askForAccount(QStringLiteral("是否要解散该群?")))
                return;
            emit sig_show_group_chat_dlg(groupId, false);
            m_groupTree->delItem(groupId);
            NetServiceG::inst()->sendDelGroup(ownUid(), groupId);
        } else {
            if (!QSkinMessageBox::askForAccount(QStringLiteral("是否退出该群?")))
                return;
            const QString name = SessionInfo::instance()->getUsername();
            NetServiceG::inst()->sendGroupOpera(ownUid(), groupId, wide(name), eGroupOperaQuit, 0);
            delGroup(groupId);
        }
        break;
    default:
        break;
    }
}

// Any other id emits nothing.
void QQChildDialog::runNoGroupMenu(int id) {
    if (id == eGroupCreate)
        emit sig_create_group();
    else if (id == eGroupFind)
        emit sig_find_group();
}
