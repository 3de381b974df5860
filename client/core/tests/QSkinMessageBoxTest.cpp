/*
 * Drives QSkinMessageBox as a real modal dialog. Each case registers a callback through whenModal
 * that inspects the box once it shows: its title, size, label and visible buttons. The callback
 * then closes the box by a button, the caption close button or Escape, and showModal's result is
 * compared with the expected one. A second test builds boxes directly to check that the label
 * wraps and grows, also under a larger style-sheet font, and that the buttons stay below it.
 */
#include "core/QSkinMessageBox.h"

#include "testing/QtTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns the first descendant push button whose text matches exactly, or nullptr when none does.
QPushButton* buttonWithText(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

TEST(QSkinMessageBox, ButtonsAndResultPerType) {
    struct Case {
        EnMessageBoxType type;
        const char* press; // button text, or "close" for the caption button, "esc" for Escape
        bool accepted;
    };
    // Only the affirmative button of each type accepts; the caption close button and Escape reject
    // for both types.
    const Case cases[] = {
        {eMessageBoxNotice, "确定", true},   {eMessageBoxNotice, "close", false},
        {eMessageBoxNotice, "esc", false},   {eMessageBoxQuestion, "是", true},
        {eMessageBoxQuestion, "否", false},  {eMessageBoxQuestion, "close", false},
        {eMessageBoxQuestion, "esc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.press);
        // seen shows the callback actually ran. Without it, a showModal that returned at once
        // would pass the rejecting cases unnoticed.
        bool seen = false;
        whenModal([&](QWidget* w) {
            seen = true;
            auto* box = qobject_cast<QSkinMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
            EXPECT_EQ(box->size(), QSize(268, 151));
            EXPECT_EQ(box->findChild<QLabel*>("label")->text(), QString::fromUtf8("文本"));
            QList<QPushButton*> visible;
            // The buttons share the object name btnNormal, and only visible ones are counted.
            for (auto* b : box->findChildren<QPushButton*>("btnNormal")) {
                if (b->isVisible())
                    visible.append(b);
            }
            if (c.type == eMessageBoxNotice) {
                ASSERT_EQ(visible.size(), 1);
                EXPECT_EQ(visible[0]->text(), QString::fromUtf8("确定"));
                // The single button is centred: (268 − 64) / 2 = 102.
                EXPECT_EQ(visible[0]->geometry(), QRect(102, 107, 64, 25));
            } else {
                ASSERT_EQ(visible.size(), 2);
                EXPECT_NE(buttonWithText(box, QString::fromUtf8("是")), nullptr);
                EXPECT_NE(buttonWithText(box, QString::fromUtf8("否")), nullptr);
            }
            EXPECT_FALSE(box->findChild<QPushButton*>("btnMin")->isVisible());
            if (std::string(c.press) == "close")
                QTest::mouseClick(box->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
            else if (std::string(c.press) == "esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QTest::mouseClick(buttonWithText(box, QString::fromUtf8(c.press)), Qt::LeftButton);
        });
        EXPECT_EQ(QSkinMessageBox::showModal(QString::fromUtf8("文本"), c.type), c.accepted);
        EXPECT_TRUE(seen);
        // No modal widget may remain after showModal returns, or the next case's callback could
        // meet the old box.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A text of two lines fits the box as it is; a longer one wraps and makes the box taller, so
// that all of it shows above the buttons.
TEST(QSkinMessageBox, LongTextWrapsAndTheBoxGrowsToShowAllOfIt) {
    const struct {
        const char* what;
        QString text;
        bool grows;
    } cases[] = {
        {"short", QString::fromUtf8("文本"), false},
        {"three times a line", QString::fromUtf8("客户端版本高于通讯服务器,请更新服务器软件!").repeated(3),
         true},
        {"a notice with a file name",
         QString::fromUtf8("本地数据文件data.ocx已损坏,已另存为data.ocx.damaged,并新建了数据文件(桌面分组和"
                           "面板模块恢复为默认)。"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const EnMessageBoxType type : {eMessageBoxNotice, eMessageBoxQuestion}) {
            QSkinMessageBox box(nullptr, type);
            // The box lives on the stack, and deleting it on close would destroy a stack object.
            box.setAttribute(Qt::WA_DeleteOnClose, false);
            box.setText(c.text);
            auto* label = box.findChild<QLabel*>("label");
            // Checked before show, so the label's height must already follow the text when setText
            // runs.
            EXPECT_GE(label->height(), label->heightForWidth(211)) << "as the text is set";
            box.show();
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->alignment(), Qt::AlignCenter);
            EXPECT_EQ(label->geometry().topLeft(), QPoint(28, 45));
            EXPECT_EQ(label->width(), 211);
            EXPECT_GE(label->height(), label->heightForWidth(211)) << "all of the text shows";
            // The box grows past its base height of 151 only when the text needs more room than
            // the box holds as it is.
            EXPECT_EQ(box.height() > 151, c.grows);
            // A larger font from a style sheet applied before the box shows.
            box.hide();
            // The box is hidden and shown again with a 30px font, so the label must resize for the
            // font it shows in and still fit the whole text.
            box.setStyleSheet("QLabel { font-size: 30px; }");
            box.show();
            EXPECT_GE(label->height(), label->heightForWidth(211)) << "in the font it shows in";
            for (QPushButton* button : box.findChildren<QPushButton*>()) {
                if (button->objectName() == "btnNormal") {
                    EXPECT_GE(button->y(), label->geometry().bottom()) << "the buttons stay below the text";
                }
            }
        }
    }
}

} // namespace
