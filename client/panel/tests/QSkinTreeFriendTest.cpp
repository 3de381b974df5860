/*
 * Drives the friend tree through its public calls and reads the results back through getTeam,
 * getFriend and its signals: row order, counts, flashing, captions, moves, mouse signals, layout
 * and the grey head. The fixture shows a tree 260 pixels wide. fill builds team 1 with uids 11 to
 * 13, where only 11 gets the QQ badge, and team 2 with uid 21. Geometry checks rely on a header 30
 * pixels high and rows 55 pixels high, so any position read from rect needs ajustSize first.
 */
#include "panel/QSkinTreeFriend.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FriendTree : public ::testing::Test {
protected:
    void SetUp() override {
        tree.setGeometry(0, 0, 260, 600);
        tree.show();
    }
    // Uids of a team's rows in their current order, or an empty list for an unknown team.
    std::vector<int> rows(int teamId) const {
        std::vector<int> ids;
        if (const QSkinTreeFriendTeam* t = tree.getTeam(teamId))
            for (const QSkinTreeItem* item : t->items)
                ids.push_back(item->getId());
        return ids;
    }
    void fill() {
        tree.addTeam(1, "我的好友", 0, true);
        tree.addTeam(2, "同学", 1, true);
        for (int uid = 11; uid <= 13; ++uid)
            tree.addItem(uid, 1, QString("u%1").arg(uid), "sig", "", uid == 11);
        tree.addItem(21, 2, "u21", "", "", false);
        tree.ajustSize();
    }
    // Sends a plain move with no button straight to the tree, so hover handling runs without a
    // real pointer.
    void moveTo(const QPoint& pos) {
        QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&tree, &event);
    }
    // ajustSize runs first so the row's rect is current; x=20 lands on the head, and the default
    // of 100 lands on the name.
    QPoint rowPoint(int uid, int x = 100) {
        tree.ajustSize();
        return QPoint(x, tree.getFriend(uid)->rect().center().y());
    }

    QSkinTreeFriend tree{nullptr};
};

// Id 0 asks for a new id: 1 on an empty tree, otherwise one past the largest existing id, so 7
// gives 8; getTeamType answers 0 for an unknown team.
TEST_F(FriendTree, NewTeamIdsFollowTheLargest) {
    EXPECT_EQ(tree.addTeam(0, "a", 1, true), 1);
    tree.clear();
    tree.addTeam(3, "a", 1, true);
    tree.addTeam(7, "b", 1, true);
    EXPECT_EQ(tree.addTeam(0, "c", 1, true), 8);
    EXPECT_EQ(tree.getTeamType(8), 1);
    EXPECT_EQ(tree.getTeamType(99), 0);
}

// A uid appears once per team but may sit in several teams, and the second row goes to the end of
// its team; a row for an unknown team is dropped, so itemCount is 3 + 2 = 5.
TEST_F(FriendTree, RowsAreUniquePerTeamAndFollowTheirState) {
    fill();
    tree.addItem(12, 1, "again", "", "", false); // already there
    tree.addItem(12, 2, "u12", "", "", false);   // a second row in another team
    tree.addItem(30, 9, "none", "", "", false);  // no such team
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(rows(2), (std::vector<int>{21, 12}));
    EXPECT_EQ(tree.itemCount(), 5);

    // Online rows go to the front; going offline puts 13 back after 11 and 12, and onlineCount
    // follows.
    tree.setItemState(13, eOnlineStateOnline);
    EXPECT_EQ(rows(1), (std::vector<int>{13, 11, 12}));
    EXPECT_EQ(tree.getTeam(1)->onlineCount(), 1);
    tree.setItemState(13, eOnlineStateOffline);
    EXPECT_EQ(rows(1), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(tree.getTeam(1)->onlineCount(), 0);
    // A state reaches the friend's rows in every team.
    tree.setItemState(12, eOnlineStateOnline);
    EXPECT_EQ(rows(2), (std::vector<int>{12, 21}));
    EXPECT_EQ(rows(1), (std::vector<int>{12, 11, 13}));

    // A remark leaves the online row 12 first and is shown instead of the name; an empty remark
    // shows the name again.
    tree.setMarkName(12, "老王");
    EXPECT_EQ(tree.getTeam(1)->items.front() == tree.getFriend(12), true);
    EXPECT_EQ(tree.getFriend(12)->shownName(), QString("老王"));
    tree.setMarkName(12, "");
    EXPECT_EQ(tree.getFriend(12)->shownName(), QString("u12"));
}

// A team blinks while its flashCount is nonzero: turning on 11 and 12, then turning 11 off, leaves
// one flashing row in team 1.
TEST_F(FriendTree, HeadersBlinkExactlyWhileARowFlashes) {
    fill();
    auto blinking = [&](int team) {
        const QSkinTreeFriendTeam* t = tree.getTeam(team);
        return t && t->flashCount() != 0;
    };
    tree.setFlash(11, true);
    tree.setFlash(12, true);
    tree.setFlash(11, false);
    EXPECT_TRUE(blinking(1));
    // One tick turns the header's blink on and advances flashFrame only for rows that are still
    // flashing.
    tree.timerFlash();
    EXPECT_TRUE(tree.getTeam(1)->blinkOn);
    EXPECT_EQ(tree.getFriend(12)->flashFrame, 1);
    EXPECT_EQ(tree.getFriend(11)->flashFrame, 0);
    // A flashing row that moves takes the blink with it.
    tree.moveItem(2, 1, 12);
    EXPECT_FALSE(blinking(1));
    EXPECT_FALSE(tree.getTeam(1)->blinkOn);
    EXPECT_TRUE(blinking(2));
    // One that is deleted ends it.
    tree.delItem(12);
    EXPECT_FALSE(blinking(2));
    tree.timerFlash();
    EXPECT_FALSE(tree.getTeam(2)->blinkOn);
    // A deleted team leaves nothing behind; the next flash is counted afresh.
    tree.setFlash(21, true);
    tree.delTeam(2);
    tree.setFlash(13, true);
    tree.setFlash(13, false);
    EXPECT_FALSE(blinking(1));
}

// Team names are the chat server's: one holding "%1" to "%3" reads in the header as it stands.
TEST_F(FriendTree, HeadersShowTheTeamNameAsItStands) {
    // The caption must be the name, two spaces and online/total, here 1/2, with every %n kept
    // exactly as written.
    for (const QString name : {"%2%3", "%1 %2 %3", "50%2 off"}) {
        SCOPED_TRACE(name.toStdString());
        tree.addTeam(3, name, 0, true);
        tree.addItem(31, 3, "a", "", "", false);
        tree.addItem(32, 3, "b", "", "", false);
        tree.setItemState(31, eOnlineStateOffline);
        tree.setItemState(32, eOnlineStateOnline);
        EXPECT_EQ(tree.getTeam(3)->caption().toStdString(), (name + "  1/2").toStdString());
        tree.delTeam(3);
    }
}

TEST_F(FriendTree, MovingKeepsTheWholeRow) {
    fill();
    tree.setMarkName(11, "备注");
    tree.setItemState(11, eOnlineStateOnline);
    // moveItem takes the target team, then the source team, then the uid; a move within one team
    // leaves the online row 11 first.
    tree.moveItem(1, 1, 11); // the same team: nothing
    EXPECT_EQ(rows(1).front(), 11);
    tree.moveItem(2, 1, 11);
    EXPECT_EQ(rows(1), (std::vector<int>{12, 13}));
    EXPECT_EQ(rows(2), (std::vector<int>{21, 11}));
    const QSkinTreeFriendItem* moved = tree.getFriend(11);
    EXPECT_EQ(moved->remark, QString("备注"));
    EXPECT_EQ(moved->state, eOnlineStateOnline);
    EXPECT_TRUE(moved->qqBadge.visible);
    // An unknown uid, or a uid absent from the named source team, changes nothing.
    tree.moveItem(1, 1, 99);
    tree.moveItem(1, 2, 12); // not in team 2
    EXPECT_EQ(rows(1), (std::vector<int>{12, 13}));
}

// sig_clicked carries the team, the uid and the part hit: 2 for the PM badge, 1 for the QQ badge,
// 0 for the row itself; the last row pressed is the selected one.
TEST_F(FriendTree, PressesReportRowsBadgesAndToggleHeaders) {
    fill();
    QSignalSpy clicked(&tree, &QSkinTreeFriend::sig_clicked);
    QSignalSpy right(&tree, &QSkinTreeFriend::RClicked);
    const QSkinTreeFriendItem* row = tree.getFriend(11);
    QTest::mouseClick(&tree, Qt::LeftButton, {}, row->pmBadge.rect().center());
    QTest::mouseClick(&tree, Qt::LeftButton, {}, row->qqBadge.rect().center());
    QTest::mouseClick(&tree, Qt::LeftButton, {}, rowPoint(12));
    // Row 12 has no QQ badge: its place is part of the row.
    QTest::mouseClick(&tree, Qt::LeftButton, {}, tree.getFriend(12)->qqBadge.rect().center());
    ASSERT_EQ(clicked.count(), 4);
    EXPECT_EQ(clicked.at(0), (QVariantList{1, 11, 2}));
    EXPECT_EQ(clicked.at(1), (QVariantList{1, 11, 1}));
    EXPECT_EQ(clicked.at(2), (QVariantList{1, 12, 0}));
    EXPECT_EQ(clicked.at(3), (QVariantList{1, 12, 0}));
    EXPECT_TRUE(tree.getFriend(12)->getSelect());
    EXPECT_FALSE(tree.getFriend(11)->getSelect());

    // A header press folds the team and reports nothing; the rows below move up.
    const int before = tree.getFriend(21)->rect().top();
    // y=15 lies in team 1's 30-pixel header; folding hides three 55-pixel rows, so row 21 rises by
    // 165.
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(100, 15));
    EXPECT_EQ(clicked.count(), 4);
    EXPECT_FALSE(tree.getTeam(1)->getOpen());
    tree.ajustSize();
    EXPECT_EQ(before - tree.getFriend(21)->rect().top(), 3 * 55);

    // RClicked carries the team and the uid: uid 0 for a header, and both 0 for the empty area
    // below the last row.
    QTest::mouseClick(&tree, Qt::RightButton, {}, QPoint(100, 15));
    QTest::mouseClick(&tree, Qt::RightButton, {}, rowPoint(21));
    QTest::mouseClick(&tree, Qt::RightButton, {}, QPoint(100, 590));
    ASSERT_EQ(right.count(), 3);
    EXPECT_EQ(right.at(0), (QVariantList{1, 0}));
    EXPECT_EQ(right.at(1), (QVariantList{2, 21}));
    EXPECT_EQ(right.at(2), (QVariantList{0, 0}));
}

// Entering a head emits sig_move_head with its uid, and leaving emits sig_leave_head with the old
// one. Moving from head 11 straight to head 12 gives one of each, and moving off every head resets
// getUidMouseInHead to 0.
TEST_F(FriendTree, ThePointerOnHeadsReportsEnterAndLeave) {
    fill();
    QSignalSpy moved(&tree, &QSkinTreeFriend::sig_move_head);
    QSignalSpy left(&tree, &QSkinTreeFriend::sig_leave_head);
    moveTo(rowPoint(11, 20));
    moveTo(rowPoint(12, 20));
    ASSERT_EQ(moved.count(), 2);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 11);
    EXPECT_EQ(moved.at(1).at(0).toInt(), 12);
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.at(0).at(0).toInt(), 11);
    EXPECT_EQ(tree.getUidMouseInHead(), 12);
    moveTo(rowPoint(12, 120)); // the name, not the head
    EXPECT_EQ(left.count(), 2);
    EXPECT_EQ(tree.getUidMouseInHead(), 0);
}

// No ajustSize is called: the short wait lets the event loop lay out the rows, giving row 2000 a
// top of 30 + 1999 * 55 = 109975 and the tree a height of 110030.
TEST_F(FriendTree, ManyRowsAreLaidOutOnce) {
    tree.addTeam(1, "t", 0, true);
    for (int uid = 1; uid <= 2000; ++uid)
        tree.addItem(uid, 1, "n", "", "", false);
    QTest::qWait(1);
    EXPECT_EQ(tree.getFriend(2000)->rect().top(), 30 + 1999 * 55);
    EXPECT_EQ(tree.height(), 30 + 2000 * 55);
}

// Three hundred rows that are never set online get a head image and a layout pass, and still none
// of them may hold a grey head.
TEST_F(FriendTree, AGreyHeadIsMadeOnlyWhenAnOfflineRowIsDrawn) {
    testing_support::TempDir dir;
    const QString path = QString::fromStdString(dir.file("head.png"));
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    tree.addTeam(1, "t", 0, true);
    for (int uid = 1; uid <= 300; ++uid)
        tree.addItem(uid, 1, "n", "", path, false);
    tree.ajustSize();
    for (int uid = 1; uid <= 300; ++uid)
        ASSERT_TRUE(tree.getFriend(uid)->headGrey.isNull()) << uid;

    QImage canvas(260, 100, QImage::Format_RGB32);
    QPainter painter(&canvas);
    QSkinTreeFriendItem* row = tree.getFriend(1);
    // Shifts the painter so the row is drawn from the top of the canvas; x=20 at mid-height then
    // falls inside the head.
    painter.translate(0, -row->rect().top());
    row->paint(&painter);
    painter.end();
    ASSERT_FALSE(row->headGrey.isNull());
    // A grey pixel has equal channels, and its value must be qGray of pure red; row 2, never
    // painted, keeps no grey head.
    const QRgb drawn = canvas.pixel(20, row->rect().height() / 2);
    EXPECT_EQ(qRed(drawn), qGray(qRgb(255, 0, 0)));
    EXPECT_EQ(qRed(drawn), qBlue(drawn)) << "drawn grey";
    EXPECT_TRUE(tree.getFriend(2)->headGrey.isNull());
}

} // namespace
