/*
 * Two process-wide registries, one for group chat windows and one for room chat windows, both
 * built on ChatBaseManage. Each makes its own window type through createDlg. Each forwards member
 * packets and member changes only to windows that isDlgVisible or visibleDlgs report. Packets and
 * head changes go to every visible window, and each window filters them itself; removals and state
 * changes go only to the window with that id.
 */
#include "chat/GroupDlgMange.h"

#include "chat/GroupChatDialog.h"
#include "chat/RoomChatDialog.h"

// A function-local static is built on the first call and is the same object for the rest of the
// process.
GroupDlgMange* GroupDlgMange::instance() {
    static GroupDlgMange registry;
    return &registry;
}

// The base class calls this when it needs a window, so each registry decides which dialog type it
// holds.
QWidget* GroupDlgMange::createDlg() {
    return new GroupChatDialog();
}

// Returns null when the group's window is not visible or is not a GroupChatDialog, so callers skip
// the change without a check of their own.
GroupChatDialog* GroupDlgMange::window(int groupId) const {
    return isDlgVisible(groupId) ? qobject_cast<GroupChatDialog*>(dialog(groupId)) : nullptr;
}

// Every visible group window gets the same packet; choosing by group is left to each dialog.
void GroupDlgMange::dispatchNetData(NetData* packet) {
    for (const auto& dlg : visibleDlgs())
        if (auto* group = qobject_cast<GroupChatDialog*>(dlg.data()))
            group->dispatchNetData(packet);
}

void GroupDlgMange::delMember(int uid, int groupId) {
    if (GroupChatDialog* group = window(groupId))
        group->delMember(uid);
}

void GroupDlgMange::setMemberState(int uid, int groupId, int state) {
    if (GroupChatDialog* group = window(groupId))
        group->setMemberState(uid, state);
}

// One member can sit in several groups, so the new head goes to every visible group window instead
// of one id.
void GroupDlgMange::updateMemberHead(int uid, const WCHAR* path) {
    for (const auto& dlg : visibleDlgs())
        if (auto* group = qobject_cast<GroupChatDialog*>(dlg.data()))
            group->updateMemberHead(uid, path);
}

RoomDlgManage* RoomDlgManage::instance() {
    static RoomDlgManage registry;
    return &registry;
}

QWidget* RoomDlgManage::createDlg() {
    return new RoomChatDialog();
}

// Same rule as the group registry: null unless the window is visible and is a RoomChatDialog.
RoomChatDialog* RoomDlgManage::window(int roomId) const {
    return isDlgVisible(roomId) ? qobject_cast<RoomChatDialog*>(dialog(roomId)) : nullptr;
}

void RoomDlgManage::dispatchNetData(NetData* packet) {
    for (const auto& dlg : visibleDlgs())
        if (auto* room = qobject_cast<RoomChatDialog*>(dlg.data()))
            room->dispatchNetData(packet);
}

void RoomDlgManage::delMember(int uid, int roomId) {
    if (RoomChatDialog* room = window(roomId))
        room->delMember(uid);
}

void RoomDlgManage::updateMemberHead(int uid, const WCHAR* path) {
    for (const auto& dlg : visibleDlgs())
        if (auto* room = qobject_cast<RoomChatDialog*>(dlg.data()))
            room->updateMemberHead(uid, path);
}
