#pragma once
// Registries of the open chat windows of one kind, by chat id (buddy uid, group or room id).
// They create windows on demand and route what arrives to a visible one; they never delete a
// window: a chat window deletes itself when closed and leaves its registry from its close
// handler.
#include "chat/PendingMessageCache.h"
#include "drossel/DrosselTypes.h"

#include <QPointer>
#include <QWidget>

#include <map>

class ChatBaseDialog;
class MemberChatDialog;

class ChatBaseManage {
public:
    virtual QWidget* createDlg() = 0;

    void showDlg(int id, bool show);
    void closeDlg(int id);
    // Erases the entry of id; with a window given, only when the entry is that window, so a
    // window forgotten earlier cannot take a newer window's entry with it.
    void removeDlg(int id, QWidget* window = nullptr);
    bool isDlgVisible(int id) const;
    bool appendMess(int id, const QList<ChatMessItem>& items);
    bool updateImg(int id, const WCHAR* imgId, const WCHAR* path);
    void updateImgList(int id, const QList<ChatImgItem>& items);
    void setOffline(bool offline);
    void clearAll();
    ChatBaseDialog* dialog(int id) const;

protected:
    ChatBaseManage() = default;
    ~ChatBaseManage() = default;
    // The visible window of id as a group or room window, null when there is none.
    MemberChatDialog* visibleMemberDlg(int id) const;
    // Calls `fn` on every visible group or room window, in ascending id order.
    template <class Fn> void eachVisibleMemberDlg(Fn fn) const;

private:
    std::map<int, QPointer<QWidget>> m_dlgs;
};

class BuddyDlgManage : public ChatBaseManage {
public:
    static BuddyDlgManage* instance();
    QWidget* createDlg() override;
};

// Group and room registries: the member operations reach only visible windows; the packets
// stay the caller's.
class GroupDlgMange : public ChatBaseManage {
public:
    static GroupDlgMange* instance();
    QWidget* createDlg() override;
    void delMember(int uid, int groupId);
    void setMemberState(int uid, int groupId, int state);
    void updateMemberHead(int uid, const WCHAR* path);
    void dispatchNetData(NetData* packet);
};

class RoomDlgManage : public ChatBaseManage {
public:
    static RoomDlgManage* instance();
    QWidget* createDlg() override;
    void delMember(int uid, int roomId);
    void setMemberState(int uid, int roomId, int state);
    void updateMemberHead(int uid, const WCHAR* path);
    void dispatchNetData(NetData* packet);
};
