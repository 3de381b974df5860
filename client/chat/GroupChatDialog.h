#pragma once
// The conversation window of one group: the chat panes, the group's texts and its member list,
// kept current from the member packets the group registry hands it.
#include "chat/MemberChatDialog.h"

class QSkinListGroupMember;

class GroupChatDialog : public MemberChatDialog {
    Q_OBJECT
public:
    explicit GroupChatDialog(QWidget* parent = nullptr);

    void setChatId(int groupId) override;
    void addMember(int uid, const WCHAR* name, int state);
    void delMember(int uid);
    void setMemberState(int uid, int state);
    void updateMemberHead(int uid, const WCHAR* path);
    // The packet stays the caller's.
    void dispatchNetData(NetData* packet);

    QSkinListGroupMember* memberList() const { return m_memberList; }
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

    QSkinListGroupMember* m_memberList = nullptr;
};
