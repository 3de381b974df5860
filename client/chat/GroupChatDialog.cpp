#include "chat/GroupChatDialog.h"

#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPageBridge.h"
#include "chat/ChatWebView.h"
#include "drossel/InfoManage.h"
#include "drossel/protocol/Packets.h"

#include <QCloseEvent>

MemberChatDialog::MemberChatDialog(QWidget* parent, int kind) : ChatBaseDialog(parent) {
    setChatType(kind);
}

void MemberChatDialog::setChatId(int id) {
    m_chatId = id;
    GroupInfoManage* table = chatType() == eChatMessRoom ? RoomInfoManage::inst() : GroupInfoManage::inst();
    if (const TGroupInfo* info = table->getGroup(id))
        BaseWindow::setWindowTitle(QString::fromStdU16String(info->name));
}

void MemberChatDialog::appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) {
    const QString delivered = name ? QString::fromUtf16(name) : QString();
    QString head = m_members.value(uid).head;
    if (head.isEmpty())
        head = chatDefaultHeadPath();
    jsAddMsgLeft(m_recvView, uid, chatSenderName(uid, delivered), head.replace('\\', '/'),
                 fromChatMessageHtml(text), static_cast<uint32_t>(time));
}

void MemberChatDialog::delMember(int uid) {
    m_members.remove(uid);
}

void MemberChatDialog::setMemberState(int uid, int state) {
    if (m_members.contains(uid))
        m_members[uid].offline = state == eOnlineStateOffline;
}

void MemberChatDialog::updateMemberHead(int uid, const WCHAR* path) {
    if (m_members.contains(uid) && path)
        m_members[uid].head = QString::fromUtf16(path);
}

void MemberChatDialog::dispatchNetData(NetData* packet) {
    if (!packet)
        return;
    const bool room = chatType() == eChatMessRoom;
    const int in = room ? drossel::ePackRoomMemberIn : drossel::ePackGroupMemberIn;
    if (packet->type != in)
        return;
    if (const auto* member = packet->as<drossel::PackMember>(); member && member->id == m_chatId)
        m_members[member->uid].offline = member->state == eOnlineStateOffline;
}

GroupChatDialog::GroupChatDialog(QWidget* parent) : MemberChatDialog(parent, eChatMessGroup) {}

void GroupChatDialog::closeEvent(QCloseEvent* event) {
    GroupDlgMange::instance()->removeDlg(m_chatId, this);
    ChatBaseDialog::closeEvent(event);
}

RoomChatDialog::RoomChatDialog(QWidget* parent) : MemberChatDialog(parent, eChatMessRoom) {}

void RoomChatDialog::closeEvent(QCloseEvent* event) {
    RoomDlgManage::instance()->removeDlg(m_chatId, this);
    ChatBaseDialog::closeEvent(event);
}
