/*
 * Tests the static fit of a picture into an area, and checks that a window built from a file path
 * reports whether it shows a picture and takes its title from the file name.
 */
#include "PictaroWindow.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(Pictaro, FitsThePictureWithoutEnlargingIt) {
    const QRect area(0, 0, 400, 300);
    EXPECT_EQ(PictaroWindow::fitRect(QSize(100, 50), area), QRect(150, 125, 100, 50));
    // The expected 800x300 is halved to 400x150 to fit the width, then centred vertically at y =
    // (300 - 150) / 2 = 75.
    EXPECT_EQ(PictaroWindow::fitRect(QSize(800, 300), area), QRect(0, 75, 400, 150));
    EXPECT_EQ(PictaroWindow::fitRect(QSize(300, 600), area), QRect(125, 0, 150, 300));
    // A null size gives a null rectangle.
    EXPECT_TRUE(PictaroWindow::fitRect(QSize(), area).isNull());
}

TEST(Pictaro, ShowsAPictureOrSaysItCannot) {
    testing_support::TempDir dir;
    const QString path = QString::fromStdString(dir.file("a b.png"));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    PictaroWindow shown(path);
    EXPECT_TRUE(shown.hasPicture());
    EXPECT_EQ(shown.windowTitle(), "a b.png - Pictaro");
    PictaroWindow missing(QString::fromStdString(dir.file("none.png")));
    EXPECT_FALSE(missing.hasPicture());
    EXPECT_EQ(missing.windowTitle(), "Pictaro");
}

} // namespace
