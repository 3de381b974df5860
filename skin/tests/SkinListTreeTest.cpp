/*
 * Drives the skin list and tree widgets through small subclasses that lay out fixed-height rows,
 * so hit tests, selection, keyboard moves and deletion can be checked against known pixel
 * positions. RowList stacks 30-pixel rows from the top. TeamTree stacks 30-pixel team headers,
 * each followed by its 40-pixel items while the team is open, and counts its layout passes. Each
 * test builds the widget under a QWidget parent on the stack, which deletes it as a child when the
 * scope ends. The test then feeds it input and reads back the selection, the emitted signals or
 * the team order.
 */
#include "ListsTestSupport.h"
#include "vantor/QSkinList.h"
#include "vantor/QSkinTree.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace lists_test;

namespace {

// Counts CountedRow destructor calls; the deletion test resets it to 0 before it builds its list.
int g_rowsDestroyed = 0;

// A list row whose destructor bumps g_rowsDestroyed, so a test can see how many row objects were
// actually freed and when.
struct CountedRow : QSkinListItem {
    ~CountedRow() override { ++g_rowsDestroyed; }
};

// The smallest real list: 30-pixel rows stacked from the top.
class RowList : public QSkinList {
public:
    // The fixed 200x300 geometry keeps the points the tests press either on a row or in the empty
    // space below the rows, as planned.
    explicit RowList(QWidget* parent) : QSkinList(parent) { setGeometry(0, 0, 200, 300); }
    // Appends a 30-pixel row and lays out again at once, so the row has its rect before any input
    // arrives. Ids are not checked for uniqueness, which lets a test add duplicates. The list owns
    // the new row from here on.
    void add(int id) {
        auto row = new CountedRow;
        row->setId(id);
        row->setHeight(30);
        items.push_back(row);
        ajustSize();
    }
    // Rows sit one after another with no gap: row n covers y from 30n to 30n+29. With two rows,
    // y=45 falls in the second row and y=200 falls below both. The summed height goes to
    // setInWidgetHeight.
    void ajustSize() override {
        int y = 0;
        for (QSkinListItem* row : items) {
            row->setRect(QRect(0, y, width(), 30));
            y += 30;
        }
        setInWidgetHeight(y);
    }
    // Returns the id of the first selected row found, or 0 when no row is selected; 0 therefore
    // also stands for no selection.
    int selected() const {
        for (QSkinListItem* row : items)
            if (row->getSelect())
                return row->getId();
        return 0;
    }
};

// The second row spans y 30..59, so the press at {10,45} selects id 8.
TEST(SkinList, PressesSelectAndReport) {
    QWidget parent;
    auto list = new RowList(&parent);
    list->add(7);
    list->add(8);
    QSignalSpy right(list, &QSkinList::sig_rclicked);

    press(list, {10, 45});
    EXPECT_EQ(list->selected(), 8);
    press(list, {10, 200}, Qt::RightButton); // empty space: reports 0, keeps the selection
    ASSERT_EQ(right.count(), 1);
    // The first argument of sig_rclicked is the id of the row pressed, here 0 for the empty space.
    EXPECT_EQ(right.at(0).at(0).toInt(), 0);
    EXPECT_EQ(list->selected(), 8);
    press(list, {10, 200}); // left on empty space clears it
    EXPECT_EQ(list->selected(), 0);
}

// A double click is reported only for the row under an earlier mouse move. Moving to y=15, inside
// the first row, must therefore come before the second double click.
TEST(SkinList, DoubleClickReportsTheHoveredRowOnly) {
    QWidget parent;
    auto list = new RowList(&parent);
    list->add(7);
    QSignalSpy dbl(list, &QSkinList::sig_dbclicked);
    mouse(list, QEvent::MouseButtonDblClick, {10, 15});
    EXPECT_EQ(dbl.count(), 0); // nothing hovered yet
    moveTo(list, {10, 15});
    mouse(list, QEvent::MouseButtonDblClick, {10, 15});
    ASSERT_EQ(dbl.count(), 1);
    EXPECT_EQ(dbl.at(0).at(0).toInt(), 7);
}

// With two rows sharing id 5, getItem and delItem act on the first match and leave the second one
// findable. Deleting the unknown id 99 must free nothing.
TEST(SkinList, DuplicateIdsActOnTheFirstAndRowsAreDeletedWhole) {
    g_rowsDestroyed = 0;
    {
        QWidget parent;
        auto list = new RowList(&parent);
        list->add(5);
        list->add(5);
        list->add(6);
        QSkinListItem* first = list->getItem(5);
        list->delItem(5);
        // A pointer that differs from the first row and is not null can only be the second row
        // with id 5.
        EXPECT_NE(list->getItem(5), first);
        EXPECT_NE(list->getItem(5), nullptr);
        list->delItem(99);
        // Exactly one destructor ran, so delItem frees the row object instead of only taking it
        // out of the list.
        EXPECT_EQ(g_rowsDestroyed, 1);
    }
    // One row freed earlier plus the two the list still held when its parent deleted it gives 3.
    EXPECT_EQ(g_rowsDestroyed, 3); // the list's parent took the rest
}

// ---- tree base ----

class TeamTree : public QSkinTree {
public:
    explicit TeamTree(QWidget* parent) : QSkinTree(parent) { setGeometry(0, 0, 200, 400); }
    // The number of ajustSize calls, so a test can tell whether an operation laid the tree out
    // again.
    int layouts = 0;
    // Builds a team with a 30-pixel header and 40-pixel items in the given order, appends it and
    // lays out again. With open=false only the header takes space.
    QSkinTreeTeam* addTeam(int id, std::initializer_list<int> rows, bool open = true) {
        auto team = new QSkinTreeTeam;
        team->setId(id);
        team->setHeight(30);
        team->setOpen(open);
        for (int row : rows) {
            auto item = new QSkinTreeItem;
            item->setId(row);
            item->setHeight(40);
            team->items.push_back(item);
        }
        teams.push_back(team);
        ajustSize();
        return team;
    }
    // The layout for the hit test: team 1's header covers 0..29, item 11 covers 30..69 and item 12
    // covers 70..109. Closed team 2 has only its header at 110..139, which gives a height of 140.
    void ajustSize() override {
        ++layouts;
        int y = 0;
        for (QSkinTreeTeam* team : teams) {
            team->setRect(QRect(0, y, width(), team->getHeight()));
            y += team->getHeight();
            if (!team->getOpen())
                continue;
            for (QSkinTreeItem* item : team->items) {
                item->setRect(QRect(0, y, width(), item->getHeight()));
                y += item->getHeight();
            }
        }
        setInWidgetHeight(y);
    }
    // Starts with the given team (default -1) and item -1 and returns whatever getHitItem leaves
    // in them. The test therefore sees both what getHitItem writes and what it keeps.
    std::pair<int, int> hit(QPoint p, int team = -1) {
        int item = -1;
        getHitItem(p, team, item);
        return {team, item};
    }
    std::vector<int> order() const {
        std::vector<int> ids;
        for (QSkinTreeTeam* t : teams)
            ids.push_back(t->getId());
        return ids;
    }
    // Both values start at 0; the tests read (0,0) as nothing selected.
    std::pair<int, int> selection() const {
        int team = 0, item = 0;
        getSelectItem(team, item);
        return {team, item};
    }
};

// Against the layout above: y=15 is team 1's header (item 0), y=75 lands in item 12, y=115 is
// closed team 2's header, and y=300 is below everything.
TEST(SkinTree, HitTestGivesHeaderRowOrNothing) {
    QWidget parent;
    auto tree = new TeamTree(&parent);
    tree->addTeam(1, {11, 12});
    tree->addTeam(2, {21}, false);
    EXPECT_EQ(tree->hit({5, 15}), std::make_pair(1, 0));
    EXPECT_EQ(tree->hit({5, 75}), std::make_pair(1, 12));
    EXPECT_EQ(tree->hit({5, 115}), std::make_pair(2, 0));
    EXPECT_EQ(tree->hit({5, 300}), std::make_pair(-1, 0)); // team kept, item cleared
}

// Return with nothing selected must not emit DbClicked. Up and Down stay inside the selected
// item's team and stop at its first and last rows. Return then reports the pair (team, item).
TEST(SkinTree, KeyboardMovesStayInTheTeamAndReturnReports) {
    QWidget parent;
    auto tree = new TeamTree(&parent);
    tree->addTeam(1, {11, 12});
    tree->addTeam(2, {21, 22});
    QSignalSpy dbl(tree, &QSkinTree::DbClicked);
    key(tree->getScroll(), Qt::Key_Return);
    EXPECT_EQ(dbl.count(), 0);

    tree->selectItem(1, 12);
    key(tree->getScroll(), Qt::Key_Down); // last row of its team: no move
    EXPECT_EQ(tree->selection(), std::make_pair(1, 12));
    key(tree->getScroll(), Qt::Key_Up);
    EXPECT_EQ(tree->selection(), std::make_pair(1, 11));
    key(tree->getScroll(), Qt::Key_Up);
    EXPECT_EQ(tree->selection(), std::make_pair(1, 11));
    key(tree->getScroll(), Qt::Key_Return);
    ASSERT_EQ(dbl.count(), 1);
    EXPECT_EQ(dbl.at(0), (QList<QVariant>{1, 11}));
}

// Closing the team clears a selection inside it, and reopening the team does not bring the
// selection back.
TEST(SkinTree, ClosingATeamDropsItsSelection) {
    QWidget parent;
    auto tree = new TeamTree(&parent);
    QSkinTreeTeam* team = tree->addTeam(1, {11});
    tree->selectItem(1, 11);
    team->setOpen(false);
    team->setOpen(true);
    EXPECT_EQ(tree->selection(), std::make_pair(0, 0));
}

// Moving the first team up returns 0 and must not lay out again. An unknown id returns the last
// team's id, 3, and changes no order. moveTeamDown(1) swaps teams 1 and 2 and returns 2.
TEST(SkinTree, TeamMovesFollowTheirEdgeRules) {
    QWidget parent;
    auto tree = new TeamTree(&parent);
    tree->addTeam(1, {});
    tree->addTeam(2, {});
    tree->addTeam(3, {});
    int before = tree->layouts;
    EXPECT_EQ(tree->moveTeamUp(1), 0);
    EXPECT_EQ(tree->layouts, before);
    EXPECT_EQ(tree->moveTeamUp(9), 3); // unknown id: the last team, nothing moves
    EXPECT_EQ(tree->order(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tree->moveTeamDown(1), 2);
    EXPECT_EQ(tree->order(), (std::vector<int>{2, 1, 3}));
    before = tree->layouts;
    tree->delTeam(42);
    tree->clearTeam(42);
    tree->delItem(42);
    // Each of the three calls lays out once, even though no id matched.
    EXPECT_EQ(tree->layouts, before + 3);
}

// Two teams share id 1. delItem(12, 1) must go on past the first team, which has no item 12, to
// the second; item 11 in the first team stays.
TEST(SkinTree, DuplicateTeamIdsFallThroughToTheNext) {
    QWidget parent;
    auto tree = new TeamTree(&parent);
    tree->addTeam(1, {11});
    tree->addTeam(1, {12});
    tree->delItem(12, 1);
    EXPECT_FALSE(tree->isItemExist(12, 1));
    EXPECT_TRUE(tree->isItemExist(11, 1));
    tree->selectItem(1, 11);
    EXPECT_EQ(tree->selection(), std::make_pair(1, 11));
}

} // namespace
