#pragma once
// A tree of launcher items in teams, on the design of the friend tree: 30-pixel team headers
// with the team's name and number of rows, 40-pixel rows with a grey 32 x 32 icon and one
// line of text, keyboard selection, reordering by operation, and files or links dropped on it
// reported with the team and row under the drop point.
#include "vantor/QSkinTeamTree.h"

#include <QColor>
#include <QImage>
#include <vector>

class QDropEvent;

// A launcher item's row: its text is kept, not drawn; its picture is the icon.
class QSkinTreeDesktopItem : public QSkinTeamRow {
public:
    void paint(QPainter* painter) const;

    QImage icon;
    QImage iconGrey;
    QString iconPath;
    int state = 1;

protected:
    // Icon scaled to 32 x 32 and its grey copy, which is what a row shows.
    void loadPicture(const QString& path) override;
};

class QSkinTreeDesktopTeam : public QSkinTeam {
public:
    // The header's text: the name with the count of rows.
    QString caption() const;
};

class QSkinTreeDesktop : public QSkinTeamTree<QSkinTreeDesktopTeam, QSkinTreeDesktopItem> {
    Q_OBJECT
public:
    explicit QSkinTreeDesktop(QWidget* parent);
    ~QSkinTreeDesktop() override;

    static constexpr int kRowHeight = 40;

    int getLastTeamId() const;

    void setItemSize(int teamId, int id, int width, int height);
    int moveItemUp(int teamId, int id);
    int moveItemDown(int teamId, int id);
    QSkinTreeDesktopItem* getDesktopItem(int id) const { return getRow(id); }

    void clear() override;
    void ajustSize() override;

signals:
    void sig_clicked(int team, int item);
    void sig_test();
    // The event is valid only during the emission: connect directly.
    void sig_dragEvent(QDropEvent* event, int team, int item);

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
    // The (team, row) under pos as a press sees it: (team, 0) on a header, (0, 0) for none.
    void hitAt(const QPoint& pos, int& team, int& item) const;
    int swapInTeam(int teamId, int id, int step);

    QColor m_bgColor{250, 250, 250};
};
