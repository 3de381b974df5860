#pragma once
// The buddy tree: teams with 30-pixel headers and 40-pixel rows that it lays out and paints
// itself, with selection, hover, head-area reports, flashing rows and dropped URI lists.
//
// Layout is deferred: a change marks the tree dirty and the rows are placed once, on the next
// turn of the event loop, or earlier when something needs the places (painting, hit tests,
// getItem / getTeam, ajustSize), so that adding thousands of rows costs one layout.
#include "vantor/QQTreeItem.h"
#include "vantor/QScrollWidget.h"

#include <QColor>
#include <vector>

class QDropEvent;
class QTimer;

class QQTree : public QScrollWidget {
    Q_OBJECT
public:
    explicit QQTree(QWidget* parent);
    ~QQTree() override;

    // Appearance.
    void setStyle(EnQQTreeStyle style);
    void setItemColor(const QColor& hover, const QColor& select);
    void setItemTextCol(const QColor& colour) { m_textCol = colour; }
    void setBgColor(const QColor& colour) { m_bgColor = colour; }
    void setBgImg(const QString& path);
    void setTopOffset(int offset) { m_topOffset = offset; }
    // Blank space below the last row, part of the scrolled content: a place to click on
    // "nothing" however full the tree is.
    void setBottomSpace(int height);
    int bottomSpace() const { return m_bottomSpace; }
    void setTeamHeight(int id, int height);
    void setItemSize(int team, int item, int w, int h);

    // Teams.
    int addTeam(int id, const QString& name, int type, bool open);
    void updateTeam(int id, const QString& name);
    void delTeam(int id);
    void clearTeam(int id);
    void clear();
    QQTreeTeam* getTeam(int id);
    void getTeams(std::vector<QQTreeTeam*>* out);
    int getSize() const { return static_cast<int>(m_teams.size()); }
    int getLastTeamId() const;
    int getMaxTeamId() const;
    int getTeamType(int id) const;
    int getNextTeam(int id) const;
    int getPreTeam(int id) const;
    int moveTeamUp(int id);
    int moveTeamDown(int id);

    // Rows.
    void addItem(int itemId, int teamId, const QString& name, const QPixmap& head, bool atFront);
    void addItem2(int itemId, int teamId, const QString& name, const QString& signature,
                  const QString& headPath);
    void updateItem(int id, const QString& name, const QString& signature);
    void delItem(int id);
    void delItem(int itemId, int teamId);
    void moveItem(int toTeam, int fromTeam, int itemId);
    int moveItemUp(int teamId, int itemId);
    int moveItemDown(int teamId, int itemId);
    bool isItemExist(int itemId, int teamId) const;
    QQTreeItem* getItem(int id);
    void setItemImg(int id, const QString& path);
    void setMarkName(int id, const QString& name);
    void setOnline(int id, bool online);
    void setItemState(int id, EnQQTreeItemState state);
    void setFlash(int id, bool flash);
    void delLast() {}

    // Selection and hover.
    void getSelectItem(int& team, int& item) const;
    void selectItem(int team, int item);
    void selectUp();
    void selectNext();
    int getUidMouseInHead() const { return m_headUnderMouse; }

    // Places every header and row now, sets the content height and repaints.
    void ajustSize();

signals:
    void sig_test();
    // The event is valid only during the emission: connect directly.
    void sig_dragEvent(QDropEvent* event, int team, int item);
    void RClicked(int team, int item);
    void DbClicked(int team, int item);
    void sig_clicked(int team, int item);
    void sig_move_head(int id);
    void sig_leave_head(int id);

public slots:
    void timerFlash();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QQTreeTeam* findTeam(int id) const;
    void exchangeOrder(int teamA, int teamB);
    void getHitItem(const QPoint& pos, int& team, int& item);
    QQTreeItem* newItem(int id, const QString& name, const QQTreeTeam* team) const;
    // Marks the layout dirty; it runs once on the next event-loop turn.
    void requestLayout();
    void ensureLayout();
    // The timer runs only while some row flashes.
    void syncFlashTimer();

    QColor m_textCol{0, 0, 0};
    QColor m_selectCol{255, 250, 205};
    QColor m_hoverCol{240, 243, 253};
    QImage* m_bgImage = nullptr;
    QColor m_bgColor{250, 250, 250};
    int m_headUnderMouse = 0;
    // The row under the pointer as (team, row) ids, so that a deleted row leaves nothing behind.
    int m_hoverTeam = 0;
    int m_hoverRow = 0;
    int m_topOffset = 0;
    int m_bottomSpace = 0;
    std::vector<QQTreeTeam*> m_teams;
    QTimer* m_flashTimer = nullptr;
    EnQQTreeStyle m_style = QQTreeStyleDesktop;
    bool m_layoutDirty = false;
};
