#pragma once
// The conversation window of one chat room: the group window's twin, with the room entered while
// the window is shown and left when it closes, and a double click on a member asking for a
// one-to-one chat.
#include "chat/MemberChatDialog.h"

class QMemberListSl;

class RoomChatDialog : public MemberChatDialog {
    Q_OBJECT
public:
    explicit RoomChatDialog(QWidget* parent = nullptr);

    void setChatId(int roomId) override;
    void addMember(int uid, const WCHAR* name, int state);
    void delMember(int uid);
    void updateMemberHead(int uid, const WCHAR* path);
    void dispatchNetData(NetData* packet);

    QMemberListSl* memberList() const { return m_memberList; }
    int memberCount() const override;
    int memberOnlineCount() const override;
    QString memberName(int uid) const override;
    QString memberHeadPath(int uid) const override;

public slots:
    void onMemberListRightClick(int uid);
    void onMemberListDbClick(int uid);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addMember(int uid, const QString& name, int state);

    QMemberListSl* m_memberList = nullptr;
    bool m_entered = false;
};
