// Where new windows go and how their titles read: the cascade of a kind, the slots of several
// clients, staying on the screen, and the title's contrast on every skin.
#include "vantor/WindowPlacement.h"
#include "vantor/BaseWindow.h"
#include "vantor/SkinTheme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

const QRect Area(0, 0, 1280, 800);

// A second kind of window: placed in a cascade of its own.
class OtherWindow : public BaseWindow {
    Q_OBJECT
public:
    using BaseWindow::BaseWindow;
};

TEST(WindowPlacement, FirstPlacesAreCentredAndEachClientHasItsOwn) {
    const QSize login(439, 332);
    EXPECT_EQ(WindowPlacement::firstPlace(login, Area, 0), QPoint(420, 234));
    const QPoint second = WindowPlacement::firstPlace(login, Area, 1);
    EXPECT_GE(420 - second.x(), login.width() / 2);
    // A wide window of a later client (查找好友) stops short of the screen's left edge.
    for (const QSize wide : {QSize(700, 480), QSize(900, 500)}) {
        const QPoint first = WindowPlacement::firstPlace(wide, Area, 0);
        for (int slot : {1, 2}) {
            const QPoint next = WindowPlacement::firstPlace(wide, Area, slot);
            EXPECT_EQ(next.x(), Area.left() + WindowPlacement::kCascadeStep) << wide.width() << " " << slot;
            EXPECT_LT(next.x(), first.x());
        }
    }
    // However many clients, the window stays on the screen.
    for (int slot = 0; slot < 12; ++slot)
        EXPECT_TRUE(Area.contains(QRect(WindowPlacement::firstPlace(login, Area, slot), login))) << slot;
    // A window larger than the screen keeps its top left corner on it.
    EXPECT_EQ(WindowPlacement::firstPlace(QSize(2000, 900), Area, 3), QPoint(0, 0));
}

// The corner windows (pop-ups, the mini page) of several clients: the first in the corner,
// each further client's beside the last, a row up when a row is full, none on another.
TEST(WindowPlacement, CornerWindowsOfEachClientHaveTheirOwnPlace) {
    const QSize mini(410, 340);
    EXPECT_EQ(WindowPlacement::cornerPlace(mini, Area, 0), QPoint(870, 460));
    EXPECT_EQ(WindowPlacement::cornerPlace(mini, Area, 1), QPoint(460, 460));
    EXPECT_EQ(WindowPlacement::cornerPlace(mini, Area, 3), QPoint(870, 120)); // three fit a row
    QList<QRect> taken;
    for (int slot = 0; slot < 6; ++slot) {
        const QRect place(WindowPlacement::cornerPlace(mini, Area, slot), mini);
        EXPECT_TRUE(Area.contains(place)) << slot;
        for (const QRect& other : taken)
            EXPECT_FALSE(place.intersects(other)) << slot;
        taken << place;
    }
    // More clients than places, or a window larger than the area: still on the screen.
    EXPECT_TRUE(Area.contains(QRect(WindowPlacement::cornerPlace(mini, Area, 15), mini)));
    EXPECT_EQ(WindowPlacement::cornerPlace(QSize(2000, 900), Area, 1), QPoint(0, 0));
    EXPECT_EQ(WindowPlacement::cornerPlace(mini, Area.translated(100, 50), 0), QPoint(970, 510));
}

// Sizes the forum gives: on the screen whatever the number, and never too small to use.
TEST(WindowPlacement, SizesFromOutsideStayOnTheScreen) {
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    const struct {
        QSize asked, expected;
    } cases[] = {{QSize(420, 320), QSize(420, 320)},
                 {QSize(2000000000, 2000000000), area},
                 {QSize(INT_MAX, 300), QSize(area.width(), 300)},
                 {QSize(0, -5), QSize(100, 100)},
                 {QSize(INT_MIN, INT_MIN), QSize(100, 100)}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::sizeInside(c.asked, 100), c.expected)
            << c.asked.width() << "x" << c.asked.height();
}

TEST(WindowPlacement, CascadeStepsDownAndWrapsInsideTheScreen) {
    const QSize chat(560, 500);
    QPoint place = WindowPlacement::firstPlace(chat, Area, 0);
    QList<QPoint> seen{place};
    for (int i = 0; i < 40; ++i) {
        const QPoint next = WindowPlacement::nextPlace(place, chat, Area, 0);
        EXPECT_TRUE(Area.contains(QRect(next, chat))) << i;
        if (next.y() > place.y()) {
            EXPECT_EQ(next - place, QPoint(WindowPlacement::kCascadeStep, WindowPlacement::kCascadeStep))
                << i;
        }
        place = next;
        seen << place;
    }
    // A wrap starts a new column instead of landing on the first window again.
    EXPECT_EQ(seen.count(seen.first()), 1);
}

TEST(WindowPlacement, WindowsOfAKindCascadeFromTheLastOneShown) {
    WindowPlacement::setClientSlot(0);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<std::unique_ptr<BaseWindow>> chats;
    for (int i = 0; i < 3; ++i) {
        chats.push_back(std::make_unique<BaseWindow>());
        chats.back()->resize(300, 200);
        chats.back()->show();
    }
    EXPECT_EQ(chats[0]->pos(), WindowPlacement::firstPlace(QSize(300, 200), area, 0));
    EXPECT_EQ(chats[1]->pos(), chats[0]->pos() + QPoint(28, 28));
    EXPECT_EQ(chats[2]->pos(), chats[1]->pos() + QPoint(28, 28));
    // Another kind starts its own cascade; a window placed by its code keeps its place.
    OtherWindow other;
    other.resize(300, 200);
    other.show();
    EXPECT_EQ(other.pos(), chats[0]->pos());
    BaseWindow placed;
    placed.setGeometry(5, 6, 300, 200);
    placed.show();
    EXPECT_EQ(placed.pos(), QPoint(5, 6));
    // The last one closed: the next follows the last one still open, not the closed one.
    chats[2].reset();
    BaseWindow next;
    next.resize(300, 200);
    next.show();
    EXPECT_EQ(next.pos(), chats[1]->pos() + QPoint(28, 28));
}

TEST(WindowPlacement, TitleTextStandsOutOnEveryCaption) {
    BaseWindow window(nullptr, false, QColor(80, 80, 80));
    for (int skin = SkinTheme::kFirstSkin; skin <= SkinTheme::kLastSkin; ++skin) {
        SkinTheme::setSkin(skin);
        EXPECT_GE(SkinTheme::contrast(window.titleTextColour(), SkinTheme::captionColour()),
                  SkinTheme::kTitleContrast)
            << skin;
        EXPECT_EQ(window.findChild<QLabel*>()->palette().color(QPalette::WindowText),
                  window.titleTextColour());
    }
    // A colour that stands out is kept.
    window.setTitleTextCol(QColor(255, 255, 230));
    EXPECT_EQ(window.titleTextColour(), QColor(255, 255, 230));
    SkinTheme::setSkin(SkinTheme::kFirstSkin);
    // A new window has no made-up title: its caption is what its code names it.
    EXPECT_TRUE(BaseWindow().windowTitle().isEmpty());
}

// A window whose header is in its background picture wears the chosen skin there too: the
// picture's blues take the skin's hue; its other colours and greys stay, and a window that
// does not follow the skin keeps its picture as drawn.
TEST(WindowPlacement, HeaderPicturesWearTheChosenSkin) {
    QTemporaryDir dir;
    QImage picture(60, 40, QImage::Format_ARGB32);
    picture.fill(QColor(245, 245, 245));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            picture.setPixelColor(x, y, x < 40 ? QColor(120, 190, 245) : QColor(200, 40, 40));
    const QString path = dir.filePath("header.png");
    ASSERT_TRUE(picture.save(path));
    BaseWindow follows(nullptr);
    follows.setBgFollowsSkin(true);
    follows.setBg(path);
    BaseWindow plain(nullptr);
    plain.setBg(path);
    for (BaseWindow* w : {&follows, &plain}) {
        w->resize(60, 40);
        w->showTitle(false);
    }
    for (int skin = SkinTheme::kFirstSkin; skin <= SkinTheme::kLastSkin; ++skin) {
        SCOPED_TRACE(skin);
        SkinTheme::setSkin(skin);
        const QImage shot = follows.grab().toImage();
        EXPECT_LE(std::abs(shot.pixelColor(10, 10).hsvHue() - SkinTheme::captionColour(skin).hsvHue()), 2);
        EXPECT_EQ(shot.pixelColor(50, 10), QColor(200, 40, 40));
        EXPECT_EQ(shot.pixelColor(10, 30), QColor(245, 245, 245));
        EXPECT_EQ(plain.grab().toImage().pixelColor(10, 10), QColor(120, 190, 245));
    }
    SkinTheme::setSkin(SkinTheme::kFirstSkin);
    EXPECT_EQ(follows.grab().toImage().pixelColor(10, 10), QColor(120, 190, 245));
}

// The darkest grey level of a caption button's glyph as drawn on its window.
int darkestGlyph(BaseWindow& window) {
    QPushButton* close = window.findChild<QPushButton*>(QStringLiteral("btnClose"));
    const QImage shot = window.grab(close->geometry()).toImage();
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

TEST(WindowPlacement, CaptionButtonsStandOutOnALightHeader) {
    BaseWindow window(nullptr, true);
    window.setBgColor(QColor(240, 246, 252)); // a chat window's light header
    window.resize(400, 300);
    window.show();
    window.showTitle(false);
    EXPECT_LT(darkestGlyph(window), 120) << "white glyphs on a light header";
    // On the coloured strip they stay light.
    window.showTitle(true);
    EXPECT_GT(darkestGlyph(window), 100);
}

} // namespace

#include "WindowPlacementTest.moc"
