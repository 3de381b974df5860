#include "chat/ChatBaseManage.h"

#include "chat/BuddyChatDailog.h"
#include "chat/GroupChatDialog.h"
#include "core/PlatformQt.h"

ChatBaseDialog* ChatBaseManage::dialog(int id) const {
    const auto it = m_dlgs.find(id);
    return it == m_dlgs.end() ? nullptr : qobject_cast<ChatBaseDialog*>(it->second.data());
}

MemberChatDialog* ChatBaseManage::visibleMemberDlg(int id) const {
    return isDlgVisible(id) ? qobject_cast<MemberChatDialog*>(m_dlgs.at(id).data()) : nullptr;
}

template <class Fn> void ChatBaseManage::eachVisibleMemberDlg(Fn fn) const {
    // A window may close itself while it is told something: walk a copy.
    const auto windows = m_dlgs;
    for (const auto& entry : windows)
        if (entry.second && entry.second->isVisible())
            if (auto* dlg = qobject_cast<MemberChatDialog*>(entry.second.data()))
                fn(dlg);
}

void ChatBaseManage::showDlg(int id, bool show) {
    if (!show) {
        closeDlg(id);
        return;
    }
    const auto it = m_dlgs.find(id);
    if (it != m_dlgs.end() && it->second) {
        if (it->second->isVisible())
            return;
        if (ChatBaseDialog* dlg = dialog(id))
            dlg->setChatId(id);
        it->second->show();
        return;
    }
    QWidget* window = createDlg();
    if (!window)
        return;
    m_dlgs[id] = window;
    if (auto* dlg = qobject_cast<ChatBaseDialog*>(window))
        dlg->setChatId(id);
    window->show();
}

void ChatBaseManage::closeDlg(int id) {
    const auto it = m_dlgs.find(id);
    if (it != m_dlgs.end() && it->second && it->second->isVisible())
        it->second->close();
}

void ChatBaseManage::removeDlg(int id, QWidget* window) {
    const auto it = m_dlgs.find(id);
    if (it != m_dlgs.end() && (!window || it->second == window))
        m_dlgs.erase(it);
}

bool ChatBaseManage::isDlgVisible(int id) const {
    const auto it = m_dlgs.find(id);
    return it != m_dlgs.end() && it->second && it->second->isVisible();
}

bool ChatBaseManage::appendMess(int id, const QList<ChatMessItem>& items) {
    if (!isDlgVisible(id))
        return false;
    QPointer<QWidget> window = m_dlgs.at(id);
    ChatBaseDialog* dlg = dialog(id);
    for (const auto& item : items) {
        if (!window)
            break; // closed while it was being told
        if (dlg)
            dlg->appendMess(static_cast<int>(item.time), item.senderUid, wide(item.senderName),
                            wide(item.html));
        window->activateWindow();
    }
    return true;
}

bool ChatBaseManage::updateImg(int id, const WCHAR* imgId, const WCHAR* path) {
    if (!isDlgVisible(id))
        return false;
    if (ChatBaseDialog* dlg = dialog(id))
        dlg->updateImg(imgId, path);
    return true;
}

void ChatBaseManage::updateImgList(int id, const QList<ChatImgItem>& items) {
    if (!isDlgVisible(id))
        return;
    for (const auto& item : items)
        updateImg(id, wide(item.imgId), wide(item.localPath));
}

void ChatBaseManage::setOffline(bool offline) {
    for (const auto& entry : m_dlgs)
        if (entry.second && entry.second->isVisible())
            if (auto* dlg = qobject_cast<ChatBaseDialog*>(entry.second.data()))
                dlg->setOffline(offline);
}

void ChatBaseManage::clearAll() {
    auto taken = std::move(m_dlgs);
    m_dlgs.clear();
    for (const auto& entry : taken)
        if (entry.second && entry.second->isVisible())
            entry.second->close();
}

BuddyDlgManage* BuddyDlgManage::instance() {
    static BuddyDlgManage registry;
    return &registry;
}

QWidget* BuddyDlgManage::createDlg() {
    return new BuddyChatDailog();
}

GroupDlgMange* GroupDlgMange::instance() {
    static GroupDlgMange registry;
    return &registry;
}

QWidget* GroupDlgMange::createDlg() {
    return new GroupChatDialog();
}

void GroupDlgMange::delMember(int uid, int groupId) {
    if (MemberChatDialog* dlg = visibleMemberDlg(groupId))
        dlg->delMember(uid);
}

void GroupDlgMange::setMemberState(int uid, int groupId, int state) {
    if (MemberChatDialog* dlg = visibleMemberDlg(groupId))
        dlg->setMemberState(uid, state);
}

void GroupDlgMange::updateMemberHead(int uid, const WCHAR* path) {
    eachVisibleMemberDlg([&](MemberChatDialog* dlg) { dlg->updateMemberHead(uid, path); });
}

void GroupDlgMange::dispatchNetData(NetData* packet) {
    eachVisibleMemberDlg([&](MemberChatDialog* dlg) { dlg->dispatchNetData(packet); });
}

RoomDlgManage* RoomDlgManage::instance() {
    static RoomDlgManage registry;
    return &registry;
}

QWidget* RoomDlgManage::createDlg() {
    return new RoomChatDialog();
}

void RoomDlgManage::delMember(int uid, int roomId) {
    if (MemberChatDialog* dlg = visibleMemberDlg(roomId))
        dlg->delMember(uid);
}

void RoomDlgManage::setMemberState(int uid, int roomId, int state) {
    if (MemberChatDialog* dlg = visibleMemberDlg(roomId))
        dlg->setMemberState(uid, state);
}

void RoomDlgManage::updateMemberHead(int uid, const WCHAR* path) {
    eachVisibleMemberDlg([&](MemberChatDialog* dlg) { dlg->updateMemberHead(uid, path); });
}

void RoomDlgManage::dispatchNetData(NetData* packet) {
    eachVisibleMemberDlg([&](MemberChatDialog* dlg) { dlg->dispatchNetData(packet); });
}
