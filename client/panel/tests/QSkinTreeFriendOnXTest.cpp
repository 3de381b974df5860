// The friend tree on a real X display, where a window shows only what was painted and flushed
// to it: each change to a row reaches the screen by itself.
#include "panel/QSkinTreeFriend.h"
#include "testing/TestSupport.h"

#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the display shows of a part of the tree.
QImage shownOnDisplay(QWidget& tree, const QRect& area) {
    return tree.screen()
        ->grabWindow(tree.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the tree draws there now.
QImage drawnNow(QWidget& tree, const QRect& area) {
    return tree.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Nothing else repaints the tree here: no hover, no flashing row, no layout after the change.
TEST(FriendTreeOnX, EachRowChangeReachesTheDisplay) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testing_support::TempDir dir;
    const QString head = QString::fromStdString(dir.file("head.png"));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(head));

    QSkinTreeFriend tree(nullptr);
    tree.setGeometry(0, 0, 260, 300);
    tree.addTeam(1, "我的好友", 0, true);
    for (int uid = 11; uid <= 13; ++uid)
        tree.addItem(uid, 1, QString("u%1").arg(uid), "sig", "", false);
    tree.ajustSize();
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree, testing_support::kHangDeadlineMs));

    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"remark", [&] { tree.setMarkName(12, "老王"); }},
        {"name and signature", [&] { tree.updateItem(12, "新名字", "新签名"); }},
        {"head", [&] { tree.setItemImg(12, head); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const QRect area = tree.getFriend(12)->rect();
        const auto showsTheRow = [&] { return shownOnDisplay(tree, area) == drawnNow(tree, area); };
        ASSERT_TRUE(QTest::qWaitFor(showsTheRow, testing_support::kHangDeadlineMs))
            << "the row as drawn before the change";
        const QImage before = shownOnDisplay(tree, area);
        c.change();
        ASSERT_NE(drawnNow(tree, area), before) << "the change draws differently";
        // ASSERT: after a missed repaint the next change would only wait as long again.
        ASSERT_TRUE(QTest::qWaitFor(showsTheRow, testing_support::kHangDeadlineMs))
            << "the display still shows the row as it was";
    }
}

} // namespace
