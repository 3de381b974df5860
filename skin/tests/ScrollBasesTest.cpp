/*
 * Checks the hit test and rectangle setters of QBaseElement, and the sizing and scroll bar styling
 * of QScrollWidget. Hit cases run one rectangle through both edge rules of isHit; sizing cases set
 * the widget's area and then its content height, and compare the widget and its scroll area. The
 * last tests check the bar style sheet and images in the resources, and that the bars stay 8
 * pixels wide under a window's own style sheet.
 */
#include "ListsTestSupport.h"
#include "vantor/QBaseElement.h"
#include "vantor/QScrollWidget.h"

#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

struct HitCase {
    QPoint point;
    bool useContains;
    bool hit;
};

class ElementHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(ElementHit, FollowsTheEdgeRules) {
    QBaseElement row;
    row.setRect(QRect(0, 40, 200, 40));
    const HitCase c = GetParam();
    // The rectangle covers x 0 to 199 and y 40 to 79. With useContains false, row 40 and row 80
    // miss while x 200 still hits; with it true, (0,40) and (199,79) hit and x 200 misses.
    EXPECT_EQ(row.isHit(c.point.x(), c.point.y(), c.useContains), c.hit) << c.point.x() << "," << c.point.y();
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementHit,
                         ::testing::Values(HitCase{{0, 41}, false, true}, HitCase{{200, 79}, false, true},
                                           HitCase{{0, 40}, false, false}, HitCase{{100, 80}, false, false},
                                           HitCase{{201, 50}, false, false}, HitCase{{0, 40}, true, true},
                                           HitCase{{200, 50}, true, false}, HitCase{{199, 79}, true, true}),
                         [](const auto& info) {
                             // Each name joins the point, the rule and the outcome, so (0,40)
                             // under the two rules still gets two distinct test names.
                             const HitCase& c = info.param;
                             return QString("x%1_y%2_%3_%4")
                                 .arg(c.point.x())
                                 .arg(c.point.y())
                                 .arg(c.useContains ? "contains" : "listForm")
                                 .arg(c.hit ? "hit" : "miss")
                                 .toStdString();
                         });

TEST(ElementHit, NullRectangleIsNeverHit) {
    QBaseElement e;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            EXPECT_FALSE(e.isHit(x, y, false));
}

TEST(ElementGeometry, SetYKeepsHeightAndSetXKeepsRightEdge) {
    QBaseElement e;
    e.setRect(QRect(10, 10, 100, 30));
    e.setY(50);
    EXPECT_EQ(e.rect(), QRect(10, 50, 100, 30));
    e.setX(20);
    // setX moves only the left edge, so the right edge stays at 109 and the width drops from 100
    // to 90.
    EXPECT_EQ(e.rect(), QRect(20, 50, 90, 30));
}

struct SizeCase {
    QSize area;
    int content;
    QSize widget;
};

class ScrollSizing : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScrollSizing, WidgetFollowsAreaAndContent) {
    QWidget parent;
    auto w = new QScrollWidget(&parent);
    const SizeCase c = GetParam();
    w->setGeometry(0, 0, c.area.width(), c.area.height());
    w->setInWidgetHeight(c.content);
    // Content 300 under a 400 high area leaves the widget at the area's size; content 500 under a
    // 300 high area makes it 500 high and 400 - 8 = 392 wide.
    EXPECT_EQ(w->size(), c.widget);
    EXPECT_EQ(w->getScroll()->geometry(), QRect(QPoint(0, 0), c.area));
}

// Short content fills the area; tall content leaves 8 pixels for the scroll bar.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollSizing,
                         ::testing::Values(SizeCase{{300, 400}, 300, {300, 400}},
                                           SizeCase{{400, 300}, 500, {392, 500}}),
                         [](const auto& info) {
                             const SizeCase& c = info.param;
                             return QString("area%1x%2_content%3")
                                 .arg(c.area.width())
                                 .arg(c.area.height())
                                 .arg(c.content)
                                 .toStdString();
                         });

TEST(ScrollWidget, LoadsTheScrollBarStyleSheet) {
    ASSERT_TRUE(QFile::exists(":/res/qss/scrollbar.qss"));
    QWidget parent;
    auto w = new QScrollWidget(&parent);
    EXPECT_TRUE(w->getScroll()->styleSheet().contains("QScrollBar:vertical"));
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(QImage(QString(":/res/image/scroll/%1.png").arg(i)).isNull()) << i;
}

// A skinned window carries a style sheet of its own; the bars must still be the thin ones.
TEST(ScrollWidget, ThinBarsInsideAStyledWindow) {
    QWidget window;
    window.setStyleSheet("QComboBox { border: 1px solid #cccccc; }");
    window.resize(300, 300);
    auto w = new QScrollWidget(&window);
    w->setGeometry(0, 0, 200, 200);
    w->setInWidgetHeight(800);
    window.show();
    // Events are processed after show so the style sheets take effect before the bar width is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(w->getScroll()->verticalScrollBar()->width(), 8);
    EXPECT_FALSE(w->getScroll()->horizontalScrollBar()->isVisible());
}

} // namespace
