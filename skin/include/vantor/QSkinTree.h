#pragma once
// Owner-drawn tree base: an ordered vector of teams, each a header with an ordered list of
// rows. Derived trees lay out (ajustSize), paint and handle the mouse; the base offers the
// lookups, deletion, team reordering, keyboard selection within a team and the reports.
#include "vantor/QBaseElement.h"
#include "vantor/QScrollWidget.h"

#include <QColor>

#include <list>
#include <vector>

class QMouseEvent;
class QPainter;

class QSkinTreeItem : public QBaseElement {
public:
    QSkinTreeItem() = default;
    QSkinTreeItem(const QSkinTreeItem&) = default;
    QSkinTreeItem& operator=(const QSkinTreeItem&) = default;
    virtual ~QSkinTreeItem() = default;

    // The hover flag becomes the hit test at the event position.
    virtual void mouseMove(QMouseEvent* event);
};

class QSkinTreeTeam : public QBaseElement {
public:
    QSkinTreeTeam() = default;
    QSkinTreeTeam(const QSkinTreeTeam&) = delete;
    QSkinTreeTeam& operator=(const QSkinTreeTeam&) = delete;
    virtual ~QSkinTreeTeam();

    void clear();
    bool delItem(int id);
    QSkinTreeItem* getItem(int id) const;
    bool updateItem(int id, const QString& name);
    bool isExist(int id) const { return getItem(id) != nullptr; }
    bool getOpen() const { return open; }
    // Closing clears the rows' selection.
    void setOpen(bool isOpen);
    int getType() const { return type; }
    void setType(int t) { type = t; }

    void mouseMove(QMouseEvent* event);
    void mousePress(QMouseEvent* event);
    bool getHitItem(const QPoint& pos, int& team, int& item) const;

    int getNextItem(int id) const;
    int getPreItem(int id) const;
    bool selectUp(int id);
    bool selectNext(int id);
    bool selectItem(int id);
    void clearSelect();
    int getSelectItem() const;
    int getTotalHeight() const;

    // The expander triangle: right for a closed team, down for an open one (the fourth
    // argument is kept for callers and has no effect).
    void drawTriangle(QPainter* painter, int x, int y, bool flag, int size) const;

    using Items = std::list<QSkinTreeItem*>;
    Items items;
    bool open = false;
    int type = 0;
};

class QSkinTree : public QScrollWidget {
    Q_OBJECT
public:
    explicit QSkinTree(QWidget* parent);
    ~QSkinTree() override;

    virtual void clear();
    virtual void ajustSize() = 0;

    QSkinTreeItem* getItem(int id) const;
    int getNextTeam(int id) const;
    int getPreTeam(int id) const;
    int moveTeamUp(int id);
    int moveTeamDown(int id);
    void getSelectItem(int& team, int& item) const;
    void selectUp();
    void selectNext();
    void selectItem(int team, int item);
    void updateTeam(int id, const QString& name);
    void delTeam(int id);
    void delItem(int item, int team);
    void delItem(int item);
    void clearTeam(int id);
    bool isItemExist(int item, int team) const;
    // The row whose head the pointer is over (see trackHeads), 0 for none.
    int getUidMouseInHead() const { return m_headId; }

signals:
    void RClicked(int team, int item);
    void DbClicked(int team, int item);
    // Trees whose rows show a head: the pointer entered the head of that row, or left it; left
    // with 0 when the pointer leaves the tree.
    void sig_move_head(int id);
    void sig_leave_head(int id);

protected:
    // The identifier a new team takes: `id`, or for 0 the largest present plus 1.
    int newTeamId(int id) const;
    // The team with that identifier, null when none.
    QSkinTreeTeam* findTeam(int id) const;
    void getHitItem(const QPoint& pos, int& team, int& item) const;
    void exchangeOrder(int teamA, int teamB);
    // For trees whose rows show a head (a row's first kHeadArea pixels): after the pointer moved
    // to `pos`, each row of the open teams in order reports the pointer leaving or entering its
    // head.
    void trackHeads(const QPoint& pos);
    // The pointer left the tree.
    void leaveHeads();
    static constexpr int kHeadArea = 50;

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    std::vector<QSkinTreeTeam*> teams;

private:
    int m_headId = 0;
};

// Shared by the tree base and the buddy tree's team painting.
void drawExpanderTriangle(QPainter* painter, int x, int y, bool open, int size);
// A team's header in `header`: the hover fill, the expander and the caption after it.
void drawTeamHeader(QPainter* painter, const QRect& header, bool hovered, bool open, const QString& caption);
