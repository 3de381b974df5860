#pragma once
// The registries of the open group and room chat windows: they make the windows and hand the
// visible ones the member packets and member changes that the controller routes to them.
// Process-wide (instance()): windows are made and closed by the controller and leave as they
// close; GUI thread only.
#include "chat/ChatBaseManage.h"

class GroupChatDialog;
class RoomChatDialog;

class GroupDlgMange : public ChatBaseManage {
public:
    static GroupDlgMange* instance();
    QWidget* createDlg() override;

    // The packet stays the caller's.
    void dispatchNetData(NetData* packet);
    void delMember(int uid, int groupId);
    void setMemberState(int uid, int groupId, int state);
    void updateMemberHead(int uid, const WCHAR* path);
    GroupChatDialog* window(int groupId) const;
};

class RoomDlgManage : public ChatBaseManage {
public:
    static RoomDlgManage* instance();
    QWidget* createDlg() override;

    void dispatchNetData(NetData* packet);
    void delMember(int uid, int roomId);
    void updateMemberHead(int uid, const WCHAR* path);
    RoomChatDialog* window(int roomId) const;
};
