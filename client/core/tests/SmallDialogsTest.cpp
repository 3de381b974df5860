/*
 * Checks that the about dialog copies the session's name, version and info once, when it is built.
 * Also checks that the skin dialog lays out four background buttons, each reporting its own id
 * when pressed, and stays open afterwards.
 */
#include "core/AboutDialog.h"
#include "core/SessionInfo.h"
#include "core/SkinSettingDialog.h"
#include "vantor/QSkinButton.h"

#include "testing/QtTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AboutDialog, ShowsTheSessionAsItWasWhenBuilt) {
    SessionInfo* session = SessionInfo::instance();
    session->setSoftName("Sorvan");
    session->setSoftVersion("20240101");
    session->setSoftInfo("");
    AboutDialog dialog;
    // The dialog lives on the stack, so delete-on-close is turned off.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* version = dialog.findChild<QLabel*>("labelVersion");
    auto* about = dialog.findChild<QLabel*>("labelAbout");
    EXPECT_EQ(version->text(), "Sorvan: v20240101");
    EXPECT_EQ(about->text(), QString());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("关于软件"));
    EXPECT_EQ(dialog.windowFlags() & (Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint),
              Qt::WindowStaysOnTopHint);
    // Changing the session afterwards must leave both labels as they were built.
    session->setSoftVersion("2");
    session->setSoftInfo("later");
    EXPECT_EQ(version->text(), "Sorvan: v20240101");
    EXPECT_EQ(about->text(), QString());
}

TEST(SkinSettingDialog, FourBackgroundButtonsReportTheirIdAndTheDialogStays) {
    auto* dialog = new SkinSettingDialog;
    dialog->show();
    EXPECT_EQ(dialog->size(), QSize(352, 150));
    const auto buttons = dialog->skinButtons();
    ASSERT_EQ(buttons.size(), 4);
    QList<int> pressed;
    for (int i = 0; i < 4; ++i) {
        // Buttons are 80 wide with a 4-pixel gap, so x is 10, 94, 178 and 262.
        EXPECT_EQ(buttons[i]->geometry(), QRect(10 + 84 * i, 50, 80, 80));
        EXPECT_EQ(buttons[i]->getId(), i + 1);
        QObject::connect(buttons[i], &QSkinButton::clickedex, [&](QSkinButton* b) { pressed << b->getId(); });
    }
    // Pressing in reverse order shows that each signal carries its own button's id, not a press
    // count.
    for (int i = 3; i >= 0; --i)
        QTest::mousePress(buttons[i], Qt::LeftButton);
    EXPECT_EQ(pressed, QList<int>({4, 3, 2, 1}));
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

} // namespace
