#include "core/AboutDialog.h"
#include "core/SafeDialog.h"
#include "core/SessionInfo.h"
#include "core/SkinSettingDialog.h"
#include "core/SysSettingDialog.h"
#include "forum/PopBoxManage.h"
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

TEST(SafeDialog, SaveStoresTheRowAndAnswerInTheSession) {
    const struct {
        int row;
        const char* answer;
    } cases[] = {{0, ""}, {3, "北京"}, {7, "1234"}};
    for (const auto& c : cases) {
        SessionInfo::instance()->setQuestion(5, "old");
        auto* dialog = new SafeDialog;
        auto* combo = dialog->findChild<QComboBox*>("comboBoxQuestion");
        ASSERT_EQ(combo->count(), 8);
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(combo->itemText(3), QString::fromUtf8("父亲出生的城市"));
        combo->setCurrentIndex(c.row);
        dialog->findChild<QLineEdit*>("editAnswer")->setText(QString::fromUtf8(c.answer));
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
    EXPECT_EQ(dialog->exec(), 0);
    EXPECT_EQ(SessionInfo::instance()->getQuestionId(), 2);
    EXPECT_EQ(SessionInfo::instance()->getAnswer(), "kept");
}

TEST(AboutDialog, ShowsTheSessionAsItWasWhenBuilt) {
    SessionInfo* session = SessionInfo::instance();
    session->setSoftName("Sorvan");
    session->setSoftVersion("20240101");
    session->setSoftInfo("");
    AboutDialog dialog;
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* version = dialog.findChild<QLabel*>("labelVersion");
    auto* about = dialog.findChild<QLabel*>("labelAbout");
    EXPECT_EQ(version->text(), "Sorvan: v20240101");
    EXPECT_EQ(about->text(), QString());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("关于软件"));
    EXPECT_EQ(dialog.windowFlags() & (Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint),
              Qt::WindowStaysOnTopHint);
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
        EXPECT_EQ(buttons[i]->geometry(), QRect(10 + 84 * i, 50, 80, 80));
        EXPECT_EQ(buttons[i]->getId(), i + 1);
        QObject::connect(buttons[i], &QSkinButton::clickedex, [&](QSkinButton* b) { pressed << b->getId(); });
    }
    for (int i = 3; i >= 0; --i)
        QTest::mousePress(buttons[i], Qt::LeftButton);
    EXPECT_EQ(pressed, QList<int>({4, 3, 2, 1}));
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

// config.ocx in a folder of the test's own, as the working folder for the settings.
class InFolder {
public:
    explicit InFolder(const std::string& content) : m_old(QDir::currentPath()) {
        testing_support::writeFile(m_dir.file("config.ocx"), content);
        QDir::setCurrent(QString::fromStdString(m_dir.path()));
    }
    ~InFolder() { QDir::setCurrent(m_old); }
    std::string config() const { return testing_support::readFile(m_dir.file("config.ocx")); }

private:
    testing_support::TempDir m_dir;
    QString m_old;
};

TEST(SysSettingDialog, SavingAppliesAtOnceWritesTheSettingAndSaysSo) {
    InFolder folder("[Client]\r\nSoftName=S\r\n");
    auto* dialog = new SysSettingDialog;
    dialog->show();
    auto* check = dialog->findChild<QCheckBox*>();
    EXPECT_FALSE(check->isChecked()); // setting missing
    EXPECT_EQ(check->text(), QString::fromUtf8("允许右下角弹窗"));
    for (bool allow : {true, true, false}) {
        check->setChecked(allow);
        QString said;
        whenModal([&](QWidget* w) {
            said = w->findChild<QLabel*>("label")->text();
            QTest::mouseClick(w->findChild<QPushButton*>("btnNormal"), Qt::LeftButton);
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnNormal"), Qt::LeftButton);
        EXPECT_EQ(said, QString::fromUtf8("保存成功!"));
        EXPECT_EQ(PopBoxManage::instance()->isPopEnable(), allow);
        EXPECT_NE(folder.config().find(allow ? "PopDialog=1" : "PopDialog=0"), std::string::npos);
        EXPECT_TRUE(dialog->isVisible());
    }
    delete dialog;

    auto* reopened = new SysSettingDialog;
    EXPECT_FALSE(reopened->findChild<QCheckBox*>()->isChecked());
    delete reopened;
    InFolder ticked("[Client]\r\nPopDialog=1\r\n");
    auto* third = new SysSettingDialog;
    EXPECT_TRUE(third->findChild<QCheckBox*>()->isChecked());
    delete third;
}

} // namespace
