#pragma once
// The friend list of the main panel: teams of friends, each a collapsible 30-pixel header,
// each friend a 55-pixel row with head picture, name (or remark), signature, a QQ badge and a
// short-message badge. Offline heads are grey and sit at the end of their team; a friend whose
// message waits unread jitters, and its team header blinks while any of its rows flashes.
//
// Layout is deferred: changes mark the tree dirty and the rows are placed once on the next
// turn of the event loop (or earlier when painting or a hit test needs the places), so that
// loading thousands of friends costs one layout, not one per row.
#include "drossel/DrosselTypes.h"
#include "vantor/QSkinTeamTree.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <vector>

class QTimer;

// A badge of a friend row: a picture in a rectangle, drawn only when visible.
class QSkinImageElement : public QBaseElement {
public:
    void load(const QString& path);
    void paint(QPainter* painter) const;
    void mouseMove(const QPoint& pos);

    QImage image;
    bool visible = false;
};

// A friend's row: its text is the friend's signature, its picture the head.
class QSkinTreeFriendItem : public QSkinTeamRow {
public:
    QSkinTreeFriendItem();

    void mouseMove(QMouseEvent* event) override;
    void placeBadges();
    void paint(QPainter* painter) const;

    QSkinImageElement qqBadge;
    QSkinImageElement pmBadge;
    QPixmap head;
    mutable QImage headGrey; // null until drawn offline
    EmOnlineState state = eOnlineStateOffline;
    QString headPath;
    bool flash = false;
    int flashFrame = 0;

protected:
    // Head picture from a file. Its grey copy is made when the row is first drawn offline: a
    // list of hundreds of rows mostly never shows most of them.
    void loadPicture(const QString& path) override;
};

class QSkinTreeFriendTeam : public QSkinTeam {
public:
    // Rows of the team that flash now. Counted from the rows, so that moving or deleting a
    // flashing row can never leave a header blinking.
    int flashCount() const;
    int onlineCount() const;
    // The header's text: the name with the online and total counts; empty while it blinks off.
    QString caption() const;

    bool blinkOn = false;
};

class QSkinTreeFriend : public QSkinTeamTree<QSkinTreeFriendTeam, QSkinTreeFriendItem> {
    Q_OBJECT
public:
    explicit QSkinTreeFriend(QWidget* parent);
    ~QSkinTreeFriend() override;

    // A friend's row (see QSkinTeamTree::addItem), its QQ badge shown when `hasQq`.
    void addItem(int uid, int teamId, const QString& name, const QString& signature, const QString& headPath,
                 bool hasQq);
    void setItemState(int uid, EmOnlineState state);
    void setFlash(int uid, bool flash);
    // The first row with that uid, or null.
    QSkinTreeFriendItem* getFriend(int uid) const { return getRow(uid); }
    // Rows of every team (a friend may stand in several).
    int itemCount() const;

    void clear() override;
    // Places every header and row now, sets the content height and repaints.
    void ajustSize() override;

signals:
    void sig_clicked(int teamId, int uid, int part);

public slots:
    void timerFlash();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void teamsChanged() override { requestLayout(); }
    // A team left without a flashing row stops blinking.
    void rowLeft(QSkinTreeFriendTeam& from) override;

private:
    void requestLayout();
    void ensureLayout();

    QColor m_bgColor{250, 250, 250};
    QTimer* m_flashTimer = nullptr;
    bool m_layoutDirty = false;
};
