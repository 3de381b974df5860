/*
 * Sets up a room's chat window, with a QMemberListSl at a fixed spot on the side, wired to the
 * member menu and to private chat. setChatId records the room, shows its record, empties the list
 * and sends the enter and member-list requests. Member packets for this room then add, update or
 * remove rows through dispatchNetData. closeEvent sends leave only if the enter request went out
 * and the session is still online, then removes the window from the room window manager.
 */
#include "chat/RoomChatDialog.h"

#include "chat/ChatPageBridge.h"
#include "chat/GroupDlgMange.h"
#include "chat/QMemberListSl.h"
#include "chat/QSkinTab.h"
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

RoomChatDialog::RoomChatDialog(QWidget* parent) : MemberChatDialog(parent) {
    setChatType(eChatMessRoom);
    setBg("Skins/group_chat_bg.jpg");
    BaseWindow::setWindowTitle(QStringLiteral("聊天"));
    showMaxBtn(true);
    m_labelIntroduction->setText(QStringLiteral("(不限人数房间) 系统默认分类"));
    m_memberList = new QMemberListSl(this);
    // Places the scroll area that holds the list at (395, 290), 200 by 239 pixels.
    m_memberList->setGeometry(395, 290, 200, 239);
    connect(m_memberList, &QMemberListSl::rightClicked, this, &RoomChatDialog::onMemberListRightClick);
    connect(m_memberList, &QMemberListSl::dbClicked, this, &RoomChatDialog::onMemberListDbClick);
    finishFrame(
        m_memberList->getScroll(), QStringLiteral("聊天室"), QStringLiteral("简介"),
        "background:rgb(255,255,255);border-width:1px;border-style:solid;border-color:rgb(220,220,220)");
}

void RoomChatDialog::setChatId(int roomId) {
    m_chatId = roomId;
    showRecord(RoomInfoManage::inst()->getGroup(roomId));
    // Shown again after being hidden, the window heard of nobody leaving meanwhile: the answer
    // to the request below lists the room as it is now.
    m_memberList->clear();
    // The count shown drops to zero until the member answer fills the list again.
    updateOnlineCount();
    const int ownUid = SessionInfo::instance()->getUid();
    const QString ownName = SessionInfo::instance()->getUsername();
    // Remembered so that closeEvent sends leave only for a room whose enter request was sent.
    m_entered = NetServiceG::inst()->sendRoomOpera(ownUid, roomId, wide(ownName), eRoomOperaEnter, 0);
    NetService::inst()->sendPackCmd(ownUid, eCmdRoomMembers, roomId, nullptr);
}

void RoomChatDialog::addMember(int uid, const QString& name, int state) {
    // A listed uid keeps its row and takes the packet's state.
    m_memberList->addItem(uid, name, chatHeadPath(uid));
    // Any state other than offline counts as online.
    if (state == eOnlineStateOffline)
        m_memberList->setOffline(uid);
    else
        m_memberList->setOnline(uid);
    updateOnlineCount();
}

void RoomChatDialog::addMember(int uid, const WCHAR* name, int state) {
    // A null name becomes an empty one.
    addMember(uid, name ? QString::fromUtf16(name) : QString(), state);
}

void RoomChatDialog::delMember(int uid) {
    m_memberList->delItem(uid);
    updateOnlineCount();
}

void RoomChatDialog::updateMemberHead(int uid, const WCHAR* path) {
    m_memberList->setHead(uid, path ? QString::fromUtf16(path) : QString());
}

void RoomChatDialog::dispatchNetData(NetData* packet) {
    if (!packet)
        return;
    if (packet->type == ePackRoomMemberIn) {
        // Packets for other rooms are dropped; a member-in packet for a listed uid only updates
        // that row's state.
        if (const auto* p = packet->as<PackMember>(); p && p->id == m_chatId)
            addMember(p->uid, QString::fromStdU16String(std::u16string(textOf(p->name))), p->state);
    } else if (packet->type == ePackUserState) {
        // A user-state packet for this room is taken as the member leaving, and that member's row
        // is removed; a packet with id 0 never matches.
        if (const auto* p = packet->as<PackState>(); p && p->id == m_chatId && p->id != 0)
            delMember(p->uid);
    }
}

int RoomChatDialog::memberCount() const {
    return m_memberList->getCount();
}

int RoomChatDialog::memberOnlineCount() const {
    return m_memberList->getOnlineCount();
}

QString RoomChatDialog::memberName(int uid) const {
    return m_memberList->getName(uid);
}

QString RoomChatDialog::memberHeadPath(int uid) const {
    return m_memberList->getHeadPath(uid);
}

void RoomChatDialog::onMemberListRightClick(int uid) {
    runMemberMenu(uid, false);
}

void RoomChatDialog::onMemberListDbClick(int uid) {
    // Uid 0 and the own uid open no private chat.
    if (uid != 0 && uid != SessionInfo::instance()->getUid())
        askChat(uid);
}

void RoomChatDialog::closeEvent(QCloseEvent* event) {
    // Leaving is only said on a standing connection; after a logout the session is gone.
    if (m_entered && SessionInfo::instance()->isOnline()) {
        const QString ownName = SessionInfo::instance()->getUsername();
        NetServiceG::inst()->sendRoomOpera(SessionInfo::instance()->getUid(), m_chatId, wide(ownName),
                                           eRoomOperaLeave, 0);
    }
    // Cleared so that a repeated close sends no second leave.
    m_entered = false;
    RoomDlgManage::instance()->removeDlg(m_chatId, this);
    MemberChatDialog::closeEvent(event);
}
