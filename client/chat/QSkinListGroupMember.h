#pragma once
// The member list at the side of a group chat window: one 30-pixel row per member (one row per
// uid: adding a listed uid renames its row), a 24-pixel head that turns grey while the member
// is offline, and the counts of members and of online members.
#include "chat/MemberHead.h"
#include "vantor/QSkinList.h"

#include <QHash>

class QSkinListGroupMemberItem : public QSkinListItem {
public:
    static constexpr int kHeight = 30;
    bool offline = false;
    MemberHead head;
};

class QSkinListGroupMember : public QSkinList {
    Q_OBJECT
public:
    explicit QSkinListGroupMember(QWidget* parent);

    void addItem(int uid, const QString& name, const QString& headPath);
    void delItem(int id) override;
    void clear() override;
    int getCount() const { return static_cast<int>(items.size()); }
    int getOnlineCount() const { return m_online; }
    QString getName(int uid) const;
    QString getHeadPath(int uid) const;
    bool isOffline(int uid) const;
    bool contains(int uid) const { return m_index.contains(uid); }
    void setOnline(int uid);
    void setOffline(int uid);
    void setHead(int uid, const QString& path);
    // Rows in display order (for the window's tests and menus).
    QList<int> uids() const;
    void ajustSize() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QSkinListGroupMemberItem* row(int uid) const { return m_index.value(uid); }
    void setState(int uid, bool offline);
    // The content height follows once per turn of the event loop, however many rows came.
    void scheduleHeight();

    QHash<int, QSkinListGroupMemberItem*> m_index;
    int m_online = 0;
    int m_contentHeight = 0;
    bool m_heightPending = false;
};
