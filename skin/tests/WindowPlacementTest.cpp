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
    // However many clients, the window stays on the screen.
    for (int slot = 0; slot < 12; ++slot)
        EXPECT_TRUE(Area.contains(QRect(WindowPlacement::firstPlace(login, Area, slot), login))) << slot;
    // A window larger than the screen keeps its top left corner on it.
    EXPECT_EQ(WindowPlacement::firstPlace(QSize(2000, 900), Area, 3), QPoint(0, 0));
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
