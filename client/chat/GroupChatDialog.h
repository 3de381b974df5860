#pragma once
// The group and room chat windows in their least form: a chat window bound to a group or room
// that shows its messages and takes the member operations its registry fans out. The member
// list and the history pages come with their own work.
#include "chat/ChatBaseDialog.h"

#include <QMap>

struct NetData;

class MemberChatDialog : public ChatBaseDialog {
    Q_OBJECT
public:
    void setChatId(int id) override;
    void appendMess(int time, int uid, const WCHAR* name, const WCHAR* text) override;

    // Removes the member from the list; a uid that is not listed changes nothing.
    void delMember(int uid);
    // State 1 shows the member offline, any other value online.
    void setMemberState(int uid, int state);
    void updateMemberHead(int uid, const WCHAR* path);
    // Reads the packets about its own group or room; the packet stays the caller's.
    virtual void dispatchNetData(NetData* packet);

    bool hasMember(int uid) const { return m_members.contains(uid); }
    bool isMemberOffline(int uid) const { return m_members.value(uid).offline; }
    QString memberHead(int uid) const { return m_members.value(uid).head; }

protected:
    MemberChatDialog(QWidget* parent, int kind);

private:
    struct Member {
        bool offline = false;
        QString head;
    };
    QMap<int, Member> m_members;
};

class GroupChatDialog : public MemberChatDialog {
    Q_OBJECT
public:
    explicit GroupChatDialog(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};

class RoomChatDialog : public MemberChatDialog {
    Q_OBJECT
public:
    explicit RoomChatDialog(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};
