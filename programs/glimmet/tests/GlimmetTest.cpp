/*
 * Drives the capture window with synthetic mouse and key events on a 200×100 white image. The
 * image holds a red block at x 50 to 79 and y 20 to 39. The tests check the finished signal, the
 * saved file and how selections are clipped.
 */
#include "GlimmetWindow.h"
#include "testing/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage screenImage() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 50; x < 80; ++x)
        for (int y = 20; y < 40; ++y)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

TEST(Glimmet, ADraggedRectangleIsSavedAndAnswered) {
    testing_support::TempDir dir;
    const QString folder = QString::fromStdString(dir.file("out"));
    GlimmetWindow window(screenImage(), folder);
    window.show();
    QSignalSpy done(&window, &GlimmetWindow::finished);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
    QTest::mouseMove(&window, QPoint(70, 30));
    // Dragging from (50,20) to (80,40) spans 30×20, exactly the red block, so the saved picture is
    // that size and its first pixel is red.
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(80, 40));
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done[0][0].toBool());
    const QImage saved(window.answer());
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(window.answer().startsWith(folder + "/"));
    EXPECT_EQ(saved.size(), QSize(30, 20));
    EXPECT_EQ(saved.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(Glimmet, EscapeCancelsAndEnterTakesTheWholeScreen) {
    testing_support::TempDir dir;
    GlimmetWindow window(screenImage(), QString::fromStdString(dir.path()));
    window.show();
    QSignalSpy done(&window, &GlimmetWindow::finished);
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done[0][0].toBool());
    EXPECT_TRUE(window.answer().isEmpty());
    // Escape only emits finished and leaves the window open, so Enter afterwards still saves, here
    // the whole 200×100 screen.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(QImage(window.answer()).size(), QSize(200, 100));
    EXPECT_EQ(window.selection(QPoint(150, 90), QPoint(300, -5)), QRect(150, 0, 50, 90));
}

} // namespace
