/*
 * Checks the skinned controls. It covers the signals and state pictures of QSkinButton, the ids
 * that QButtonList reports, the grey copy and mouse signals of QSkinLabel, how QSkinComboBox
 * numbers, deletes and chooses its rows, and the value that QSkinMenu::pop returns. Pictures are
 * one-colour files made with writePicture, and pixelAt reads back what a control painted. The menu
 * tests drive pop()'s modal loop from a timer that fires while the loop is running.
 */
#include "WindowTestSupport.h"
#include "vantor/QButtonList.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"
#include "vantor/QSkinLabel.h"
#include "vantor/QSkinMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using window_test::pixelAt;
using window_test::writePicture;

// clickedex fires on the press and carries the button itself. The inherited clicked fires only on
// the release.
TEST(SkinButton, ClickedexOnPressClickedOnRelease) {
    QSkinButton btn;
    btn.resize(40, 30);
    QStringList order;
    QObject::connect(&btn, &QSkinButton::clickedex, [&](QSkinButton* b) {
        EXPECT_EQ(b, &btn);
        order << "ex";
    });
    QObject::connect(&btn, &QPushButton::clicked, [&] { order << "clicked"; });
    QTest::mousePress(&btn, Qt::LeftButton);
    EXPECT_EQ(order, QStringList{"ex"});
    QTest::mouseRelease(&btn, Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"ex", "clicked"}));
    // A right-button press emits clickedex too, which clicked never would.
    QTest::mousePress(&btn, Qt::RightButton); // any button announces a press
    EXPECT_EQ(order.count("ex"), 2);
}

// The three pictures are red for normal, green for hover and blue for pressed.
TEST(SkinButton, ThreeStatePicturesFollowPressHoverAndLeave) {
    QTemporaryDir dir;
    QSkinButton btn;
    btn.resize(30, 20);
    btn.setImg(writePicture(dir.filePath("n.png"), Qt::red), writePicture(dir.filePath("h.png"), Qt::green),
               writePicture(dir.filePath("p.png"), Qt::blue));
    const QPoint mid(15, 10);
    EXPECT_EQ(pixelAt(&btn, mid), QColor(Qt::red));
    QTest::mouseMove(&btn, mid);
    // The move is also sent straight to the button as an event, so the hover does not rest on the
    // cursor move alone.
    QMouseEvent move(QEvent::MouseMove, mid, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&btn, &move);
    EXPECT_EQ(pixelAt(&btn, mid), QColor(Qt::green));
    QTest::mousePress(&btn, Qt::LeftButton, {}, mid);
    EXPECT_EQ(pixelAt(&btn, mid), QColor(Qt::blue));
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, mid);
    // After the release the pointer is still over the button, so it shows the hover picture rather
    // than the normal one.
    EXPECT_EQ(pixelAt(&btn, mid), QColor(Qt::green));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&btn, &leave);
    EXPECT_EQ(pixelAt(&btn, mid), QColor(Qt::red));
}

// A disabled button looks it whatever its style: its pictures grey and faded, no hover; enabled
// again, it shows them as they are.
TEST(SkinButton, ADisabledButtonIsGreyInEveryStyle) {
    QTemporaryDir dir;
    const QString red = writePicture(dir.filePath("r.png"), Qt::red, 30, 20);
    const QString green = writePicture(dir.filePath("g.png"), Qt::green, 30, 20);
    // The three styles are three pictures, one picture, and one picture with ImageFrameStyle. For
    // the first style, hovering would show green.
    const std::function<void(QSkinButton&)> styles[] = {
        [&](QSkinButton& b) { b.setImg(red, green, green); },
        [&](QSkinButton& b) { b.setImg(red); },
        [&](QSkinButton& b) {
            b.setBtnStyle(QSkinButton::ImageFrameStyle);
            b.setImg(red);
        },
    };
    const QPoint mid(15, 10);
    for (const auto& style : styles) {
        QSkinButton btn;
        btn.resize(30, 20);
        style(btn);
        // The trace is the style's index in the array.
        SCOPED_TRACE(&style - styles);
        ASSERT_EQ(pixelAt(&btn, mid), QColor(Qt::red));
        btn.setEnabled(false);
        // A move sent while the button is disabled must not bring up the hover picture.
        QMouseEvent move(QEvent::MouseMove, mid, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&btn, &move);
        const QColor disabled = pixelAt(&btn, mid);
        EXPECT_TRUE(disabled.red() == disabled.green() && disabled.green() == disabled.blue())
            << disabled.name().toStdString();
        // qGray of pure red is 255 × 11 / 32 = 87. A faded grey must therefore be brighter than
        // the plain grey of the picture.
        EXPECT_GT(disabled.value(), qGray(QColor(Qt::red).rgb())) << "faded";
        btn.setEnabled(true);
        EXPECT_EQ(pixelAt(&btn, mid), QColor(Qt::red));
    }
}

// When checked, IconTextStyle paints white near the top. IconStyle draws an 8B8B7A outline even
// when there is no hover, down to the outermost column and row of the 60×30 button.
TEST(SkinButton, CheckedStylesDrawTheirState) {
    QSkinButton btn;
    btn.resize(60, 30);
    btn.setCheckable(true);
    btn.setChecked(true);
    btn.setBtnStyle(QSkinButton::IconTextStyle);
    EXPECT_EQ(pixelAt(&btn, {30, 2}), QColor(Qt::white));

    btn.setBtnStyle(QSkinButton::IconStyle); // outline while checked, without hover
    EXPECT_EQ(pixelAt(&btn, {0, 10}), QColor(0x8B, 0x8B, 0x7A));
    EXPECT_EQ(pixelAt(&btn, {59, 29}), QColor(0x8B, 0x8B, 0x7A)); // the outermost pixels
}

// The ids given to addBtn come back as they are, not as row numbers. Each row is a checkable 50×50
// QSkinButton, and a press alone reports its id.
TEST(ButtonList, ReportsThePressedButtonsId) {
    QTemporaryDir dir;
    QButtonList list;
    list.addBtn(7, writePicture(dir.filePath("a.png"), Qt::blue));
    list.addBtn(9, writePicture(dir.filePath("b.png"), Qt::red));
    QSignalSpy spy(&list, &QButtonList::clickeditem);
    auto* second = qobject_cast<QSkinButton*>(list.itemWidget(list.item(1)));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isCheckable());
    EXPECT_EQ(list.item(1)->sizeHint(), QSize(50, 50));
    QTest::mousePress(second, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 9);
}

// Pure red, green and blue become the greys 76, 150 and 28. A fully transparent white pixel
// becomes opaque 255, so alpha is dropped rather than darkening the pixel. The copy has no alpha
// channel.
TEST(SkinLabel, GreyCopyWeightsAndIsOpaque) {
    QImage img(4, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(0, 255, 0, 255));
    img.setPixel(2, 0, qRgba(0, 0, 255, 255));
    img.setPixel(3, 0, qRgba(255, 255, 255, 0));
    const QImage gray = QSkinLabel::grayCopy(img);
    const int expected[] = {76, 150, 28, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(gray.pixel(x, 0), qRgb(expected[x], expected[x], expected[x])) << x;
    EXPECT_FALSE(gray.hasAlphaChannel());
}

// showGray alone draws nothing while no picture is loaded. Once a pure green picture is loaded,
// its grey copy shows 150, the same weight as in the test above.
TEST(SkinLabel, PaintsPictureOrGreyCopyOverTheBackground) {
    QTemporaryDir dir;
    QSkinLabel label;
    label.resize(20, 20);
    label.setBgColor(0, 0, 200);
    label.showGray(true); // no picture loaded: neither picture is drawn
    EXPECT_EQ(pixelAt(&label, {10, 10}), QColor(0, 0, 200));
    label.setImg(writePicture(dir.filePath("g.png"), QColor(0, 255, 0)));
    EXPECT_EQ(pixelAt(&label, {10, 10}), QColor(150, 150, 150));
    label.showGray(false);
    EXPECT_EQ(pixelAt(&label, {10, 10}), QColor(0, 255, 0));
}

// Each of the three moves emits sig_move, and the Leave emits sig_leave once and clears isMouseIn.
TEST(SkinLabel, ReportsEveryMoveAndTheLeave) {
    QSkinLabel label;
    label.resize(20, 20);
    QSignalSpy moved(&label, &QSkinLabel::sig_move);
    QSignalSpy left(&label, &QSkinLabel::sig_leave);
    for (QPoint p : {QPoint(2, 2), QPoint(5, 5), QPoint(8, 8)}) {
        QMouseEvent move(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &move);
    }
    EXPECT_EQ(moved.count(), 3);
    EXPECT_TRUE(label.isMouseIn());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(left.count(), 1);
    EXPECT_FALSE(label.isMouseIn());
}

namespace {

// Reads the id that the row's list item holds under kIdRole.
int rowId(QSkinComboBox& combo, int row) {
    return combo.list()->item(row)->data(QSkinComboList::kIdRole).toInt();
}

// Gets the widget shown on the row, the one that carries the delete button; null when the row has
// no QSkinComboListItem.
QSkinComboListItem* rowWidget(QSkinComboBox& combo, int row) {
    return qobject_cast<QSkinComboListItem*>(combo.list()->itemWidget(combo.list()->item(row)));
}

} // namespace

// Ids come from one counter that every combo box shares. Adding to a, then b, then a gives first,
// first + 1 and first + 2. After first + 2 is deleted, the next row still gets first + 3. The list
// items carry no item flags.
TEST(SkinComboBox, RowIdsAreSharedAndNeverReused) {
    QSkinComboBox a, b;
    a.addSkinItem("alice", "", "");
    b.addSkinItem("bob", "", "");
    a.addSkinItem("carol", "", "");
    const int first = rowId(a, 0);
    EXPECT_GE(first, 1);
    EXPECT_EQ(rowId(b, 0), first + 1);
    EXPECT_EQ(rowId(a, 1), first + 2);
    a.delItem(first + 2);
    a.addSkinItem("dave", "", "");
    EXPECT_EQ(rowId(a, 1), first + 3);
    EXPECT_EQ(a.list()->item(0)->flags(), Qt::NoItemFlags);
}

// The delete button only emits sig_del with the row's id and text; the row stays. delItem ignores
// an id it does not know. With a known id it removes the row, and the row widget goes at the next
// deferred deletion.
TEST(SkinComboBox, DeleteButtonAsksAndDelItemFreesTheRow) {
    QSkinComboBox combo;
    combo.addSkinItem("alice", "", "");
    combo.addSkinItem("bob", "", "");
    const int bobId = rowId(combo, 1);
    QSignalSpy asked(&combo, &QSkinComboBox::sig_del);
    QPointer<QSkinComboListItem> bob = rowWidget(combo, 1);
    ASSERT_FALSE(bob.isNull());
    QTest::mouseClick(bob->delButton(), Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), bobId);
    EXPECT_EQ(asked.at(0).at(1).toString(), "bob");
    EXPECT_EQ(combo.count(), 2); // the owner decides

    combo.delItem(bobId + 1000); // unknown: nothing
    EXPECT_EQ(combo.count(), 2);
    combo.delItem(bobId);
    EXPECT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.list()->getItemText(0), "alice");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bob.isNull());
}

TEST(SkinComboBox, ChoosingARowFillsTheEditOnlyWhenItDiffers) {
    QSkinComboBox combo;
    combo.addSkinItem("alice", "", "");
    combo.addSkinItem("bob", "", "");
    combo.resize(200, 26);
    combo.show();
    QSignalSpy chosen(&combo, &QSkinComboBox::sig_item_clicked);
    // Opens the pop-up and clicks 140 pixels into the row, on its text label.
    const auto clickRow = [&combo](int row) {
        combo.showPopup();
        QSkinComboList* list = combo.list();
        EXPECT_TRUE(list->isVisible());
        // On the row's text label: the press goes through the row widget to the view.
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 140, r.center().y()));
    };
    clickRow(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "bob");
    EXPECT_EQ(combo.currentText(), "bob");
    EXPECT_FALSE(combo.list()->isVisible());
    // The second click on the row already shown closes the pop-up without signalling. A row number
    // past the end gives an empty text.
    clickRow(1); // already in the edit field: the pop-up only closes
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(combo.list()->isVisible());
    EXPECT_EQ(combo.list()->getItemText(5), QString());
}

namespace {

// Drives the menu that pop() is about to run, from inside its modal loop.
void whenMenuOpens(const std::function<void(QMenu*)>& act) {
    // pop() blocks in the menu's own loop, so this 50 ms single shot runs inside it. There, the
    // active pop-up widget is the menu, and an ASSERT failure returns only from the lambda.
    QTimer::singleShot(50, [act] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        act(menu);
    });
}

// Turns the int into a Qt::Key for keyClick.
void key(QMenu* menu, int k) {
    QTest::keyClick(menu, Qt::Key(k));
}

} // namespace

// The menu adds no child to the owner it is given. An icon file that does not exist gives a null
// icon.
TEST(SkinMenu, PopReturnsTheChosenIdOrZero) {
    QObject owner;
    QSkinMenu menu(&owner);
    menu.addItem(11, "open", "icon.png");
    menu.addItem(22, "remove", "");
    menu.addItem(33, "rename", "");
    EXPECT_TRUE(owner.children().isEmpty());
    EXPECT_TRUE(menu.menu()->actions().at(0)->icon().isNull());

    // The first Down highlights item 11 and the second highlights item 22, so Return picks 22.
    // Escape and a plain close both make pop() return 0.
    whenMenuOpens([](QMenu* m) {
        key(m, Qt::Key_Down);
        key(m, Qt::Key_Down);
        key(m, Qt::Key_Return);
    });
    EXPECT_EQ(menu.pop(300, 200), 22);

    whenMenuOpens([](QMenu* m) { key(m, Qt::Key_Escape); });
    EXPECT_EQ(menu.pop(300, 200), 0);

    whenMenuOpens([](QMenu* m) { m->close(); });
    EXPECT_EQ(menu.pop(300, 200), 0);
}

// Item texts are team and member names of the forum's: an "&" in one is shown and takes no key.
TEST(SkinMenu, ItemsShowTheirTextAsItStands) {
    QSkinMenu menu;
    // These texts hold a single "&", a doubled "&&" and an "&" inside a word. iconText must give
    // each one back unchanged.
    const QStringList names{"R&D", "&&", "a&b"};
    for (int i = 0; i < names.size(); ++i)
        menu.addItem(i + 1, names[i]);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(menu.menu()->actions().at(i)->iconText().toStdString(), names[i].toStdString());
    // "a&b" would make b its key; the key goes to no item, and the menu stays open.
    bool stillOpen = false;
    whenMenuOpens([&stillOpen](QMenu* m) {
        key(m, Qt::Key_B);
        stillOpen = m->isVisible();
        m->close();
    });
    EXPECT_EQ(menu.pop(300, 200), 0);
    EXPECT_TRUE(stillOpen);
}

// A zero x or a zero y makes the menu open at the cursor, and the other coordinate is ignored. The
// check compares with QCursor::pos() because the position the cursor actually reached may differ
// from the one asked for.
TEST(SkinMenu, ZeroCoordinateOpensAtTheCursor) {
    QSkinMenu menu;
    menu.addItem(1, "one", "");
    QCursor::setPos(120, 90);
    for (QPoint at : {QPoint(0, 250), QPoint(300, 0)}) {
        QPoint opened;
        whenMenuOpens([&opened](QMenu* m) {
            opened = m->pos();
            m->close();
        });
        menu.pop(at.x(), at.y());
        EXPECT_EQ(opened, QCursor::pos());
    }
}
