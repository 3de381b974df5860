#pragma once
// The owner-drawn member list of a room chat window, in a scroll area of its own: one 30-pixel
// row per uid with a 24-pixel head (grey while offline) and the name. New rows go below the
// others; after a removal the rows stand in uid order.
#include "chat/MemberHead.h"

#include <QWidget>

#include <map>

class QScrollArea;

struct QMemberListSlItem {
    bool offline = false;
    int x = 0;
    int y = 0;
    int height = 10;
    int width = 100;
    int uid = 0;
    QString name;
    bool selected = false;
    MemberHead head;

    QRect rect() const { return QRect(x, y, width, height); }
};

class QMemberListSl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    explicit QMemberListSl(QWidget* parent);
    ~QMemberListSl() override;

    // Places the scroll area in the parent (not the list itself, which the area holds).
    void setGeometry(int x, int y, int w, int h);
    QScrollArea* getScroll() const { return m_scroll; }
    // Nothing when the uid is listed.
    void addItem(int uid, const QString& name, const QString& headPath);
    void delItem(int uid);
    void setOnline(int uid);
    void setOffline(int uid);
    void setHead(int uid, const QString& path);
    QString getHeadPath(int uid) const;
    QString getName(int uid) const;
    bool isOffline(int uid) const;
    int getCount() const { return static_cast<int>(m_rows.size()); }
    int getOnlineCount() const { return m_online; }
    // Row tops by uid, for the window's tests.
    const QMemberListSlItem* item(int uid) const;

signals:
    void dbClicked(int uid);
    void rightClicked(int uid);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void resizeToRows();
    void setState(int uid, bool offline);

    QScrollArea* m_scroll = nullptr;
    std::map<int, QMemberListSlItem*> m_rows;
    int m_contentHeight = 0;
    int m_online = 0;
};
