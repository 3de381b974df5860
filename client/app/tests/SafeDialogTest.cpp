/*
 * Tests SafeDialog, the security-question window. Saving through the btnNormal button returns 1
 * from exec and stores the combo row and the answer text in SessionInfo. Closing through btnClose
 * returns 0 and leaves the stored question and answer as they were. The combo always offers 8
 * questions and starts on row 0.
 */
#include "app/SafeDialog.h"
#include "core/SessionInfo.h"

#include "testing/QtTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Rows 0 and 7 are the first and last of the eight; an empty answer is stored as it is.
TEST(SafeDialog, SaveStoresTheRowAndAnswerInTheSession) {
    const struct {
        int row;
        const char* answer;
    } cases[] = {{0, ""}, {3, "北京"}, {7, "1234"}};
    for (const auto& c : cases) {
        // Seeding another question and answer makes a save visible in the checks that follow.
        SessionInfo::instance()->setQuestion(5, "old");
        auto* dialog = new SafeDialog;
        auto* combo = dialog->findChild<QComboBox*>("comboBoxQuestion");
        ASSERT_EQ(combo->count(), 8);
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(combo->itemText(3), QString::fromUtf8("父亲出生的城市"));
        combo->setCurrentIndex(c.row);
        dialog->findChild<QLineEdit*>("editAnswer")->setText(QString::fromUtf8(c.answer));
        // The click goes through whenModal so that it lands while exec's loop is running, not
        // before it starts.
        whenModal(
            [](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("btnNormal"), Qt::LeftButton); });
        EXPECT_EQ(dialog->exec(), 1);
        EXPECT_EQ(SessionInfo::instance()->getQuestionId(), c.row);
        EXPECT_EQ(SessionInfo::instance()->getAnswer(), QString::fromUtf8(c.answer));
    }
}

TEST(SafeDialog, ClosingThroughTheCaptionStoresNothing) {
    SessionInfo::instance()->setQuestion(2, "kept");
    auto* dialog = new SafeDialog;
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("安全问题"));
    dialog->findChild<QComboBox*>("comboBoxQuestion")->setCurrentIndex(4);
    dialog->findChild<QLineEdit*>("editAnswer")->setText("new");
    whenModal([](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("btnClose"), Qt::LeftButton); });
    // exec returns 0 here, and the seeded 2/"kept" survive the 4/"new" that was typed.
    EXPECT_EQ(dialog->exec(), 0);
    EXPECT_EQ(SessionInfo::instance()->getQuestionId(), 2);
    EXPECT_EQ(SessionInfo::instance()->getAnswer(), "kept");
}

} // namespace
