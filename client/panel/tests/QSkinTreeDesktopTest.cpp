// The desktop item tree: teams and rows, reordering, hits, keys and dropped links; the pointer
// on heads, alike in the launcher's tree and the friend tree.
#include "panel/QSkinTreeDesktop.h"
#include "panel/QSkinTreeFriend.h"

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The tree with its drag handlers in reach: a sent drop event needs a running drag.
class DropTree : public QSkinTreeDesktop {
public:
    using QSkinTreeDesktop::dragEnterEvent;
    using QSkinTreeDesktop::dropEvent;
    using QSkinTreeDesktop::QSkinTreeDesktop;
};

// Collects a team's row ids in their shown order, so tests compare whole sequences; callers pass
// only teams that exist, since the team pointer is used as returned.
std::vector<int> rows(QSkinTreeDesktop& tree, int team) {
    std::vector<int> ids;
    for (QSkinTreeItem* item : tree.getTeam(team)->items)
        ids.push_back(item->getId());
    return ids;
}

// Each test gets a fresh tree: team 3 "A" holding rows 10, 11 and 12, then team 4 holding row 20.
class DesktopTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The 200 by 400 size gives the row width the rect checks expect, and leaves empty space
        // below the last row for the hits at y 390.
        tree.setGeometry(0, 0, 200, 400);
        tree.addTeam(3, "A", 1, true);
        // Asking for id 0 gives the largest existing id plus one: 3 + 1 = 4.
        EXPECT_EQ(tree.addTeam(0, "B", 1, true), 4) << "id 0 takes the largest id plus one";
        for (int id : {10, 11, 12})
            tree.addItem(id, 3, QString("a%1").arg(id), "not drawn", QString());
        tree.addItem(20, 4, "b", QString(), QString());
    }
    DropTree tree{nullptr};
};

// Each move returns the id of the row or team it swapped with, and 0 when nothing moves: the first
// row going up, the last going down, or an unknown team.
TEST_F(DesktopTree, ReordersRowsAndTeamsNamingTheOtherOne) {
    EXPECT_EQ(tree.moveItemUp(3, 10), 0);
    EXPECT_EQ(rows(tree, 3), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(tree.moveItemDown(3, 12), 0);
    // Trace: {10, 11, 12} with 10 moved down swaps with 11 and returns 11; then 12 moved up swaps
    // with 10, giving {11, 12, 10}.
    EXPECT_EQ(tree.moveItemDown(3, 10), 11);
    EXPECT_EQ(rows(tree, 3), (std::vector<int>{11, 10, 12}));
    EXPECT_EQ(tree.moveItemUp(3, 12), 10);
    EXPECT_EQ(rows(tree, 3), (std::vector<int>{11, 12, 10}));
    EXPECT_EQ(tree.moveItemUp(9, 12), 0) << "no such team";
    EXPECT_EQ(tree.moveTeamUp(3), 0);
    // Team 4 swaps with team 3, so team 3 becomes the last team.
    EXPECT_EQ(tree.moveTeamUp(4), 3);
    EXPECT_EQ(tree.getLastTeamId(), 3);

    // Row 11 leaves team 3 and is appended after row 20 in team 4.
    tree.moveItem(4, 3, 11);
    EXPECT_EQ(rows(tree, 4), (std::vector<int>{20, 11}));
    tree.clearTeam(4);
    EXPECT_TRUE(rows(tree, 4).empty());
    EXPECT_FALSE(tree.isItemExist(20, 4));
    tree.clear();
    EXPECT_EQ(tree.getLastTeamId(), 0);
}

TEST_F(DesktopTree, RowsAreFortyPixelsAndShowTheRemarkOrTheName) {
    // Layout is a 30 pixel header and then 40 pixel rows, so row 10 spans 30 to 70 and row 11
    // starts at 70.
    tree.ajustSize();
    EXPECT_EQ(tree.getItem(10)->rect(), QRect(0, 30, tree.width(), 40));
    EXPECT_EQ(tree.getItem(11)->rect().top(), 70);
    tree.setMarkName(10, "remark");
    EXPECT_EQ(tree.getDesktopItem(10)->shownName(), "remark");
    EXPECT_EQ(tree.getDesktopItem(11)->shownName(), "a11");
    EXPECT_EQ(tree.getDesktopItem(11)->text, "not drawn");
    tree.setItemSize(3, 11, 200, 60);
    // With row 11 resized to 60 high, row 12 starts at 30 + 40 + 60 = 130.
    EXPECT_EQ(tree.getItem(12)->rect().top(), 130);
    tree.setTeamHeight(3, 0);
    tree.ajustSize();
    EXPECT_EQ(tree.getItem(10)->rect().top(), 0);
}

// Team names are the user's own: one holding "%1" or "%2" reads in the header as it stands.
TEST_F(DesktopTree, HeadersShowTheTeamNameAsItStands) {
    // Seven rows make the count 7, so each caption must be the name, two spaces, then 7, with its
    // percent markers left unfilled by the count.
    for (const QString name : {"A%1B", "%1 %2", "50%2 off", "%L1%"}) {
        SCOPED_TRACE(name.toStdString());
        tree.addTeam(7, name, 1, true);
        for (int id : {71, 72, 73, 74, 75, 76, 77})
            tree.addItem(id, 7, "row", QString(), QString());
        EXPECT_EQ(tree.getTeam(7)->caption().toStdString(), (name + "  7").toStdString());
        // Deleting team 7 lets the next name start again from an empty team.
        tree.delTeam(7);
    }
}

TEST_F(DesktopTree, KeepsOneRowPerIdInATeamAndItsIconOnAnEmptyPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString icon = dir.filePath("icon.png");
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(icon));
    tree.setItemImg(10, icon);
    ASSERT_FALSE(tree.getDesktopItem(10)->iconGrey.isNull());

    // A second add of id 10 to team 3 is ignored and keeps the first name, while the same id in
    // team 4 makes a separate row.
    tree.addItem(10, 3, "again", QString(), QString());
    EXPECT_EQ(rows(tree, 3), (std::vector<int>{10, 11, 12})) << "the same id in its team adds nothing";
    EXPECT_EQ(tree.getDesktopItem(10)->getName(), "a10");
    tree.addItem(10, 4, "elsewhere", QString(), QString());
    EXPECT_EQ(rows(tree, 4), (std::vector<int>{20, 10})) << "another team takes a second row";

    tree.setItemImg(10, QString());
    EXPECT_FALSE(tree.getDesktopItem(10)->iconGrey.isNull()) << "an empty path changes nothing";
}

TEST_F(DesktopTree, PressesKeysAndDoubleClicksReportTheirRow) {
    tree.ajustSize();
    QSignalSpy clicked(&tree, &QSkinTreeDesktop::sig_clicked);
    QSignalSpy right(&tree, &QSkinTreeDesktop::RClicked);
    QSignalSpy opened(&tree, &QSkinTreeDesktop::DbClicked);
    // With team 3 spanning 0 to 150 and team 4's header 150 to 180, y 50 falls in row 10, and y
    // 390 lies below every row, so it reports team 0, row 0.
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(60, 50)); // row 10
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0), (QList<QVariant>{3, 10}));
    QTest::mouseClick(&tree, Qt::RightButton, {}, QPoint(60, 390));
    EXPECT_EQ(right.at(0), (QList<QVariant>{0, 0}));
    // Down moves the selection from row 10 to row 11, and Return reports it like a double click.
    QTest::keyClick(&tree, Qt::Key_Down);
    QTest::keyClick(&tree, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0), (QList<QVariant>{3, 11}));
    // Over a row's icon and off it again.
    QSignalSpy overIcon(&tree, &QSkinTreeDesktop::sig_move_head);
    QSignalSpy offIcon(&tree, &QSkinTreeDesktop::sig_leave_head);
    // (20, 50) enters row 10's icon; (20, 55) stays on it and adds no signal; (120, 55) leaves it.
    for (QPoint at : {QPoint(20, 50), QPoint(20, 55), QPoint(120, 55)}) {
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tree, &move);
    }
    ASSERT_EQ(overIcon.count(), 1);
    EXPECT_EQ(overIcon.at(0).at(0).toInt(), 10);
    ASSERT_EQ(offIcon.count(), 1);
    EXPECT_EQ(offIcon.at(0).at(0).toInt(), 10);
    // A press on a header toggles its team.
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_FALSE(tree.getTeam(3)->getOpen());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(DesktopTree, AcceptsLinkDragsAndReportsTheDropPoint) {
    tree.ajustSize();
    QMimeData links;
    links.setUrls({QUrl::fromLocalFile("/tmp/x.txt")});
    QMimeData plain;
    plain.setText("just text");
    // The event is ignored first, so acceptance can come only from the handler.
    QDragEnterEvent plainEnter(QPoint(5, 5), Qt::CopyAction, &plain, Qt::LeftButton, {});
    plainEnter.ignore();
    tree.dragEnterEvent(&plainEnter);
    EXPECT_FALSE(plainEnter.isAccepted());
    QDragEnterEvent linkEnter(QPoint(5, 5), Qt::CopyAction, &links, Qt::LeftButton, {});
    linkEnter.ignore();
    tree.dragEnterEvent(&linkEnter);
    EXPECT_TRUE(linkEnter.isAccepted());

    std::vector<std::pair<int, int>> dropped;
    QObject::connect(&tree, &QSkinTreeDesktop::sig_dragEvent, [&](QDropEvent* event, int team, int row) {
        EXPECT_EQ(event->mimeData()->urls().size(), 1);
        dropped.emplace_back(team, row);
    });
    QSignalSpy test(&tree, &QSkinTreeDesktop::sig_test);
    // y 390 is empty space (0, 0); y 80 is row 11 (70 to 110); y 165 is team 4's header, which
    // reports the team with row 0. Every drop also emits sig_test, giving three.
    for (auto [point, team, row] : {std::tuple{QPoint(60, 390), 0, 0}, std::tuple{QPoint(60, 80), 3, 11},
                                    std::tuple{QPoint(60, 165), 4, 0}}) {
        QDropEvent drop(point, Qt::CopyAction, &links, Qt::LeftButton, {});
        tree.dropEvent(&drop);
        ASSERT_FALSE(dropped.empty());
        EXPECT_EQ(dropped.back(), std::make_pair(team, row)) << point.y();
    }
    EXPECT_EQ(test.count(), 3);
}

// Both trees report the pointer on a row's head (its first 50 pixels) the same way: entering
// and leaving it with the row's id, and leaving the tree with 0 whatever it was over.
TEST(TeamTrees, ThePointerOnHeadsIsReportedAlike) {
    QSkinTreeFriend friends(nullptr);
    QSkinTreeDesktop launcher(nullptr);
    friends.addTeam(1, "t", 0, true);
    friends.addItem(7, 1, "n", "", "", false);
    launcher.addTeam(1, "t", 1, true);
    launcher.addItem(7, 1, "n", "", "");
    for (QSkinTree* tree : {static_cast<QSkinTree*>(&friends), static_cast<QSkinTree*>(&launcher)}) {
        SCOPED_TRACE(tree->metaObject()->className());
        tree->setGeometry(0, 0, 200, 200);
        tree->ajustSize();
        QSignalSpy entered(tree, &QSkinTree::sig_move_head);
        QSignalSpy left(tree, &QSkinTree::sig_leave_head);
        // An offset of 20 lies inside the row's 50 pixel head, and adding 80 takes x past it.
        const QPoint head = tree->getItem(7)->rect().topLeft() + QPoint(20, 10);
        // Going in, out and in again gives two entries and one leave with id 7, and leaves 7 as
        // the id under the pointer.
        for (const QPoint& at : {head, head + QPoint(80, 0), head}) {
            QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(tree, &move);
        }
        EXPECT_EQ(entered.count(), 2);
        ASSERT_EQ(left.count(), 1);
        EXPECT_EQ(left.at(0).at(0).toInt(), 7);
        EXPECT_EQ(tree->getUidMouseInHead(), 7);
        // Leaving the widget reports a leave with 0 and clears the id, even though the pointer was
        // on a head.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tree, &leave);
        ASSERT_EQ(left.count(), 2);
        EXPECT_EQ(left.at(1).at(0).toInt(), 0);
        EXPECT_EQ(tree->getUidMouseInHead(), 0);
    }
}

} // namespace
