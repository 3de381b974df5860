/*
 * Tests the tree of teams and rows: the fixture makes a 200 by 600 tree under a parent widget, and
 * fill() adds two open teams whose headers are 30 high and rows 40, so team 1's header is at y 0,
 * rows 11 to 13 at 30, 70 and 110, team 2's header at 150 and rows 21 and 22 at 180 and 220. Tests
 * drive it through its API, synthetic presses, keys sent to its scroll area, drag and drop events
 * and renders into images, then read signal spies, getters and pixels. PictureTest adds a
 * temporary directory for head pictures; the last test covers the single-team list built on the
 * tree.
 */
#include "vantor/QQTree.h"
#include "ListsTestSupport.h"
#include "WindowTestSupport.h"
#include "vantor/HeadPictureCache.h"
#include "vantor/QSkinListTemp.h"

#include "testing/TestSupport.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace lists_test;
using window_test::writePicture;

namespace {

// Trees are 200 x 600; team headers are 30 high and rows 40.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parent is not shown here; tests that need painting or scrolling show it themselves.
        tree = new QQTree(&parent);
        tree->setGeometry(0, 0, 200, 600);
    }
    // Ids in display order; an unknown team gives an empty list.
    std::vector<int> rows(int teamId) {
        std::vector<int> ids;
        if (QQTreeTeam* team = tree->getTeam(teamId))
            for (QQTreeItem* item : team->items())
                ids.push_back(item->getId());
        return ids;
    }
    // getSelectItem fills both out parameters; the tests read 0, 0 as nothing selected.
    std::pair<int, int> selection() const {
        int team = 0, item = 0;
        tree->getSelectItem(team, item);
        return {team, item};
    }
    // The flash timer is found by its object name, letting tests see whether it runs.
    QTimer* flashTimer() { return tree->findChild<QTimer*>("flashTimer"); }
    // Team 1 (open): rows 11, 12, 13; team 2 (open): rows 21, 22; all offline.
    void fill() {
        tree->addTeam(1, "一", 0, true);
        tree->addTeam(2, "二", 0, true);
        for (int id : {11, 12, 13})
            tree->addItem2(id, 1, QString::number(id), "", "");
        for (int id : {21, 22})
            tree->addItem2(id, 2, QString::number(id), "", "");
    }

    QWidget parent;
    QQTree* tree = nullptr;
};

struct TeamIdCase {
    std::vector<int> existing;
    int expected;
};

class TeamIds : public TreeTest, public ::testing::WithParamInterface<TeamIdCase> {};

// Per the cases: no teams gives 1, ids 1, 5 and 3 give 6, and a lone -4 still gives 1, since
// nothing above zero exists.
TEST_P(TeamIds, ZeroTakesTheLargestPlusOne) {
    for (int id : GetParam().existing)
        tree->addTeam(id, "t", 0, true);
    EXPECT_EQ(tree->addTeam(0, "new", 0, true), GetParam().expected);
    EXPECT_EQ(tree->getLastTeamId(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TeamIds,
                         ::testing::Values(TeamIdCase{{}, 1}, TeamIdCase{{1, 5, 3}, 6}, TeamIdCase{{-4}, 1}),
                         [](const auto& info) {
                             // Builds names such as after_1_5_3 or after_minus_4, and noTeams for
                             // the empty list.
                             std::string name = "after";
                             for (int id : info.param.existing)
                                 name += (id < 0 ? "_minus" : "_") + std::to_string(std::abs(id));
                             return info.param.existing.empty() ? std::string("noTeams") : name;
                         });

// An id that already exists is taken as given: the call returns 4 and the tree holds two teams.
TEST_F(TreeTest, ExplicitExistingTeamIdMakesASecondTeam) {
    tree->addTeam(4, "a", 0, true);
    EXPECT_EQ(tree->addTeam(4, "b", 0, true), 4);
    EXPECT_EQ(tree->getSize(), 2);
}

struct HitCase {
    QPoint point;
    int team;
    int item;
};

class TreeHits : public TreeTest, public ::testing::WithParamInterface<HitCase> {};

// A right press reports what lies under the point, queried right after the rows were added
// (before any event-loop turn lays them out).
TEST_P(TreeHits, RightPressReportsTeamAndRow) {
    // press sends both press and release, but only the right button's report is checked.
    fill();
    QSignalSpy right(tree, &QQTree::RClicked);
    press(tree, GetParam().point, Qt::RightButton);
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right.at(0), (QList<QVariant>{GetParam().team, GetParam().item}));
}

// Per these cases the top pixel row of a header or row (y 0, y 110) hits nothing, while x 200, one
// past the 200-wide row, still hits row 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeHits,
    ::testing::Values(HitCase{{10, 15}, 1, 0},    // header of team 1
                      HitCase{{10, 0}, 0, 0},     // its top pixel row
                      HitCase{{10, 31}, 1, 11},   // first row
                      HitCase{{200, 111}, 1, 13}, // right edge, third row
                      HitCase{{10, 110}, 0, 0},   // between two rows
                      HitCase{{10, 165}, 2, 0},   // header of team 2
                      HitCase{{10, 230}, 2, 22},  // last row
                      HitCase{{10, 400}, 0, 0}),
    [](const auto& info) {
        return QString("at_%1_%2").arg(info.param.point.x()).arg(info.param.point.y()).toStdString();
    }); // empty space

// After shrinking and ajustSize the tree takes its content height, 30 + 120 + 30 + 80 = 260, and
// width 192, and the rows narrow with it.
TEST_F(TreeTest, LayoutAndContentHeightAreRightWithoutAnEventLoopTurn) {
    fill();
    EXPECT_EQ(tree->getItem(22)->rect(), QRect(0, 220, 200, 40));
    tree->setGeometry(0, 0, 200, 100);
    tree->ajustSize();
    EXPECT_EQ(tree->size(), QSize(192, 30 + 3 * 40 + 30 + 2 * 40));
    EXPECT_EQ(tree->getItem(22)->rect().width(), 192);
}

// Closing team 1 moves team 2's header to y 0 and row 21 to 30..70, so y 70 lands on row 21;
// reopening puts row 21 back at 180.
TEST_F(TreeTest, HeaderPressTogglesTheTeamAndEmitsNothing) {
    fill();
    QSignalSpy clicked(tree, &QQTree::sig_clicked);
    tree->selectItem(1, 12);
    press(tree, {10, 15});
    EXPECT_FALSE(tree->getTeam(1)->getOpen());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(tree->getTeam(1)->getSelectItem(), 0); // closing cleared it
    // Team 2 moved up under the closed team 1.
    press(tree, {10, 70}, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0), (QList<QVariant>{2, 21}));
    press(tree, {10, 15});
    EXPECT_TRUE(tree->getTeam(1)->getOpen());
    EXPECT_EQ(tree->getItem(21)->getY(), 30 + 3 * 40 + 30);
}

// A left press on nothing emits 0, 0 and clears the selection in every team, not just one.
TEST_F(TreeTest, LeftPressOnEmptySpaceReportsZeroAndClearsSelections) {
    fill();
    tree->selectItem(1, 11);
    tree->selectItem(2, 21);
    QSignalSpy clicked(tree, &QQTree::sig_clicked);
    press(tree, {10, 500});
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0), (QList<QVariant>{0, 0}));
    EXPECT_EQ(selection(), std::make_pair(0, 0));
}

// Row 13 spans y 110..150; Down on a team's last row and a third Up on its first row both stay
// put. Only Return reports a double click, with the current selection.
TEST_F(TreeTest, KeyboardSelectionStaysInItsTeam) {
    fill();
    QSignalSpy dbl(tree, &QQTree::DbClicked);
    press(tree, {10, 120}); // row 13, last of team 1
    EXPECT_EQ(selection(), std::make_pair(1, 13));
    key(tree->getScroll(), Qt::Key_Down);
    EXPECT_EQ(selection(), std::make_pair(1, 13));
    key(tree->getScroll(), Qt::Key_Up);
    key(tree->getScroll(), Qt::Key_Up);
    key(tree->getScroll(), Qt::Key_Up);
    EXPECT_EQ(selection(), std::make_pair(1, 11));
    key(tree->getScroll(), Qt::Key_Enter); // keypad Enter is not Return
    EXPECT_EQ(dbl.count(), 0);
    key(tree->getScroll(), Qt::Key_Return);
    ASSERT_EQ(dbl.count(), 1);
    EXPECT_EQ(dbl.at(0), (QList<QVariant>{1, 11}));

    // y 200 lies in row 21 (180..220); y 590 lies below the last row at 260.
    press(tree, {10, 200}); // the press before a double click selects row 21
    mouse(tree, QEvent::MouseButtonDblClick, {10, 200});
    ASSERT_EQ(dbl.count(), 2);
    EXPECT_EQ(dbl.at(1), (QList<QVariant>{2, 21}));
    press(tree, {10, 590}); // empty space clears the selection: nothing to report
    mouse(tree, QEvent::MouseButtonDblClick, {10, 590});
    EXPECT_EQ(dbl.count(), 2);
}

// Going online puts a row at the front, so 12 ends ahead of 13; going offline sends it to the end.
// A state outside the named ones leaves the order alone yet counts in onlineCount.
TEST_F(TreeTest, OnlineRowsGoFirstOfflineRowsLast) {
    fill();
    tree->setOnline(13, true);
    tree->setOnline(12, true);
    EXPECT_EQ(rows(1), (std::vector<int>{12, 13, 11}));
    tree->setOnline(12, false);
    EXPECT_EQ(rows(1), (std::vector<int>{13, 11, 12}));
    tree->setItemState(11, static_cast<EnQQTreeItemState>(7));
    EXPECT_EQ(rows(1), (std::vector<int>{13, 11, 12}));
    EXPECT_EQ(tree->getTeam(1)->onlineCount(), 2); // 13 and the unknown state
}

// Team names are the server's: one holding "%1" to "%3" reads in the caption as it stands.
TEST_F(TreeTest, FriendCaptionsShowTheTeamNameAsItStands) {
    // Each caption is the name, two spaces, then online/total, here 1/2, with %1 to %3 left as
    // typed.
    tree->setStyle(QQTreeStyleFriend);
    for (const QString name : {"%2%3", "%1 %2 %3", "50%2 off"}) {
        SCOPED_TRACE(name.toStdString());
        tree->clear();
        tree->addTeam(1, name, 0, true);
        tree->addItem(11, 1, "a", QPixmap(), true);
        tree->addItem(12, 1, "b", QPixmap(), true);
        tree->setOnline(11, true);
        EXPECT_EQ(tree->getTeam(1)->caption().toStdString(), (name + "  1/2").toStdString());
    }
}

// addItem2 on an existing id changes nothing; addItem replaces the row, and the replaced row then
// comes first.
TEST_F(TreeTest, AddItemReplacesAddItem2KeepsTheFirst) {
    fill();
    tree->addItem2(12, 1, "other", "", "");
    EXPECT_EQ(tree->getItem(12)->getName(), "12");
    tree->addItem(12, 1, "replaced", QPixmap(), true);
    EXPECT_EQ(tree->getItem(12)->getName(), "replaced");
    EXPECT_EQ(rows(1), (std::vector<int>{12, 11, 13}));
}

// moveItem takes the target team, then the source team, then the row id. The moved row keeps its
// flash and online state and sits last in team 2, at 30 + 80 + 30 + 80 = 220.
TEST_F(TreeTest, MovingRowsBetweenTeamsKeepsFlashCounts) {
    fill();
    tree->setFlash(12, true);
    tree->setOnline(12, true);
    tree->moveItem(2, 1, 12);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 13}));
    EXPECT_EQ(rows(2), (std::vector<int>{21, 22, 12}));
    EXPECT_EQ(tree->getTeam(1)->flashingCount(), 0);
    EXPECT_EQ(tree->getTeam(2)->flashingCount(), 1);
    QQTreeItem* moved = tree->getItem(12);
    EXPECT_TRUE(moved->getFlash());
    EXPECT_EQ(moved->getState(), QQTreeItemOnline);
    EXPECT_EQ(moved->rect(), QRect(0, 30 + 2 * 40 + 30 + 2 * 40, 200, 40));

    // With no target team the row is dropped, its flash count goes with it and the timer stops.
    tree->moveItem(9, 2, 12); // no such team: the row is gone
    EXPECT_EQ(tree->getItem(12), nullptr);
    EXPECT_EQ(tree->getTeam(2)->flashingCount(), 0);
    EXPECT_FALSE(flashTimer()->isActive());
}

// Each move returns the id swapped with, or 0 at the team's top or bottom.
TEST_F(TreeTest, MoveItemUpAndDownSwapWithNeighbours) {
    fill();
    EXPECT_EQ(tree->moveItemUp(1, 11), 0);
    EXPECT_EQ(tree->moveItemUp(1, 12), 11);
    EXPECT_EQ(rows(1), (std::vector<int>{12, 11, 13}));
    EXPECT_EQ(tree->moveItemDown(1, 12), 11);
    EXPECT_EQ(tree->moveItemDown(1, 13), 0);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13}));
    // A row the team does not have: its last row counts as the previous one, nothing moves.
    EXPECT_EQ(tree->moveItemUp(1, 99), 13);
    EXPECT_EQ(tree->moveItemDown(1, 99), 0);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13}));
}

// Each timerFlash flips the team's blink phase and advances the frame of flashing rows only;
// ending the last flash resets the phase and stops the timer, and so do deleting the row or
// clearing the team.
TEST_F(TreeTest, FlashingRunsTheTimerOnlyWhileSomethingFlashes) {
    fill();
    EXPECT_FALSE(flashTimer()->isActive());
    tree->setFlash(12, true);
    tree->setFlash(12, true); // counted once
    EXPECT_TRUE(flashTimer()->isActive());
    QQTreeTeam* team = tree->getTeam(1);
    EXPECT_EQ(team->flashingCount(), 1);

    tree->timerFlash();
    EXPECT_TRUE(team->blinkPhase());
    EXPECT_EQ(tree->getItem(12)->flashFrame(), 1);
    EXPECT_EQ(tree->getItem(11)->flashFrame(), 0);
    tree->timerFlash();
    EXPECT_FALSE(team->blinkPhase());

    tree->timerFlash();
    tree->setFlash(12, false);
    EXPECT_EQ(team->flashingCount(), 0);
    EXPECT_FALSE(team->blinkPhase()); // the caption shows again
    EXPECT_FALSE(flashTimer()->isActive());

    tree->setFlash(21, true);
    tree->delItem(21); // deleting the only flashing row stops it too
    EXPECT_FALSE(flashTimer()->isActive());
    tree->setFlash(22, true);
    tree->clearTeam(2);
    EXPECT_FALSE(flashTimer()->isActive());
}

// Nothing here calls timerFlash, so reaching frame 2 shows the timer fires on its own at least
// twice.
TEST_F(TreeTest, FlashTimerTicksEvery250ms) {
    fill();
    tree->setFlash(11, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->getItem(11)->flashFrame() == 2; },
                                testing_support::kHangDeadlineMs));
}

// Row 11's head area covers x 20 to 49 at y 50: two moves inside it report one enter, x 50 reports
// one leave. A Leave event on the tree clears the hovered id and reports 0.
TEST_F(TreeTest, HeadAreaReportsEnterAndLeaveOnce) {
    fill();
    QSignalSpy enter(tree, &QQTree::sig_move_head);
    QSignalSpy leave(tree, &QQTree::sig_leave_head);
    moveTo(tree, {20, 50});
    moveTo(tree, {49, 50});
    moveTo(tree, {50, 50});
    ASSERT_EQ(enter.count(), 1);
    EXPECT_EQ(enter.at(0).at(0).toInt(), 11);
    ASSERT_EQ(leave.count(), 1);
    EXPECT_EQ(leave.at(0).at(0).toInt(), 11);
    moveTo(tree, {20, 90});
    EXPECT_EQ(tree->getUidMouseInHead(), 12);
    QEvent leaveEvent(QEvent::Leave);
    QApplication::sendEvent(tree, &leaveEvent);
    EXPECT_EQ(tree->getUidMouseInHead(), 0);
    EXPECT_EQ(leave.last().at(0).toInt(), 0);
}

// Records the areas the tree is asked to repaint.
class PaintWatch : public QObject {
public:
    // Filters only the tree's own paints, ignoring other watched objects.
    explicit PaintWatch(QWidget* w) : m_widget(w) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion painted;

private:
    QWidget* m_widget;
};

// The window is shown and pending events drained before watching, so the first exposure's paint is
// not counted. Hovering row 11 repaints just its rectangle; moving within it adds nothing; moving
// to row 12 repaints both rows.
TEST_F(TreeTest, AMouseMoveRepaintsOnlyTheRowsWhoseHoverChanged) {
    fill();
    parent.resize(200, 600);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QCoreApplication::processEvents();
    PaintWatch watch(tree);
    const QRect row11(0, 30, 200, 40), row12(0, 70, 200, 40);

    moveTo(tree, {100, 50});
    EXPECT_TRUE(tree->getItem(11)->isMouseIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.painted.isEmpty(); }, testing_support::kHangDeadlineMs));
    EXPECT_EQ(watch.painted, QRegion(row11));

    watch.painted = QRegion();
    moveTo(tree, {120, 60}); // the same row: nothing to repaint
    moveTo(tree, {100, 90});
    EXPECT_FALSE(tree->getItem(11)->isMouseIn());
    EXPECT_TRUE(tree->getItem(12)->isMouseIn());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return watch.painted.rectCount() > 0; }, testing_support::kHangDeadlineMs));
    // Lets any second paint arrive before comparing the whole region.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.painted, QRegion(row11) + QRegion(row12));
}

// Row n spans 30 + (n - 1) * 40 to 40 more, so row 14 ends at 589 inside the 600-pixel viewport
// and row 15 needs a scroll.
TEST_F(TreeTest, UpAndDownBringTheSelectionIntoSight) {
    tree->addTeam(1, "一", 0, true);
    for (int id = 1; id <= 40; ++id)
        tree->addItem2(id, 1, QString::number(id), "", "");
    parent.resize(200, 600);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QCoreApplication::processEvents();
    QScrollBar* bar = tree->getScroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto inSight = [&](int id) {
        const QRect row = tree->getItem(id)->rect();
        return row.top() >= bar->value() &&
               row.bottom() < bar->value() + tree->getScroll()->viewport()->height();
    };
    tree->selectItem(1, 14); // the last row wholly in sight: 30 + 14 * 40 = 590
    ASSERT_TRUE(inSight(14));
    key(tree->getScroll(), Qt::Key_Down);
    EXPECT_EQ(selection(), (std::pair<int, int>{1, 15}));
    EXPECT_TRUE(inSight(15));
    for (int i = 0; i < 25; ++i)
        key(tree->getScroll(), Qt::Key_Down);
    EXPECT_EQ(selection(), (std::pair<int, int>{1, 40}));
    EXPECT_TRUE(inSight(40));
    for (int i = 0; i < 39; ++i)
        key(tree->getScroll(), Qt::Key_Up);
    EXPECT_EQ(selection(), (std::pair<int, int>{1, 1}));
    EXPECT_TRUE(inSight(1));
}

// Rows are found through an index; rows that share an id (a move into a team that holds the id)
// keep "the first in display order" through every change.
TEST_F(TreeTest, RowsSharingAnIdAreFoundFirstInDisplayOrder) {
    // Row 21 moves into team 1, a new offline row 21 named again is added to team 2 and moved too,
    // so team 1 holds the original then again; lookups by id must return whichever comes first in
    // display order.
    fill();
    tree->moveItem(1, 2, 21);
    tree->addItem(21, 2, "again", QPixmap(), false);
    tree->moveItem(1, 2, 21); // team 1 now holds two rows 21
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13, 21, 21}));
    QQTreeTeam* team = tree->getTeam(1);
    EXPECT_EQ(team->getItem(21)->getName(), "21");
    tree->setMarkName(21, "both");
    for (QQTreeItem* row : team->items())
        EXPECT_EQ(row->getMarkName(), row->getId() == 21 ? "both" : "");

    // The first 21 goes to the front; going offline sends it to the end, after again, which then
    // is the one found.
    tree->setOnline(21, true); // the first 21 goes to the front
    EXPECT_EQ(rows(1), (std::vector<int>{21, 11, 12, 13, 21}));
    EXPECT_EQ(team->getItem(21)->getName(), "21");
    tree->setOnline(21, false); // and to the end: the other one is first now
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13, 21, 21}));
    EXPECT_EQ(team->getItem(21)->getName(), "again");
    EXPECT_EQ(tree->moveItemUp(1, 21), 13);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 21, 13, 21}));
    EXPECT_EQ(team->getItem(21)->getName(), "again");
    // delItem with team 1 removes the first 21 in display order, here again, leaving the original.
    tree->delItem(21, 1);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13, 21}));
    EXPECT_EQ(team->getItem(21)->getName(), "21");
    EXPECT_EQ(tree->moveItemDown(1, 12), 13);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 13, 12, 21}));
    EXPECT_EQ(team->getNextItem(13), 12);
    EXPECT_EQ(team->getPreItem(12), 13);
    tree->delItem(21, 1);
    EXPECT_EQ(team->getItem(21), nullptr);
    // Rows are now 11, 13, 12; an absent id gets the last row, 12, as its previous.
    EXPECT_EQ(team->getPreItem(21), 12); // an absent id: the last row
}

// Plain text is refused on entering; a URL list is accepted, and every drop emits sig_test before
// sig_dragEvent with the team and row under the point: y 190 is row 21, y 500 is empty space
// reported as 0, 0.
TEST_F(TreeTest, UriListDropsAreAcceptedAndReported) {
    fill();
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent plain(QPoint(10, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree, &plain);
    EXPECT_FALSE(plain.isAccepted());

    QMimeData uris;
    uris.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    std::vector<QString> order;
    QObject::connect(tree, &QQTree::sig_test, [&] { order.push_back("test"); });
    QObject::connect(tree, &QQTree::sig_dragEvent, [&](QDropEvent* e, int team, int item) {
        order.push_back(QString("drag %1 %2 %3").arg(team).arg(item).arg(e->mimeData()->urls().size()));
    });
    // Each drag enters the tree before it drops.
    for (QPoint at : {QPoint(10, 190), QPoint(10, 500)}) {
        QDragEnterEvent enter(at, Qt::CopyAction, &uris, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &uris, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree, &drop);
    }
    EXPECT_EQ(order, (std::vector<QString>{"test", "drag 2 21 1", "test", "drag 0 0 1"}));
}

// The width argument is ignored: row 11 keeps the tree's width, takes height 60, and row 12
// follows at 30 + 60 = 90.
TEST_F(TreeTest, SetItemSizeKeepsOnlyTheHeight) {
    fill();
    tree->setItemSize(1, 11, 50, 60);
    EXPECT_EQ(tree->getItem(11)->rect(), QRect(0, 30, 200, 60));
    EXPECT_EQ(tree->getItem(12)->getY(), 90);
}

// With a zero-high header row 11 starts at 0, and y 0, its top pixel row, hits nothing: the team
// stays open and 0, 0 is reported.
TEST_F(TreeTest, HiddenHeaderTakesNoSpaceAndCannotBeHit) {
    fill();
    tree->setTeamHeight(1, 0);
    EXPECT_EQ(tree->getItem(11)->getY(), 0);
    QSignalSpy clicked(tree, &QQTree::sig_clicked);
    press(tree, {10, 0});
    EXPECT_TRUE(tree->getTeam(1)->getOpen());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0), (QList<QVariant>{0, 0}));
}

// ---- pictures and painting ----

class PictureTest : public TreeTest {
protected:
    // Writes a 48 by 48 picture of one colour into the temp directory and returns its path.
    QString picture(const char* name, QColor colour) {
        return writePicture(QString::fromStdString(dir.file(name)), colour, 48, 48);
    }
    // ajustSize first so the image matches the tree's content size.
    QImage render() {
        tree->ajustSize();
        QImage image(tree->size(), QImage::Format_ARGB32);
        tree->render(&image);
        return image;
    }
    testing_support::TempDir dir;
};

// Point 26,50 lies inside the head rectangle x 10..41, y 34..65; offline shows the grey copy,
// whose channels all equal the grey value of red.
TEST_F(PictureTest, OfflineRowDrawsTheGreyHeadOnlineTheColouredOne) {
    tree->setStyle(QQTreeStyleFriend);
    tree->addTeam(1, "friends", 0, true);
    tree->addItem2(5, 1, "five", "", picture("red.png", Qt::red));
    // Head rectangle: x 10, y 30 + 4, 32 x 32.
    const QRgb grey = render().pixel(26, 50);
    EXPECT_EQ(qRed(grey), qGray(qRgb(255, 0, 0)));
    EXPECT_EQ(qRed(grey), qGreen(grey));
    tree->setOnline(5, true);
    EXPECT_EQ(render().pixel(26, 50), qRgb(255, 0, 0));
}

// A pixmap given in memory gets a grey copy as well, drawn for the offline row.
TEST_F(PictureTest, PictureHandedInMemoryGetsAGreyCopyToo) {
    tree->setStyle(QQTreeStyleFriend);
    tree->addTeam(1, "friends", 0, true);
    QPixmap blue(40, 40);
    blue.fill(Qt::blue);
    tree->addItem(6, 1, "six", blue, false);
    ASSERT_FALSE(tree->getItem(6)->greyPicture().isNull());
    const QRgb head = render().pixel(26, 50);
    EXPECT_EQ(qBlue(head), qGray(qRgb(0, 0, 255)));
    EXPECT_EQ(qRed(head), qBlue(head));
}

// Frame 0 shifts the head to x 9..40, y 35..66; frame 1 draws it at x 10..41, y 34..65.
TEST_F(PictureTest, FlashingHeadJittersByFrame) {
    tree->setStyle(QQTreeStyleFriend);
    tree->addTeam(1, "friends", 0, true);
    tree->addItem2(5, 1, "five", "", picture("red.png", Qt::red));
    tree->setOnline(5, true);
    tree->setFlash(5, true);
    // Frame 0 moves the head one pixel left and down: column 9 is red, row 34 is not.
    QImage image = render();
    EXPECT_EQ(image.pixel(9, 50), qRgb(255, 0, 0));
    EXPECT_NE(image.pixel(20, 34), qRgb(255, 0, 0));
    tree->timerFlash(); // frame 1: in place
    image = render();
    EXPECT_NE(image.pixel(9, 50), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(20, 34), qRgb(255, 0, 0));
}

// A fully transparent picture gives a 32 by 32 grey copy that reads black.
TEST_F(PictureTest, TransparentAreaIsBlackInTheGreyCopy) {
    const QString path = picture("clear.png", QColor(0, 0, 0, 0));
    QQTreeItem item;
    item.setIcon(path);
    ASSERT_FALSE(item.greyPicture().isNull());
    EXPECT_EQ(item.greyPicture().size(), QSize(32, 32));
    EXPECT_EQ(item.greyPicture().pixel(5, 5), qRgb(0, 0, 0));
}

TEST_F(PictureTest, MissingFileLeavesBothPicturesEmpty) {
    QQTreeItem item;
    item.setIcon(QString::fromStdString(dir.file("none.png")));
    EXPECT_TRUE(item.headPicture().isNull());
    EXPECT_TRUE(item.greyPicture().isNull());
}

// Two rows loading one path share the same pixmap; a rewritten file of another size is loaded
// afresh, with a new grey copy.
TEST_F(PictureTest, CacheSharesPicturesAndSeesChangedFiles) {
    const QString path = picture("head.png", Qt::green);
    QQTreeItem a, b;
    a.setIcon(path);
    b.setIcon(path);
    EXPECT_EQ(a.headPicture().cacheKey(), b.headPicture().cacheKey());
    // A new picture under the same name (different size, so the change shows at once).
    writePicture(path, Qt::yellow, 20, 20);
    QQTreeItem c;
    c.setIcon(path);
    EXPECT_EQ(c.headPicture().size(), QSize(20, 20));
    EXPECT_EQ(qRed(c.greyPicture().pixel(0, 0)), qGray(qRgb(255, 255, 0)));
}

// A row keeps its head at the size it draws it: a list of hundreds of large pictures would
// hold megabytes that nobody sees.
TEST_F(PictureTest, RowsKeepHeadsNoLargerThanTheyDrawThem) {
    // Pictures larger than 32 in either side are kept at 32 by 32; 20 by 20 and 32 by 32 stay as
    // they are.
    struct Case {
        int width, height;
        QSize kept;
    } cases[] = {{96, 96, {32, 32}}, {96, 48, {32, 32}}, {20, 20, {20, 20}}, {32, 32, {32, 32}}};
    int n = 0;
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(dir.file("h" + std::to_string(n++) + ".png"));
        writePicture(path, Qt::red, c.width, c.height);
        QQTreeItem item;
        item.setIcon(path);
        EXPECT_EQ(item.headPicture().size(), c.kept) << c.width << "x" << c.height;
    }
    // Another size of the same file is a picture of its own.
    const QString path = QString::fromStdString(dir.file("h0.png"));
    // The cache keeps one entry per requested size; load without a size returns the file at 96 by
    // 96.
    EXPECT_EQ(HeadPictureCache::instance().load(path, 40).head.size(), QSize(40, 40));
    EXPECT_EQ(HeadPictureCache::instance().load(path).head.size(), QSize(96, 96));
    // Drawn, the smaller head still fills the row's square.
    tree->setStyle(QQTreeStyleFriend);
    tree->addTeam(1, "friends", 0, true);
    tree->addItem2(5, 1, "five", "", path);
    tree->setOnline(5, true);
    const QImage image = render();
    // Pixels 11,35 and 41,65 lie near opposite corners of the 32 by 32 head square at 10,34.
    EXPECT_EQ(image.pixel(11, 35), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(41, 65), qRgb(255, 0, 0));
}

// Replacing the picture rebuilds the grey copy: white stays white after greying.
TEST_F(PictureTest, SetItemImgRefreshesTheGreyCopy) {
    tree->addTeam(1, "friends", 0, true);
    tree->addItem2(5, 1, "five", "", picture("red.png", Qt::red));
    tree->setItemImg(5, picture("white.png", Qt::white));
    EXPECT_EQ(tree->getItem(5)->greyPicture().pixel(0, 0), qRgb(255, 255, 255));
}

// ---- the single-team list ----

TEST(SkinListTemp, KeepsItsOneInvisibleTeam) {
    // The list starts with one team, id 1, and puts its first row at y 0, so a press at y 1 hits
    // no header and the team stays open. A repeated text id keeps the first row; addIconItem
    // stores its text as the sightml. After clear the team remains with no rows, and selectItem1
    // then selects nothing.
    QWidget parent;
    auto list = new QSkinListTemp(&parent);
    list->setGeometry(0, 0, 200, 300);
    EXPECT_EQ(list->getSize(), 1);
    EXPECT_EQ(list->getLastTeamId(), 1);
    list->addTextItem(1, "first", "sig");
    list->addTextItem(1, "second", "sig");
    list->addIconItem(2, "icon", "");
    EXPECT_EQ(list->getItem(1)->getName(), "first");
    EXPECT_EQ(list->getItem(2)->getSightml(), "icon");
    EXPECT_EQ(list->getItem(1)->getY(), 0);

    press(list, {10, 1});
    EXPECT_TRUE(list->getTeam(1)->getOpen());
    list->selectItem1();
    EXPECT_TRUE(list->getItem(1)->getSelect());

    list->clear();
    EXPECT_EQ(list->getSize(), 1);
    EXPECT_EQ(list->getTeam(1)->itemCount(), 0);
    list->selectItem1();
    int team = 0, item = 0;
    list->getSelectItem(team, item);
    EXPECT_EQ(item, 0);
}

} // namespace
