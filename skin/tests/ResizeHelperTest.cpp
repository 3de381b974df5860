/*
 * Checks that QResizeHelper moves and stretches child widgets registered with addCtrl by how far
 * their parent's size has moved from its size at create. Each test builds a fresh 400 x 300
 * parent, registers children with move and grow flags per axis and a scale, resizes the parent,
 * then calls resing.
 */
#include "vantor/QResizeHelper.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct Fixture {
    QWidget parent;
    QResizeHelper layout;
    // create runs after the parent is set to 400 x 300, so that size is the base every shift is
    // measured from, and resizing back to it restores the original geometry.
    Fixture() {
        parent.resize(400, 300);
        layout.create(&parent);
    }
    QWidget* child(QRect g) {
        auto* w = new QWidget(&parent);
        w->setGeometry(g);
        return w;
    }
    void resizeTo(int w, int h) {
        parent.resize(w, h);
        layout.resing();
    }
};

} // namespace

TEST(ResizeHelper, MovesAndStretchesByTheParentsChange) {
    struct Case {
        bool moveX, moveY, growW, growH;
        float scale;
        QRect expected; // after the parent grows from 400 x 300 to 500 x 340
    };
    const Case cases[] = {
        {true, false, false, false, 1.0f, QRect(110, 20, 30, 40)},
        {false, false, true, false, 1.0f, QRect(10, 20, 130, 40)},
        {true, false, false, false, 0.5f, QRect(60, 20, 30, 40)},
        {false, true, false, false, 1.0f, QRect(10, 60, 30, 40)},
        {false, false, false, true, 1.0f, QRect(10, 20, 30, 80)},
        // moving and growing together: the right edge goes twice as far as the left
        {true, true, true, true, 1.0f, QRect(110, 60, 130, 80)},
    };
    // With dx 100 and dy 40, moveX gives x 10 + 100 = 110, growW gives width 30 + 100 = 130, and
    // scale 0.5 halves the shift to 10 + 50 = 60.
    for (const Case& c : cases) {
        Fixture f;
        QWidget* w = f.child(QRect(10, 20, 30, 40));
        f.layout.addCtrl(w, c.moveX, c.moveY, c.growW, c.growH, false, c.scale);
        f.resizeTo(500, 340);
        EXPECT_EQ(w->geometry(), c.expected) << c.moveX << c.moveY << c.growW << c.growH << c.scale;
        // The result depends on the current size only, never on earlier passes.
        f.resizeTo(450, 320);
        f.resizeTo(500, 340);
        EXPECT_EQ(w->geometry(), c.expected);
        f.resizeTo(400, 300);
        EXPECT_EQ(w->geometry(), QRect(10, 20, 30, 40));
    }
}

TEST(ResizeHelper, ScaledShiftTruncatesTowardsZero) {
    // Shifts of -3 and +3 at scale 0.5 give lefts of 8.5 and 11.5, and the fraction is dropped,
    // leaving 8 and 11.
    for (auto [width, left] : {std::pair{397, 8}, std::pair{403, 11}}) {
        Fixture f;
        QWidget* w = f.child(QRect(10, 0, 20, 20));
        f.layout.addCtrl(w, true, false, false, false, false, 0.5f);
        f.resizeTo(width, 300);
        EXPECT_EQ(w->x(), left) << width;
        EXPECT_EQ(w->width(), 20);
    }
}

TEST(ResizeHelper, ShrinkingMovesLeftAndUp) {
    Fixture f;
    QWidget* w = f.child(QRect(350, 250, 40, 40));
    f.layout.addCtrl(w, true, true, false, false);
    f.resizeTo(300, 220);
    EXPECT_EQ(w->geometry(), QRect(250, 170, 40, 40));
}

TEST(ResizeHelper, DisabledLeavesControlsUntilEnabledAgain) {
    Fixture f;
    QWidget* w = f.child(QRect(350, 10, 40, 20));
    f.layout.addCtrl(w, true, false, false, false);
    f.layout.setDisable(true);
    f.resizeTo(600, 300);
    EXPECT_EQ(w->x(), 350);
    f.layout.setDisable(false);
    // Re-enabling does not apply the change made while disabled; only this resing moves x from 350
    // by the 200 pixel gain to 550.
    f.layout.resing();
    EXPECT_EQ(w->x(), 550);
}

TEST(ResizeHelper, SkipsNullAndDeletedControls) {
    Fixture f;
    f.layout.addCtrl(nullptr, true, true, true, true);
    QWidget* gone = f.child(QRect(0, 0, 10, 10));
    QWidget* kept = f.child(QRect(100, 0, 10, 10));
    f.layout.addCtrl(gone, true, false, false, false);
    f.layout.addCtrl(kept, true, false, false, false);
    delete gone;
    // The null entry and the deleted widget are passed over, and kept still moves from 100 by the
    // 50 pixel gain to 150.
    f.resizeTo(450, 300);
    EXPECT_EQ(kept->x(), 150);
}
