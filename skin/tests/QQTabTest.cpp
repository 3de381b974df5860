/*
 * Exercises the tab strip through a fixture that adds three tabs, each with its own page, to a
 * 101-pixel strip inside a shown window, then selects ids directly or sends synthetic presses from
 * the lists helpers. A selection change slides pages by animation, so tests that press or check
 * final geometry first wait until no QPropertyAnimation under the strip is running. MoveRecorder
 * watches Move events on a page to tell which way it slid. Cases cover id numbering, hit testing
 * at shared edges and the top row, input during a slide, removal mid-slide, reordering and right
 * presses.
 */
#include "vantor/QQTab.h"
#include "ListsTestSupport.h"
#include "testing/TestSupport.h"

#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace lists_test;

namespace {

// Records the horizontal positions a page passes through.
struct MoveRecorder : QObject {
    explicit MoveRecorder(QWidget* page) { page->installEventFilter(this); }
    // Returns false so the page still handles its own Move; the recorder only watches.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move) {
            const int x = static_cast<QWidget*>(watched)->x();
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
        return false;
    }
    // Both bounds start at 0, the pages' home x: a page that only enters from the right keeps minX
    // 0 and one that only leaves to the left keeps maxX 0, which is what the direction test
    // checks.
    int minX = 0;
    int maxX = 0;
};

// Three tabs on a 101-pixel strip: 33 pixels each at x 0, 33 and 66.
class TabTest : public ::testing::Test {
protected:
    // Pages are children of the window, not of the strip, and all share the home rectangle 0,30
    // 101x100 that the slide tests compare against after a slide.
    void SetUp() override {
        tab = new QQTab(&window);
        tab->setGeometry(0, 0, 101, 30);
        for (int i = 0; i < 3; ++i) {
            pages[i] = new QWidget(&window);
            pages[i]->setGeometry(0, 30, 101, 100);
            // The id returned here is kept in ids, so tests can check the numbering the strip
            // hands out.
            ids[i] = tab->addItem(pages[i], "", "", "", "", QString("tab %1").arg(i + 1));
        }
        window.show();
        tab->ajustSize();
    }
    std::vector<bool> visible() const {
        return {pages[0]->isVisible(), pages[1]->isVisible(), pages[2]->isVisible()};
    }
    // Until no slide animation of the strip runs any more.
    void waitSlide() {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                // findChildren searches recursively, so an animation created anywhere under the
                // strip is also awaited.
                const auto animations = tab->findChildren<QPropertyAnimation*>();
                return std::none_of(animations.begin(), animations.end(), [](QPropertyAnimation* a) {
                    return a->state() == QAbstractAnimation::Running;
                });
            },
            testing_support::kHangDeadlineMs));
    }

    QWidget window;
    QQTab* tab = nullptr;
    QWidget* pages[3] = {};
    int ids[3] = {};
};

// After clear, numbering restarts: the next addItem gets id 1 again.
TEST_F(TabTest, IdsCountFromOneAndPagesStartHidden) {
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 3);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));
    tab->selectItem(0);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false}));
    tab->clear();
    EXPECT_EQ(tab->addItem(pages[0], "", "", "", "", "again"), 1);
}

struct ClickCase {
    QPoint point;
    std::vector<bool> visible; // after tab 3 was selected and the click happened
};

class TabClicks : public TabTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(TabClicks, ClickSelectsTheFirstTabHitAndNoTabChangesNothing) {
    // Tab 3 is selected first so that a click which selects nothing leaves page 3 alone visible,
    // telling it apart from a click that picked another tab.
    tab->selectItem(3);
    press(tab, GetParam().point);
    waitSlide();
    EXPECT_EQ(visible(), GetParam().visible);
}

// Per the cases: x 33, shared by tabs 1 and 2, selects the first; x 100, past the last tab's span,
// and y 0, the top pixel row, change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TabClicks,
    ::testing::Values(ClickCase{{33, 10}, {true, false, false}}, // shared edge: first tab
                      ClickCase{{40, 10}, {false, true, false}},
                      ClickCase{{100, 10}, {false, false, true}}, // past the last tab
                      ClickCase{{10, 0}, {false, false, true}}),  // top pixel row
    [](const auto& info) {
        // Names each case by its point, e.g. at_33_10.
        return QString("at_%1_%2").arg(info.param.point.x()).arg(info.param.point.y()).toStdString();
    });

// While page 1 slides out and page 2 in, both are visible; a selectItem and a press on tab 3's
// span are dropped, and once the slide ends page 1 is hidden and both pages are back at the home
// rectangle.
TEST_F(TabTest, SlideIgnoresClicksAndPutsTheOldPageBack) {
    tab->selectItem(1);
    tab->selectItem(2);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, false})); // both slide
    tab->selectItem(3);                                           // ignored during the slide
    press(tab, {80, 10});
    waitSlide();
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(pages[0]->geometry(), QRect(0, 30, 101, 100));
    EXPECT_EQ(pages[1]->geometry(), QRect(0, 30, 101, 100));
}

// Removing the outgoing page mid-slide hides it at once and puts both pages home; clearing during
// a later slide hides every page and leaves all three at home.
TEST_F(TabTest, ClearingOrRemovingDuringASlideLeavesThePagesInPlace) {
    const QRect home(0, 30, 101, 100);
    tab->selectItem(1);
    tab->selectItem(2);
    tab->delItem(pages[0]); // the page sliding out
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(pages[0]->geometry(), home);
    EXPECT_EQ(pages[1]->geometry(), home);
    tab->selectItem(3); // no slide runs any more
    waitSlide();
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));

    tab->selectItem(2);
    tab->clear();
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));
    waitSlide();
    for (QWidget* page : pages)
        EXPECT_EQ(page->geometry(), home);
}

// setOrder gives tab 3 order -1 so orderItem puts it first on the strip; the slide direction still
// comes from ids, so page 3 enters from positive x and page 2 leaves through negative x.
TEST_F(TabTest, SlideDirectionFollowsIdsNotVisualOrder) {
    tab->setOrder(3, -1);
    tab->orderItem(); // visual order 3, 1, 2
    tab->selectItem(2);
    MoveRecorder incoming(pages[2]), outgoing(pages[1]);
    tab->selectItem(3);
    waitSlide();
    // Tab 3 was added later than tab 2: its page comes in from the right, the old one leaves
    // to the left.
    EXPECT_GT(incoming.maxX, 0);
    EXPECT_EQ(incoming.minX, 0);
    EXPECT_LT(outgoing.minX, 0);
    EXPECT_EQ(outgoing.maxX, 0);
    // x 10 now falls on tab 3, already selected, so nothing changes and no slide needs waiting
    // for.
    press(tab, {10, 10}); // first visual tab is tab 3
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));
}

// An unknown id hides every page; deleting the selected tab keeps its page object alive but
// hidden, and showing the strip again does not bring it back.
TEST_F(TabTest, UnknownIdHidesEverythingAndDeletingTheSelectedTabKeepsThePage) {
    tab->selectItem(2);
    tab->selectItem(9);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));
    tab->selectItem(2);
    QPointer<QWidget> page = pages[1];
    tab->delItem(pages[1]);
    EXPECT_FALSE(page.isNull());
    EXPECT_FALSE(page->isVisible());
    tab->show();
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false}));
}

// A right press emits sig_rclicked once and leaves tab 1 selected.
TEST_F(TabTest, RightPressReportsAndSelectsNothing) {
    tab->selectItem(1);
    QSignalSpy right(tab, &QQTab::sig_rclicked);
    press(tab, {50, 10}, Qt::RightButton);
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false}));
}

} // namespace
