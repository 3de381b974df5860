/*
 * A group conversation window built on MemberChatDialog. setChatId shows the group's record,
 * empties the member list and asks the server for members, whose packets come back through
 * dispatchNetData. addMember, delMember and setMemberState keep the list and its online count in
 * step, and the right-click menu can send a removal request. Closing takes the window out of
 * GroupDlgMange before the base close.
 */
#include "chat/GroupChatDialog.h"

#include "chat/ChatPageBridge.h"
#include "chat/GroupDlgMange.h"
#include "chat/QSkinListGroupMember.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Codec.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>

using namespace drossel;

GroupChatDialog::GroupChatDialog(QWidget* parent) : MemberChatDialog(parent) {
    setChatType(eChatMessGroup);
    setBg("Skins/group_chat_bg.png");
    BaseWindow::setWindowTitle(QStringLiteral("群组聊天"));
    showMaxBtn(true);
    m_memberList = new QSkinListGroupMember(this);
    m_memberList->setGeometry(395, 290, 201, 239);
    connect(m_memberList, &QSkinListGroupMember::sig_rclicked, this,
            &GroupChatDialog::onMemberListRightClick);
    connect(m_memberList, &QSkinListGroupMember::sig_dbclicked, this, &GroupChatDialog::onMemberListDbClick);
    finishFrame(
        m_memberList->getScroll(), QStringLiteral("群聊天"), QStringLiteral("群简介"),
        "background:rgb(255,255,255);border-left:1px;border-style:solid;border-color:rgb(220,220,220)");
}

void GroupChatDialog::setChatId(int groupId) {
    m_chatId = groupId;
    showRecord(GroupInfoManage::inst()->getGroup(groupId));
    // Shown again after being hidden, the window asks again: the rows it has are updated in
    // place, and members who left meanwhile go with a fresh list.
    m_memberList->clear();
    updateOnlineCount();
    // The member rows come back later as ePackGroupMemberIn packets for this group id, which
    // dispatchNetData adds.
    NetService::inst()->sendPackCmd(SessionInfo::instance()->getUid(), eCmdGroupMembers, groupId, nullptr);
}

void GroupChatDialog::addMember(int uid, const QString& name, int state) {
    // Any state other than eOnlineStateOffline counts as online, and the online count is
    // recomputed after every change to the list.
    m_memberList->addItem(uid, name, chatHeadPath(uid));
    if (state == eOnlineStateOffline)
        m_memberList->setOffline(uid);
    else
        m_memberList->setOnline(uid);
    updateOnlineCount();
}

void GroupChatDialog::addMember(int uid, const WCHAR* name, int state) {
    // A null name becomes an empty one rather than reaching fromUtf16.
    addMember(uid, name ? QString::fromUtf16(name) : QString(), state);
}

void GroupChatDialog::delMember(int uid) {
    m_memberList->delItem(uid);
    updateOnlineCount();
}

void GroupChatDialog::setMemberState(int uid, int state) {
    if (state == eOnlineStateOffline)
        m_memberList->setOffline(uid);
    else
        m_memberList->setOnline(uid);
    updateOnlineCount();
}

void GroupChatDialog::updateMemberHead(int uid, const WCHAR* path) {
    m_memberList->setHead(uid, path ? QString::fromUtf16(path) : QString());
}

void GroupChatDialog::dispatchNetData(NetData* packet) {
    if (!packet)
        return;
    switch (packet->type) {
    case ePackGroupMemberIn:
        // Each case checks the packet's group id against m_chatId, so packets for other groups are
        // ignored; a packet that fails to cast is dropped too.
        if (const auto* p = packet->as<PackMember>(); p && p->id == m_chatId)
            addMember(p->uid, QString::fromStdU16String(std::u16string(textOf(p->name))), p->state);
        break;
    case ePackUserState:
        if (const auto* p = packet->as<PackState>(); p && p->id == m_chatId && p->id != 0)
            delMember(p->uid);
        break;
    case ePackGroupChange:
        // Only joins add a row here, always as online; other membership changes leave the list as
        // it is.
        if (const auto* p = packet->as<PackMembership>();
            p && p->id == m_chatId && p->subKind == eMemberJoined)
            addMember(p->uid, QString::fromStdU16String(std::u16string(textOf(p->name))), eOnlineStateOnline);
        break;
    default:
        break;
    }
}

int GroupChatDialog::memberCount() const {
    return m_memberList->getCount();
}

int GroupChatDialog::memberOnlineCount() const {
    return m_memberList->getOnlineCount();
}

QString GroupChatDialog::memberName(int uid) const {
    return m_memberList->getName(uid);
}

QString GroupChatDialog::memberHeadPath(int uid) const {
    return m_memberList->getHeadPath(uid);
}

void GroupChatDialog::onMemberListRightClick(int uid) {
    const int ownUid = SessionInfo::instance()->getUid();
    const int groupId = m_chatId;
    // The manager flag goes to the menu; any choice other than eMenuRemove ends here.
    const bool manager = GroupInfoManage::inst()->isManager(ownUid, groupId);
    if (runMemberMenu(uid, manager) != eMenuRemove)
        return;
    // The row stays until the server's membership packet removes it.
    const QString ownName = SessionInfo::instance()->getUsername();
    // The request carries the own uid and name as the acting member, and the target uid last.
    NetServiceG::inst()->sendGroupOpera(ownUid, groupId, wide(ownName), eGroupOperaRemoveMember, uid);
}

void GroupChatDialog::onMemberListDbClick(int) {}

void GroupChatDialog::closeEvent(QCloseEvent* event) {
    // Removed from GroupDlgMange before the base close, so the registry no longer hands packets to
    // a closed window.
    GroupDlgMange::instance()->removeDlg(m_chatId, this);
    MemberChatDialog::closeEvent(event);
}
