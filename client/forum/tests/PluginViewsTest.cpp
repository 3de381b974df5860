// The plug-in tree and the tool tiles: their grids, icon sizes, loading and failure captions.
#include "forum/QSkinListTools.h"
#include "forum/QSkinTreePlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QRect cell(int left, int top, int size) {
    return QRect(QPoint(left, top), QPoint(left + size, top + size));
}

// Each tile's rect runs from its corner to corner+88 on both axes, so it is 89 px square. In 200
// px, tiles 1 and 2 sit at x 0 and 88, and tile 3 starts the next row at y 118 = 30 + 88. The
// height is 30 for A's header, plus 2 × 89 for its two rows, plus 30 for B's header: 238.
TEST(QSkinTreePluginTest, TilesWrapWithTheWidthInBothIconModes) {
    QSkinTreePlugin tree(nullptr);
    tree.setGeometry(0, 0, 200, 10); // below the content: the widget takes its height
    // addTeam hands out the team ids 1 and 2 whatever its first argument is, and addItem's second
    // argument picks the team by that id. Team A is created open and team B closed.
    EXPECT_EQ(tree.addTeam(0, "A", 0, true), 1);
    EXPECT_EQ(tree.addTeam(0, "B", 0, false), 2);
    for (int id = 1; id <= 3; ++id)
        tree.addItem(id, 1, QString::number(id), QString(), QString());
    tree.addItem(9, 2, "closed", QString(), QString());
    // Team 7 was never added, so this item gets no tile and tile(10) returns null.
    tree.addItem(10, 7, "no team", QString(), QString());
    EXPECT_EQ(tree.tile(10), nullptr);

    EXPECT_EQ(tree.tile(1)->rect(), cell(0, 30, 88));
    EXPECT_EQ(tree.tile(2)->rect(), cell(88, 30, 88));
    EXPECT_EQ(tree.tile(3)->rect(), cell(0, 118, 88));
    EXPECT_EQ(tree.height(), 30 + 2 * 89 + 30); // team B is closed: its header only

    // Switching the mode lays out the existing tiles again at 66 px and sets each tile's iconMode.
    // Tile 3 still starts the second row, at y 96 = 30 + 66.
    tree.setIconMode(ePluginIconsSmall);
    EXPECT_EQ(tree.tile(3)->rect(), cell(0, 96, 66));
    EXPECT_EQ(tree.tile(1)->iconMode, ePluginIconsSmall);
    // Switching back restores the large grid exactly.
    tree.setIconMode(ePluginIconsLarge);
    EXPECT_EQ(tree.tile(3)->rect(), cell(0, 118, 88));
}

// A plug-in the forum lists twice in one group gets a tile each time, in the grid's next cell.
TEST(QSkinTreePluginTest, APlugInListedTwiceShowsTwice) {
    QSkinTreePlugin tree(nullptr);
    tree.setGeometry(0, 0, 200, 10);
    tree.addTeam(1, "A", 0, true);
    // The mode is set before any tile exists, so every tile added later takes the small mode and
    // the small grid.
    tree.setIconMode(ePluginIconsSmall);
    for (int id : {1, 2, 1})
        tree.addItem(id, 1, QString::number(id), QString(), QString());
    const auto& tiles = tree.getTeam(1)->items;
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles.back()->getId(), 1);
    // The repeated id 1 takes the third small cell, the start of row two at y 96 = 30 + 66.
    EXPECT_EQ(tiles.back()->rect(), cell(0, 96, 66));
    EXPECT_EQ(static_cast<QSkinTreePluginItem*>(tiles.back())->iconMode, ePluginIconsSmall);
}

// setItemProcess takes total before done here. 512 of 2048 gives 512 × 100 / 2048 = 25 percent.
TEST(QSkinTreePluginTest, ProgressAndFailureShowOnTheTile) {
    QSkinTreePlugin tree(nullptr);
    tree.setGeometry(0, 0, 200, 10);
    tree.addTeam(1, "A", 0, true);
    tree.addItem(5, 1, "便签", QString(), QString());
    tree.setItemProcess(0, 5, 2048, 512, true);
    EXPECT_TRUE(tree.tile(5)->loading);
    EXPECT_EQ(tree.tile(5)->done * 100 / tree.tile(5)->total, 25);
    // A failure ends loading and keeps the text it was given.
    tree.setItemFailed(5, QStringLiteral("签名无效"));
    EXPECT_FALSE(tree.tile(5)->loading);
    EXPECT_EQ(tree.tile(5)->failure, QStringLiteral("签名无效"));
    tree.setItemProcess(0, 5, 100, 0, true); // a new fetch clears the failure
    EXPECT_TRUE(tree.tile(5)->failure.isEmpty());
    tree.setItemProcess(0, 99, 1, 1, true); // a tile gone after a reload: nothing
}

// The file name carries the process id, so two test runs at once do not share one icon file.
TEST(QSkinTreePluginTest, AnIconThatDoesNotLoadKeepsTheOneShown) {
    QSkinTreePlugin tree(nullptr);
    tree.addTeam(1, "A", 0, true);
    QPixmap red(8, 8);
    red.fill(Qt::red);
    const QString good = QDir::temp().filePath(
        QStringLiteral("sv-plugin-icon-%1.png").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(red.save(good));
    tree.addItem(5, 1, "x", QString(), good);
    // This path cannot load, so the tile must keep the pixmap it got from the good file.
    tree.setItemImg(5, QStringLiteral("/nonexistent/logo.tmp"));
    EXPECT_FALSE(tree.tile(5)->icon().isNull());
    QFile::remove(good);
}

// (50,10) falls inside the 30 px header. The first click closes the team, leaving only the header
// in the height. The second click opens it again.
TEST(QSkinTreePluginTest, AHeaderClickTogglesItsTeamWithoutAClickSignal) {
    QSkinTreePlugin tree(nullptr);
    tree.setGeometry(0, 0, 200, 10);
    tree.addTeam(1, "A", 0, true);
    tree.addItem(5, 1, "x", QString(), QString());
    QSignalSpy clicked(&tree, &QSkinTreePlugin::sig_clicked);
    QSignalSpy right(&tree, &QSkinTree::RClicked);
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(clicked.isEmpty());
    EXPECT_EQ(tree.height(), 30);
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(50, 10));
    // (40,60) lies inside tile 5's cell (0–88, 30–118). sig_clicked carries the id as its second
    // argument and marks the tile selected.
    QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(40, 60));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(1).toInt(), 5);
    EXPECT_TRUE(tree.tile(5)->getSelect());
    // (150,150) is below and to the right of the only tile, so RClicked reports 0 as its first
    // argument.
    QTest::mouseClick(&tree, Qt::RightButton, {}, QPoint(150, 150));
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right.first().at(0).toInt(), 0);
}

// In 300 px, three 88-px steps fit (0, 88, 176) and tile 4 wraps to y 88. The height is two 89-px
// rows, 178. Each tile keeps the text color set when it was added, so the later switch to red
// reaches only tile 4.
TEST(QSkinListToolsTest, ThreeTilesARowInThreeHundredPixels) {
    QSkinListTools list(nullptr);
    list.setGeometry(0, 0, 300, 10);
    list.setTextColor(Qt::white);
    for (int id = 1; id <= 3; ++id)
        list.addItem(id, QString::number(id), QString());
    list.setTextColor(Qt::red);
    list.addItem(4, "4", QString());
    EXPECT_EQ(list.tile(3)->rect(), cell(176, 0, 88));
    EXPECT_EQ(list.tile(4)->rect(), cell(0, 88, 88));
    EXPECT_EQ(list.height(), 178);
    EXPECT_EQ(list.tile(1)->textColor, QColor(Qt::white));
    EXPECT_EQ(list.tile(4)->textColor, QColor(Qt::red));

    // The caption shows the loading text, then the failure text. Once loading ends, it goes back
    // to the tile's name.
    list.setItemLoading(2, true);
    EXPECT_EQ(list.tile(2)->caption(), QStringLiteral("加载中..."));
    list.setItemFailed(2, QStringLiteral("下载失败"));
    EXPECT_EQ(list.tile(2)->caption(), QStringLiteral("下载失败"));
    list.setItemLoading(2, true); // a new fetch forgets the failure
    list.setItemLoading(2, false);
    EXPECT_EQ(list.tile(2)->caption(), "2");
    list.setItemLoading(42, true); // not listed: nothing changes
}

} // namespace
