// The emoticon picker over a Face folder of its own.
#include "chat/QFaceDialog.h"
#include "ChatTestSupport.h"

#include <QFile>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace chat_test;

namespace {

TEST(QFaceDialog, ListsPicturesOfFaceAndItsSubFoldersInAnEvenGrid) {
    AppFolder app; // smile.png, "wink face.png"
    for (int i = 0; i < 15; ++i)
        writePicture(app.path(QString("Face/more/f%1.GIF").arg(i, 2, 10, QChar('0'))), 24);
    writePicture(app.path("Face/zz.JPEG"), 24);
    testing_support::writeFile(app.path("Face/notes.txt").toStdString(), "not a picture");
    testing_support::writeFile(app.path("Face/broken.png").toStdString(), "not a picture either");
    QFile::link(app.path("Face/smile.png"), app.path("Face/link.png"));

    QFaceDialog picker;
    const auto& items = picker.items();
    ASSERT_EQ(items.size(), 19); // 2 + 15 + zz + broken; the text file and the link left out
    EXPECT_TRUE(items[1].path.endsWith("/Face/broken.png"));
    // Cells are 30 px square and start after a 10 px margin. Each 24 px icon is centred in its
    // cell, inset by (30 − 24) / 2 = 3.
    EXPECT_EQ(items[1].cell, QRect(10, 10, 30, 30));
    EXPECT_EQ(items[1].icon, QRect(13, 13, 24, 24));
    EXPECT_TRUE(items[1].image.isNull()); // kept, drawn empty
    // 19 icons: two rows, of 10 and 9, not 16 and 3.
    EXPECT_EQ(items[10].cell, QRect(280, 10, 30, 30));
    EXPECT_EQ(items[11].cell, QRect(10, 40, 30, 30));
    EXPECT_EQ(items[19].cell, QRect(250, 40, 30, 30));
    // Ten columns give 10 × 30 + 2 × 10 = 320 in width. Two rows give 2 × 30 + 2 × 10 = 80 in
    // height.
    EXPECT_EQ(picker.size(), QSize(320, 80));
    for (const auto& item : items)
        EXPECT_FALSE(item.path.endsWith("link.png"));
}

TEST(QFaceDialog, GridRowsAreFilledEvenly) {
    struct Case {
        int count, columns;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{16, 16}, Case{17, 9}, Case{19, 10}, Case{32, 16},
                          Case{33, 11}, Case{40, 14}}) {
        EXPECT_EQ(QFaceDialog::gridColumns(c.count), c.columns) << c.count;
        // No row shorter than the others by more than one icon.
        const int rows = (std::max(c.count, 1) + c.columns - 1) / c.columns;
        EXPECT_GE(c.count - (rows - 1) * c.columns, c.count == 0 ? 0 : c.columns - rows) << c.count;
    }
}

TEST(QFaceDialog, ClickOnACellReportsItsPathAndHidesAMarginClickDoesNothing) {
    AppFolder app;
    QFaceDialog picker;
    picker.show();
    QSignalSpy chosen(&picker, &QFaceDialog::faceClicked);
    QTest::mouseMove(&picker, QPoint(5, 5));
    // (5, 5) lies in the 10 px margin outside every cell. The click emits nothing and the picker
    // stays open.
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_TRUE(picker.isVisible());
    QTest::mouseMove(&picker, QPoint(45, 20));
    // (45, 20) lies in the second cell, which spans x 40 to 69 and y 10 to 39. The click reports
    // that cell's path and then hides the picker.
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(45, 20));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), app.path("Face/wink face.png"));
    EXPECT_FALSE(picker.isVisible());
}

TEST(QFaceDialog, LosingActivationHidesIt) {
    AppFolder app;
    QFaceDialog picker;
    picker.show();
    QEvent deactivate(QEvent::WindowDeactivate);
    // The deactivation event is sent straight to the picker, so no other window has to take focus.
    QCoreApplication::sendEvent(&picker, &deactivate);
    EXPECT_FALSE(picker.isVisible());
}

TEST(QFaceDialog, MissingFolderGivesAnEmptyPicker) {
    testing_support::TempDir dir;
    // The empty temporary folder has no Face folder. The app folder is reset afterwards so later
    // tests get the default one.
    setChatAppFolder(QString::fromStdString(dir.path()));
    QFaceDialog picker;
    EXPECT_TRUE(picker.items().isEmpty());
    setChatAppFolder(QString());
}

} // namespace
