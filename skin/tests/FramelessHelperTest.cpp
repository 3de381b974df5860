/*
 * Checks NcFramelessHelper on a plain QWidget and the hit test NcEdgeHitState that it relies on.
 * It covers the border band that resizes, dragging to resize or move, how a size below the minimum
 * is refused, cursor shapes, attaching twice, passing events on to the widget, and giving the
 * flags back. Framed builds each window at 100,100 with size 400×300 and a 200×150 minimum,
 * attaches the helper and waits until it is shown.
 */
#include "WindowTestSupport.h"
#include "vantor/NcFramelessHelper.h"

#include <QCursor>
#include <QHoverEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using window_test::drag;
using window_test::sendMouse;

// Each band is measured from left or top and from left + width or top + height, 0 to 5 pixels in
// either case. Left is x 100 to 105 and right is x 495 to 500, one past the last column 499. Top
// is y 100 to 105 and bottom is y 395 to 400. Points at 99 or 501 hit nothing, and a corner is two
// edges at once.
TEST(FramelessEdges, FiveThenSixPixelBand) {
    const QRect frame(100, 100, 400, 300); // last column 499, last row 399
    struct Case {
        QPoint p;
        bool left, right, top, bottom;
    };
    const Case cases[] = {
        {{100, 250}, true, false, false, false},  {{105, 250}, true, false, false, false},
        {{106, 250}, false, false, false, false}, {{99, 250}, false, false, false, false},
        {{495, 250}, false, true, false, false},  {{494, 250}, false, false, false, false},
        {{500, 250}, false, true, false, false},  {{501, 250}, false, false, false, false},
        {{300, 100}, false, false, true, false},  {{300, 105}, false, false, true, false},
        {{300, 106}, false, false, false, false}, {{300, 395}, false, false, false, true},
        {{300, 400}, false, false, false, true},  {{300, 401}, false, false, false, false},
        {{102, 103}, true, false, true, false},   {{498, 398}, false, true, false, true},
        {{498, 101}, false, true, true, false},   {{101, 397}, true, false, false, true},
    };
    for (const Case& c : cases) {
        NcEdgeHitState s;
        s.update(c.p, frame);
        EXPECT_EQ(s.left, c.left) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(s.right, c.right) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(s.top, c.top) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(s.bottom, c.bottom) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(s.onEdge, c.left || c.right || c.top || c.bottom);
        EXPECT_EQ(s.topLeft, c.top && c.left);
        EXPECT_EQ(s.bottomRight, c.bottom && c.right);
        EXPECT_EQ(s.topRight, c.top && c.right);
        EXPECT_EQ(s.bottomLeft, c.bottom && c.left);
    }
}

namespace {

// The minimum size is set before attaching, so that resizes are checked against it.
struct Framed {
    QWidget window;
    NcFramelessHelper helper;
    explicit Framed(bool resizable) {
        window.setMinimumSize(200, 150);
        helper.attach(&window);
        helper.setResizable(resizable);
        window.setGeometry(100, 100, 400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Sends HoverMove straight to the window, its positions mapped from the global point, the way
    // the helper sees hovering.
    void hover(QPoint global) {
        const QPoint local = window.mapFromGlobal(global);
        QHoverEvent e(QEvent::HoverMove, local, local);
        QApplication::sendEvent(&window, &e);
    }
};

} // namespace

TEST(FramelessHelper, AttachMakesTheWindowFrameless) {
    Framed f(false);
    EXPECT_TRUE(f.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.window.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(f.window.hasMouseTracking());
}

// At x 105 the drag resizes from the left: moving by -20,+10 gives x 85 and width 415, with the
// vertical part ignored. At x 106 the same drag moves the whole window by -20,+10. From the corner
// at 499,399, +30,+20 grows it to 430×320.
TEST(FramelessHelper, PressOnTheBandResizesInsideMoves) {
    {
        Framed f(true);
        drag(&f.window, {105, 250}, {85, 260}); // 5 pixels in: the left edge
        EXPECT_EQ(f.window.geometry(), QRect(85, 100, 415, 300));
    }
    {
        Framed f(true);
        drag(&f.window, {106, 250}, {86, 260}); // 6 pixels in: a move
        EXPECT_EQ(f.window.geometry(), QRect(80, 110, 400, 300));
    }
    {
        Framed f(true);
        drag(&f.window, {499, 399}, {529, 419}); // bottom-right corner
        EXPECT_EQ(f.window.geometry(), QRect(100, 100, 430, 320));
    }
}

// A right-edge drag to x 250 would leave 151 pixels, under the 200 minimum, and the geometry stays
// as it was rather than clamping. Dragging past the left edge is refused in the same way.
TEST(FramelessHelper, BelowMinimumTheDraggedEdgeStaysAndInvalidIsIgnored) {
    {
        Framed f(true);
        drag(&f.window, {499, 250}, {250, 250}); // would be 151 wide, minimum 200
        EXPECT_EQ(f.window.geometry(), QRect(100, 100, 400, 300));
    }
    {
        Framed f(true);
        drag(&f.window, {499, 250}, {50, 250}); // past the left edge: invalid rectangle
        EXPECT_EQ(f.window.geometry(), QRect(100, 100, 400, 300));
    }
}

// With resizing off, the band shows the arrow, and a drag from it moves the window by the full 10
// pixels.
TEST(FramelessHelper, WithResizingOffTheBorderMovesAndShowsNoCursor) {
    Framed f(false);
    f.hover({102, 250});
    EXPECT_EQ(f.window.cursor().shape(), Qt::ArrowCursor);
    drag(&f.window, {102, 250}, {112, 250});
    EXPECT_EQ(f.window.geometry(), QRect(110, 100, 400, 300));
}

// The top-left and bottom-right corners take the falling diagonal, and the other two corners the
// rising one. Once the window is maximised, the border cursor set before it is replaced by the
// arrow.
TEST(FramelessHelper, CursorFollowsTheBorder) {
    Framed f(true);
    const std::pair<QPoint, Qt::CursorShape> cases[] = {
        {{101, 101}, Qt::SizeFDiagCursor}, {{498, 398}, Qt::SizeFDiagCursor},
        {{498, 101}, Qt::SizeBDiagCursor}, {{101, 398}, Qt::SizeBDiagCursor},
        {{101, 250}, Qt::SizeHorCursor},   {{498, 250}, Qt::SizeHorCursor},
        {{300, 101}, Qt::SizeVerCursor},   {{300, 398}, Qt::SizeVerCursor},
    };
    for (const auto& [p, shape] : cases) {
        f.hover(p);
        EXPECT_EQ(f.window.cursor().shape(), shape) << p.x() << "," << p.y();
    }
    f.hover({300, 250});
    EXPECT_EQ(f.window.cursor().shape(), Qt::ArrowCursor);
    f.hover({101, 250});
    f.window.showMaximized();
    f.hover({101, 250}); // no border cursor on a maximised window; the one set goes
    EXPECT_EQ(f.window.cursor().shape(), Qt::ArrowCursor);
}

// A drag of 10,10 moves the window exactly 10,10, not twice that, after the second attach.
TEST(FramelessHelper, AttachingTwiceHandlesEventsOnce) {
    Framed f(false);
    f.helper.attach(&f.window);
    drag(&f.window, {300, 250}, {310, 260});
    EXPECT_EQ(f.window.pos(), QPoint(110, 110));
}

// The window's own mousePressEvent still runs once with the helper attached.
TEST(FramelessHelper, TheWidgetStillGetsItsEvents) {
    struct Counting : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } window;
    NcFramelessHelper helper;
    helper.attach(&window);
    window.setGeometry(100, 100, 200, 200);
    window.show();
    sendMouse(&window, QEvent::MouseButtonPress, {150, 150});
    EXPECT_EQ(window.presses, 1);
}

// Once the helper is destroyed, the window's Dialog flags come back unchanged and mouse tracking
// is off again.
TEST(FramelessHelper, DeletingTheHelperRestoresTheFlags) {
    QWidget window;
    window.setWindowFlags(Qt::Dialog);
    const Qt::WindowFlags before = window.windowFlags();
    {
        NcFramelessHelper helper;
        helper.attach(&window);
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    }
    EXPECT_EQ(window.windowFlags(), before);
    EXPECT_FALSE(window.hasMouseTracking());
}
