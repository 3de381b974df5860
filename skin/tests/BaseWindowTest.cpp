/*
 * Checks BaseWindow, the frameless skinned window: where its caption buttons sit, how close,
 * maximise and minimise behave, its rounded mask, how it paints its strip and background pictures,
 * how windows share a skinned background copy, its tool-window mode and the shadow window that
 * follows it. Most tests hold their window in a WindowPtr so it is deleted at the end. A test
 * whose window deletes itself on close releases it into a QPointer and waits for the deferred
 * deletion. Colours are read back with window_test::pixelAt.
 */
#include "vantor/BaseWindow.h"
#include "WindowTestSupport.h"
#include "vantor/QSkinShadow.h"
#include "vantor/SkinTheme.h"

#include "testing/QtTestSupport.h"

#include <QBitmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using window_test::pixelAt;

namespace {

// Deletes through plain delete. Tests whose window deletes itself on close release the pointer
// first, so that the window is not deleted twice.
struct WindowDeleter {
    void operator()(BaseWindow* w) const { delete w; }
};
using WindowPtr = std::unique_ptr<BaseWindow, WindowDeleter>;

// Finds a caption button by its object name ("btnClose", "btnMax" or "btnMin"); it returns null
// when no child has that name.
QPushButton* button(BaseWindow* w, const char* name) {
    return w->findChild<QPushButton*>(QLatin1String(name));
}

// The fixed geometry 100,100,400,300 is what later checks compare against: the geometry restored
// after maximising, and the shadow's offsets. Waiting for exposure makes sure the window has been
// shown and laid out before the test acts on it.
WindowPtr shownWindow(bool showMax = false) {
    WindowPtr w(new BaseWindow(nullptr, showMax));
    w->setGeometry(100, 100, 400, 300);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

} // namespace

// Captions name peers, groups, forum pages and notices: markup in them shows as text.
TEST(BaseWindow, TheCaptionShowsItsTextAsItStands) {
    QTemporaryDir dir;
    QImage(40, 40, QImage::Format_RGB32).save(dir.filePath("p.png"));
    BaseWindow window(nullptr, false);
    // The title comes from markupText over the saved picture's path. The caption is the one label
    // whose text equals that title unchanged.
    const QString title = markupText(dir.filePath("p.png"));
    window.setWindowTitle(title);
    QLabel* caption = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == title)
            caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(labelShowsMarkup(caption));
}

// Before showing, close sits 28 pixels from the right edge, 24×24 and one pixel down. Minimise
// sits 52 pixels from the right, or 76 when there is a maximise button, which is one more 24-pixel
// button between them.
TEST(BaseWindow, CaptionButtonsFollowTheRightEdge) {
    for (bool showMax : {false, true}) {
        WindowPtr w(new BaseWindow(nullptr, showMax));
        const int initial = w->width();
        EXPECT_EQ(button(w.get(), "btnClose")->geometry(), QRect(initial - 28, 1, 24, 24));
        EXPECT_EQ(button(w.get(), "btnMax")->isHidden(), !showMax);
        EXPECT_EQ(button(w.get(), "btnMin")->x(), initial - (showMax ? 76 : 52));
        w->show(); // a hidden window gets its resize events only when shown

        w->resize(333, 222);
        const QRect close = button(w.get(), "btnClose")->geometry();
        // right() is the last column. A 333-wide window with close at x 305 gives right 328, and
        // 333 - 1 - 328 leaves a 4-pixel margin.
        EXPECT_EQ(333 - 1 - close.right(), 4);
        EXPECT_EQ(close.y(), 1);
        EXPECT_EQ(button(w.get(), "btnMin")->geometry(), QRect(333 - (showMax ? 76 : 52), 1, 24, 24));
    }
}

// These are the defaults a window gets from the base: a style sheet that names the caption
// buttons, frameless and delete-on-close flags, and a 34-pixel caption. A BaseWindow that has a
// parent stays framed.
TEST(BaseWindow, StyleSheetAndFramelessnessComeWithTheBase) {
    WindowPtr w(new BaseWindow);
    EXPECT_TRUE(w->styleSheet().contains("btnClose"));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w->getCaptionHeight(), 34);

    QWidget parent;
    WindowPtr child(new BaseWindow(&parent));
    EXPECT_FALSE(child->windowFlags().testFlag(Qt::FramelessWindowHint));
}

// Only the close button emits sig_close. It emits at once while the window is still visible and
// fading, and a second press during the fade emits nothing more.
TEST(BaseWindow, CloseEmitsAtOnceFadesAndIgnoresASecondPress) {
    WindowPtr owned = shownWindow();
    // The window has WA_DeleteOnClose, so the QPointer turning null is the sign that it has been
    // deleted.
    QPointer<BaseWindow> w = owned.release(); // deletes itself on close
    QSignalSpy closed(w.data(), &BaseWindow::sig_close);
    QTest::mouseClick(button(w, "btnClose"), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(w->isVisible());
    QTest::qWait(50);
    QTest::mouseClick(button(w, "btnClose"), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll flushes deferred deletions, so the deletion that follows the close is
            // carried out while the test waits.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return w.isNull();
        },
        testing_support::kHangDeadlineMs));
}

// Closing from code deletes the window just as the button does, but it emits no sig_close.
TEST(BaseWindow, CloseByOtherMeansDoesNotEmit) {
    WindowPtr owned = shownWindow();
    QPointer<BaseWindow> w = owned.release();
    QSignalSpy closed(w.data(), &BaseWindow::sig_close);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(closed.count(), 0);
}

TEST(BaseWindow, DeletingAShownWindowDoesNotShowItAgain) {
    // Counts Show events of any top-level widget. A shadow window that is shown again during
    // teardown would be counted as well.
    struct ShowCounter : QObject {
        int shows = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow())
                ++shows;
            return false;
        }
    } counter;
    WindowPtr w = shownWindow();
    qApp->installEventFilter(&counter);
    w.reset(); // giving the window its flags back must not bring it (or its shadow) up again
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.shows, 0);
}

// The maximise button toggles between the primary screen's available area and the earlier
// geometry, and it emits sig_clickmax on each press.
TEST(BaseWindow, MaximiseTogglesAndSignals) {
    WindowPtr w = shownWindow(true);
    QSignalSpy spy(w.get(), &BaseWindow::sig_clickmax);
    QTest::mouseClick(button(w.get(), "btnMax"), Qt::LeftButton);
    EXPECT_TRUE(w->isMaximized());
    EXPECT_EQ(w->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    // The close button follows the new right edge and the mask keeps its rounded corners.
    EXPECT_EQ(button(w.get(), "btnClose")->geometry().right(), w->width() - 5);
    EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
    QTest::mouseClick(button(w.get(), "btnMax"), Qt::LeftButton);
    EXPECT_FALSE(w->isMaximized());
    EXPECT_EQ(w->geometry(), QRect(100, 100, 400, 300));
    EXPECT_EQ(spy.count(), 2);
}

TEST(BaseWindow, MinimiseButtonMinimises) {
    WindowPtr w = shownWindow();
    QTest::mouseClick(button(w.get(), "btnMin"), Qt::LeftButton);
    EXPECT_TRUE(w->windowState().testFlag(Qt::WindowMinimized));
}

// At both sizes the corner pixels fall outside the mask. Points 4 pixels in along the top, and the
// middle of the left edge, stay inside, so the rounding trims only pixels near the corners.
TEST(BaseWindow, MaskRoundsTheCorners) {
    WindowPtr w = shownWindow();
    for (QSize size : {QSize(400, 300), QSize(120, 80)}) {
        w->resize(size);
        const QRegion mask = w->mask();
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_FALSE(mask.contains(QPoint(size.width() - 1, size.height() - 1)));
        EXPECT_TRUE(mask.contains(QPoint(4, 0)));
        EXPECT_TRUE(mask.contains(QPoint(size.width() / 2, size.height() / 2)));
        EXPECT_TRUE(mask.contains(QPoint(0, size.height() / 2)));
    }
}

// The caption strip is 34 high, so y 20 lies on it and y 80 on the body. With no pictures, the
// strip is blue and the body is 250 grey.
TEST(BaseWindow, PaintsStripBackgroundAndPictures) {
    QTemporaryDir dir;
    WindowPtr w(new BaseWindow);
    w->resize(200, 120);
    EXPECT_EQ(pixelAt(w.get(), {120, 20}), QColor(14, 146, 239));
    EXPECT_EQ(pixelAt(w.get(), {60, 80}), QColor(250, 250, 250));

    w->showTitle(false);
    EXPECT_EQ(pixelAt(w.get(), {120, 20}), QColor(250, 250, 250));
    w->showTitle(true);

    // The 8×8 green picture colours both (120,20) and (60,80), so the background is drawn
    // stretched over the whole window, strip included.
    w->setBg(window_test::writePicture(dir.filePath("bg.png"), QColor(10, 200, 10), 8, 8));
    EXPECT_EQ(pixelAt(w.get(), {120, 20}), QColor(10, 200, 10)); // covers the strip
    // The 50×50 red picture covers (40,40) but not (60,80): it is drawn at its own size from the
    // top-left corner.
    w->setBg2(window_test::writePicture(dir.filePath("bg2.png"), QColor(200, 10, 10), 50, 50));
    EXPECT_EQ(pixelAt(w.get(), {40, 40}), QColor(200, 10, 10));
    EXPECT_EQ(pixelAt(w.get(), {60, 80}), QColor(10, 200, 10)); // natural size only
}

// Every chat window shows the same header picture: the windows of a skin share one decoded
// copy, whether they follow the skin or not, and it goes once no window shows it.
TEST(BaseWindow, WindowsOfASkinShareOneBackgroundPicture) {
    QTemporaryDir dir;
    const QString path = window_test::writePicture(dir.filePath("bg.png"), QColor(14, 146, 239), 60, 40);
    // Makes three windows that share one follows-skin setting and one picture path.
    const auto windows = [&](bool follows) {
        std::vector<WindowPtr> made;
        for (int i = 0; i < 3; ++i) {
            made.emplace_back(new BaseWindow);
            made.back()->setBgFollowsSkin(follows);
            made.back()->setBg(path);
        }
        return made;
    };
    for (int skin : {SkinTheme::kFirstSkin, SkinTheme::kLastSkin}) {
        SCOPED_TRACE(skin);
        SkinTheme::setSkin(skin);
        const std::vector<WindowPtr> following = windows(true);
        const std::vector<WindowPtr> plain = windows(false);
        // Equal constBits pointers mean that the windows share the same decoded pixel data, not
        // merely equal copies of it.
        for (const auto& group : {std::cref(following), std::cref(plain)}) {
            ASSERT_FALSE(group.get().front()->background().isNull());
            for (const WindowPtr& w : group.get())
                EXPECT_EQ(w->background().constBits(), group.get().front()->background().constBits());
        }
        // The picture is blue, so under the last skin a following window gets a recoloured copy of
        // its own. Under the first skin, the skin draws the picture as it stands, so following and
        // plain windows share one copy.
        EXPECT_EQ(following.front()->background().constBits() == plain.front()->background().constBits(),
                  skin == SkinTheme::kFirstSkin);
    }
    // The skin is shared by the whole process; setting it back to the first skin leaves later
    // tests with its colours.
    SkinTheme::setSkin(SkinTheme::kFirstSkin);

    // Nobody shows the old picture any more: a changed file is read anew.
    window_test::writePicture(path, QColor(10, 200, 10), 60, 40);
    WindowPtr w(new BaseWindow);
    w->setBg(path);
    EXPECT_EQ(w->background().pixelColor(5, 5), QColor(10, 200, 10));
}

// Even with a maximise button, hideTop hides all three caption buttons and turns the window into a
// Tool window. It then paints no strip: y 10 shows the body colour.
TEST(BaseWindow, HideTopHidesCaptionAndMakesAToolWindow) {
    WindowPtr w(new BaseWindow(nullptr, true));
    w->hideTop();
    for (const char* name : {"btnMin", "btnMax", "btnClose"})
        EXPECT_TRUE(button(w.get(), name)->isHidden()) << name;
    EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    w->resize(100, 60);
    EXPECT_EQ(pixelAt(w.get(), {50, 10}), QColor(250, 250, 250));
}

// The shadow never takes focus or input. It lies 13 pixels above and to the left of the window and
// extends 20 to the right and 40 below: 100 - 13 = 87, 400 + 13 + 20 = 433 and 300 + 13 + 40 =
// 353.
TEST(BaseWindow, ShadowFollowsWithoutTakingFocus) {
    WindowPtr w(new BaseWindow);
    QSkinShadow* shadow = w->shadow();
    const Qt::WindowFlags flags = shadow->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_ShowWithoutActivating));

    w->setGeometry(100, 100, 400, 300);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(shadow->geometry(), QRect(87, 87, 433, 353));
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_NE(QApplication::activeWindow(), shadow);

    w->move(200, 150);
    // The shadow keeps the same -13,-13 offset after a move. Hiding the window hides it too.
    EXPECT_EQ(shadow->pos(), QPoint(187, 137));
    w->hide();
    EXPECT_FALSE(shadow->isVisible());

    // A stays-on-top flag added to the window is copied to the shadow, and the shadow still lets
    // input through.
    w->setWindowFlags(w->windowFlags() | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(shadow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(shadow->windowFlags().testFlag(Qt::WindowTransparentForInput));
}
