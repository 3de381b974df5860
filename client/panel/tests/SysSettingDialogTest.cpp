/*
 * Checks that the settings dialog loads the pop-up setting from config.ocx in the working folder,
 * applies and writes it on save, and reports failure when the file is read-only. InFolder supplies
 * that folder. whenModal answers the message box that each save opens by reading its label and
 * pressing its button.
 */
#include "panel/SysSettingDialog.h"
#include "forum/PopBoxManage.h"

#include "testing/QtTestSupport.h"
#include "testing/StoreFaults.h"
#include "testing/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// config.ocx in a folder of the test's own, as the working folder for the settings.
class InFolder {
public:
    // The old working folder is kept first so the destructor can restore it; nested InFolders
    // restore in reverse order.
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

// A setting the file cannot take (read-only) is said not to be saved, not "保存成功".
TEST(SysSettingDialog, ASettingThatCannotBeSavedSaysSo) {
    InFolder folder("[Client]\r\nPopDialog=0\r\n");
    testing_support::ReadOnlyPath readOnly(QDir::current().filePath("config.ocx").toStdString());
    // Where the read-only mark does not stop writes, the failure cannot be produced, so the test
    // is skipped.
    if (!readOnly.holds())
        GTEST_SKIP() << "this file system lets the test write a read-only file";
    auto* dialog = new SysSettingDialog;
    dialog->show();
    dialog->findChild<QCheckBox*>()->setChecked(true);
    QString said;
    whenModal([&](QWidget* w) {
        said = w->findChild<QLabel*>("label")->text();
        QTest::mouseClick(w->findChild<QPushButton*>("btnNormal"), Qt::LeftButton);
    });
    QTest::mouseClick(dialog->findChild<QPushButton*>("btnNormal"), Qt::LeftButton);
    EXPECT_TRUE(said.startsWith(QString::fromUtf8("保存失败"))) << said.toStdString();
    // The failed save must leave the file exactly as it was, byte for byte.
    EXPECT_EQ(folder.config(), "[Client]\r\nPopDialog=0\r\n");
    delete dialog;
}

TEST(SysSettingDialog, SavingAppliesAtOnceWritesTheSettingAndSaysSo) {
    InFolder folder("[Client]\r\nSoftName=S\r\n");
    auto* dialog = new SysSettingDialog;
    dialog->show();
    auto* check = dialog->findChild<QCheckBox*>();
    // A missing PopDialog key reads as unchecked.
    EXPECT_FALSE(check->isChecked()); // setting missing
    EXPECT_EQ(check->text(), QString::fromUtf8("允许右下角弹窗"));
    // Saving true twice checks that an unchanged setting is still saved and reported. Each save
    // must reach PopBoxManage at once, appear in the file and leave the dialog open.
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

    // A new dialog reads the PopDialog=0 left by the last save; a second folder holding
    // PopDialog=1 then makes the next dialog open checked.
    auto* reopened = new SysSettingDialog;
    EXPECT_FALSE(reopened->findChild<QCheckBox*>()->isChecked());
    delete reopened;
    InFolder ticked("[Client]\r\nPopDialog=1\r\n");
    auto* third = new SysSettingDialog;
    EXPECT_TRUE(third->findChild<QCheckBox*>()->isChecked());
    delete third;
}

} // namespace
