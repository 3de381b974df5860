// The member lists of the group and room windows, their head pictures, and the tab strip.
#include "ChatTestSupport.h"
#include "chat/MemberHead.h"
#include "chat/QMemberListSl.h"
#include "chat/QSkinListGroupMember.h"
#include "chat/QSkinTab.h"
#include "vantor/QSkinButton.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace chat_test;

namespace {

class MemberLists : public ::testing::Test {
protected:
    MemberLists() : root(QString::fromStdString(dir.path())) {
        writePicture(root + "/head.png", 40, 40, QColor(200, 100, 50));
        writePicture(root + "/other.png", 40, 40, QColor(0, 0, 255));
    }
    // The field order matters here: members are built in the order they are declared, and root
    // reads dir.path(), so dir must stay above root.
    testing_support::TempDir dir;
    QString root;
    QWidget window;
};

TEST_F(MemberLists, GreyCopyWeighsRedGreenAndBlue) {
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgb(200, 100, 50));
    source.setPixel(1, 0, qRgb(255, 255, 255));
    const QImage grey = MemberHead::greyCopy(source);
    EXPECT_EQ(grey.format(), QImage::Format_RGB888);
    EXPECT_EQ(grey.pixel(0, 0), qRgb(124, 124, 124)); // (6000 + 5900 + 550) / 100
    // White stays at 255 because the weights add up to 100: 255 × (30 + 59 + 11) / 100 = 255. No
    // channel goes past 255.
    EXPECT_EQ(grey.pixel(1, 0), qRgb(255, 255, 255));
}

TEST_F(MemberLists, RoomListStacksNewRowsBelowAndRestacksByUidAfterADeletion) {
    QMemberListSl list(&window);
    list.setGeometry(0, 0, 200, 200);
    for (int uid : {30, 10, 20})
        list.addItem(uid, QStringLiteral("m%1").arg(uid), root + "/head.png");
    // New rows are stacked below the others in the order they arrive, 30 px each, and not sorted
    // by uid. Adding 30, 10, 20 puts them at y 0, 30 and 60.
    EXPECT_EQ(list.item(30)->y, 0);
    EXPECT_EQ(list.item(10)->y, 30);
    EXPECT_EQ(list.item(20)->y, 60);
    EXPECT_EQ(list.height(), 200); // three rows in an area 200 high

    // A listed uid keeps its row, name and picture.
    list.addItem(10, "other", root + "/other.png");
    // Adding a uid that is already listed changes nothing. The row, its name and its picture all
    // stay as they were.
    EXPECT_EQ(list.getName(10), "m10");
    EXPECT_EQ(list.getHeadPath(10), root + "/head.png");
    EXPECT_EQ(list.getCount(), 3);

    list.delItem(20);
    // After a deletion the rows are stacked again by uid. Removing 20 puts 10 at y 0 and 30 at y
    // 30.
    EXPECT_EQ(list.item(10)->y, 0);
    EXPECT_EQ(list.item(30)->y, 30);
    for (int uid = 100; uid < 108; ++uid)
        list.addItem(uid, "x", QString());
    // The list height is the larger of the area height and the row count × 30. Ten rows give 10 ×
    // 30 = 300, which is more than 200.
    EXPECT_EQ(list.height(), 300); // ten rows: the area scrolls
}

TEST_F(MemberLists, RoomListPressesSelectEmitAfterTheWalkAndNothingOnEmptySpace) {
    QMemberListSl list(&window);
    list.setGeometry(0, 0, 200, 200);
    for (int uid : {1, 2, 3, 4})
        list.addItem(uid, "m", QString());
    QSignalSpy right(&list, &QMemberListSl::rightClicked);
    QSignalSpy twice(&list, &QMemberListSl::dbClicked);
    // The slot removes rows while the press is being handled: nothing may touch them after.
    QObject::connect(&list, &QMemberListSl::rightClicked, &list, [&](int uid) {
        for (int other : {1, 2, 3, 4})
            if (other != uid)
                list.delItem(other);
    });
    // y 45 lies in the second 30 px row (30 to 59), so this press hits uid 2. The signal is
    // emitted only after the row walk is done, which lets the slot delete rows without harm.
    QTest::mousePress(&list, Qt::RightButton, {}, QPoint(50, 45));
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right[0][0].toInt(), 2);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_TRUE(list.item(2)->selected);

    // Only one row is left, at y 0 to 29, so y 150 hits empty space. No signal is emitted and the
    // selection is cleared.
    QTest::mousePress(&list, Qt::RightButton, {}, QPoint(50, 150));
    EXPECT_EQ(right.count(), 1);
    EXPECT_FALSE(list.item(2)->selected);
    // After the restack uid 2 is the only row and sits at y 0, so y 15 hits it.
    QTest::mouseDClick(&list, Qt::LeftButton, {}, QPoint(50, 15));
    ASSERT_EQ(twice.count(), 1);
    EXPECT_EQ(twice[0][0].toInt(), 2);
}

TEST_F(MemberLists, HeadsGreyOfflineRowsAndSurviveAnUnreadableFile) {
    QSkinListGroupMember group(&window);
    QMemberListSl room(&window);
    for (int uid : {1, 2, 3}) {
        group.addItem(uid, "m", root + "/head.png");
        room.addItem(uid, "m", root + "/head.png");
    }
    EXPECT_EQ(room.getOnlineCount(), 3);
    group.setOffline(2);
    room.setOffline(2);
    group.setOffline(2); // twice: counted once
    EXPECT_EQ(group.getCount(), 3);
    EXPECT_EQ(group.getOnlineCount(), 2);
    EXPECT_EQ(room.getOnlineCount(), 2);
    group.setOnline(99); // no such row
    EXPECT_EQ(group.getOnlineCount(), 2);

    // An unreadable file: no picture, the path of the last good one stays; a readable one
    // brings the picture back.
    group.setHead(1, root + "/missing.png");
    room.setHead(1, root + "/missing.png");
    EXPECT_EQ(group.getHeadPath(1), root + "/head.png");
    group.setHead(1, root + "/other.png");
    EXPECT_EQ(group.getHeadPath(1), root + "/other.png");
    // This row was never given a readable picture, so there is no earlier path to keep and the
    // head path is empty.
    room.addItem(9, "never", root + "/missing.png");
    EXPECT_TRUE(room.getHeadPath(9).isEmpty());
    // An unknown uid gives an empty name.
    EXPECT_TRUE(group.getName(42).isEmpty());

    MemberHead head;
    ASSERT_TRUE(head.load(root + "/head.png"));
    // picture(true) returns the grey copy. On the solid (200, 100, 50) picture this comes to 124,
    // as in the greyCopy test.
    EXPECT_EQ(head.picture(true)->pixel(3, 3), qRgb(124, 124, 124));
    EXPECT_EQ(head.picture(false)->pixel(3, 3), qRgb(200, 100, 50));
    // A failed load drops both pictures but keeps the path of the last good load.
    EXPECT_FALSE(head.load(root + "/missing.png"));
    EXPECT_EQ(head.picture(false), nullptr);
    EXPECT_EQ(head.path(), root + "/head.png");
}

TEST_F(MemberLists, GroupListKeepsOneRowPerUidAndClosesGaps) {
    QSkinListGroupMember list(&window);
    list.setGeometry(0, 0, 201, 239);
    for (int uid : {5, 3, 8})
        list.addItem(uid, QStringLiteral("m%1").arg(uid), QString());
    // The group list differs from the room list here. Adding a listed uid again renames the row in
    // place and keeps its position, so uids() stays in arrival order.
    list.addItem(3, "renamed", QString());
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getName(3), "renamed");
    EXPECT_EQ(list.uids(), (QList<int>{5, 3, 8}));
    // uid 8 is the third row, so its top is at 2 × 30 = 60.
    EXPECT_EQ(list.getItem(8)->rect().top(), 60);
    list.setOffline(3);
    list.delItem(3);
    EXPECT_EQ(list.getItem(8)->rect().top(), 30);
    // The deleted row was already offline, so the online count stays at 2, for uids 5 and 8.
    EXPECT_EQ(list.getOnlineCount(), 2);
    list.delItem(3); // gone already
    EXPECT_EQ(list.getCount(), 2);

    QSignalSpy right(&list, &QSkinList::sig_rclicked);
    // y 45 now falls on uid 8 in the second row. y 200 lies below both rows and emits nothing.
    QTest::mousePress(&list, Qt::RightButton, {}, QPoint(50, 45));
    QTest::mousePress(&list, Qt::RightButton, {}, QPoint(50, 200));
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right[0][0].toInt(), 8);
}

TEST_F(MemberLists, TabStripShowsOnePageAtATime) {
    QSkinTab tabs(&window);
    QLabel a(&window), b(&window), c(&window);
    // The window is shown first because isVisible() is true only when every ancestor is shown.
    window.show();
    tabs.addTab(&a, "a", QString());
    tabs.addTab(&b, "b", QString());
    tabs.addTab(&c, "c", QString());
    // The first tab added becomes current: its page is shown and its button is checked. Pages
    // added later start hidden.
    EXPECT_TRUE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    EXPECT_FALSE(c.isVisible());
    EXPECT_TRUE(tabs.button(0)->isChecked());

    auto click = [&](int index) {
        // The button acts only on a press followed by a release, so both events are sent.
        QTest::mousePress(tabs.button(index), Qt::LeftButton);
        QTest::mouseRelease(tabs.button(index), Qt::LeftButton);
    };
    click(1);
    EXPECT_FALSE(a.isVisible());
    EXPECT_TRUE(b.isVisible());
    EXPECT_FALSE(c.isVisible());
    EXPECT_FALSE(tabs.button(0)->isChecked());
    EXPECT_TRUE(tabs.button(1)->isChecked());
    EXPECT_FALSE(tabs.button(2)->isChecked());
    // The current tab again: its page stays, its button toggles off.
    click(1);
    EXPECT_TRUE(b.isVisible());
    EXPECT_FALSE(tabs.button(1)->isChecked());
}

} // namespace
