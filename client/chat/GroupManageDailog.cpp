/*
 * A group information window. setGroupId chooses the group; then show, or any show that reaches
 * showEvent, calls load. load reads the group from GroupInfoManage and sets m_editable when the
 * owner uid equals the session's uid. Only an editable form is enabled and shows Save. onBtnOk
 * checks the lengths, sends the edit request, writes the same texts into the local group table and
 * closes. Closing deletes the window.
 */
#include "chat/GroupManageDailog.h"

#include "chat/GroupMessage.h"
#include "core/AccountWindows.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetServiceG.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Wraps one argument in white. Callers escape user text before they insert it; numbers are
// inserted as they are.
const char* kWhite = "<span style=\"color:#FFFFFF;\">%1</span>";

// The text is escaped, so captions and values always show literally.
QLabel* whiteLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QString::fromLatin1(kWhite).arg(text.toHtmlEscaped()));
    return label;
}
} // namespace

GroupManageDailog::GroupManageDailog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    setObjectName("GroupManageDailog");
    resize(392, 395);
    // The caption is the fallback when the head picture fails to load; the constructor replaces it
    // with the picture otherwise.
    labelHead = new QLabel(QStringLiteral("头像"), this);
    labelHead->setGeometry(30, 50, 60, 60);

    auto* row1 = new QWidget(this);
    row1->setObjectName("horizontalLayoutWidget");
    row1->setGeometry(120, 80, 231, 21);
    auto* horizontalLayout = new QHBoxLayout(row1);
    horizontalLayout->setSpacing(6);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addWidget(whiteLabel(row1, QStringLiteral("房号：")));
    // Placeholder values; load replaces them only when the group is in the table.
    labelGroupid = whiteLabel(row1, "123");
    horizontalLayout->addWidget(labelGroupid);
    horizontalLayout->addWidget(whiteLabel(row1, QStringLiteral("房主：")));
    labelUsername = whiteLabel(row1, "test");
    horizontalLayout->addWidget(labelUsername);

    auto* row2 = new QWidget(this);
    row2->setObjectName("horizontalLayoutWidget_2");
    row2->setGeometry(120, 50, 231, 22);
    auto* horizontalLayout_2 = new QHBoxLayout(row2);
    horizontalLayout_2->setSpacing(6);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_2->addWidget(whiteLabel(row2, QStringLiteral("房名称：")));
    editGroupName = new QLineEdit(row2);
    horizontalLayout_2->addWidget(editGroupName);

    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setGeometry(292, 360, 64, 25);
    btnCancel->setObjectName("btnNormal");
    btnOk = new QPushButton(QStringLiteral("保存"), this);
    btnOk->setGeometry(220, 360, 64, 25);
    btnOk->setObjectName("btnNormal");

    auto* column = new QWidget(this);
    column->setObjectName("verticalLayoutWidget");
    column->setGeometry(30, 140, 331, 209);
    auto* verticalLayout = new QVBoxLayout(column);
    verticalLayout->setSpacing(12);
    verticalLayout->setContentsMargins(0, 0, 6, 0);
    verticalLayout->addWidget(new QLabel(QStringLiteral("简介信息：(所有成员可见)"), column));
    editIntroduction = new QPlainTextEdit(column);
    verticalLayout->addWidget(editIntroduction);
    verticalLayout->addWidget(new QLabel(QStringLiteral("公告信息：(仅群成员可见)"), column));
    editNounce = new QPlainTextEdit(column);
    verticalLayout->addWidget(editNounce);

    setWindowTitle(QStringLiteral("群资料"));
    const QPixmap head("Skins/DefGroupHeadPic2.png");
    if (!head.isNull()) {
        labelHead->setPixmap(head);
        labelHead->setScaledContents(true);
    }
    setBg2("Skins/group_info_bg.png");
    connect(btnOk, &QPushButton::clicked, this, &GroupManageDailog::onBtnOk);
    connect(btnCancel, &QPushButton::clicked, this, &GroupManageDailog::onCloseWin);
}

// Only stores the id. load reads it, so call this before the first show; after that only a show()
// call loads again, because showEvent loads only once.
void GroupManageDailog::setGroupId(int groupId) {
    m_groupId = groupId;
}

// m_loaded is set first, so the showEvent that follows from show() does not load a second time.
void GroupManageDailog::load() {
    m_loaded = true;
    const TGroupInfo* group = GroupInfoManage::inst()->getGroup(m_groupId);
    // Without the group's record nobody here is known to own it: nothing may be sent for it.
    m_editable = group && group->ownerUid == SessionInfo::instance()->getUid();
    if (group) {
        m_ownerName = QString::fromStdU16String(group->ownerName);
        labelGroupid->setText(QString::fromLatin1(kWhite).arg(m_groupId));
        labelUsername->setText(QString::fromLatin1(kWhite).arg(m_ownerName.toHtmlEscaped()));
        editGroupName->setText(QString::fromStdU16String(group->name));
        editGroupName->setCursorPosition(0); // the name shows from its first character
        editNounce->setPlainText(QString::fromStdU16String(group->notice));
        editIntroduction->setPlainText(QString::fromStdU16String(group->intro));
    }
    // Runs even without a record, which leaves the fields disabled and Save hidden.
    editGroupName->setEnabled(m_editable);
    editIntroduction->setEnabled(m_editable);
    editNounce->setEnabled(m_editable);
    btnOk->setVisible(m_editable);
}

// Every call of this show reloads the form from the table before showing it.
void GroupManageDailog::show() {
    load();
    QWidget::show();
}

// Loads only if no load has run yet, so a reload from show() is not done twice.
void GroupManageDailog::showEvent(QShowEvent* event) {
    if (!m_loaded)
        load();
    BaseWindow::showEvent(event);
}

// Repeats the hidden button's rule, so a direct call on a window the user does not own sends
// nothing.
void GroupManageDailog::onBtnOk() {
    if (!m_editable)
        return;
    const QString name = editGroupName->text();
    const QString notice = editNounce->toPlainText();
    const QString intro = editIntroduction->toPlainText();
    // Unlike the creation form, the name has no typing limit here, so its length is checked on
    // save: 49 characters are refused, 48 pass.
    if (name.size() > kNameMax) {
        groupMessage(QStringLiteral("名称太长,请删减后再保存!"));
        return;
    }
    if (notice.size() > kTextMax) {
        groupMessage(QStringLiteral("公告内容太长,请删减后再保存!"));
        return;
    }
    if (intro.size() > kTextMax) {
        groupMessage(QStringLiteral("简介内容太长,请删减后再保存!"));
        return;
    }
    // The edit call sends uid 0, the owner name read in load, the three texts, false, the group
    // kind and the group's id.
    NetServiceG::inst()->sendEditGroup(0, wide(m_ownerName), wide(name), wide(intro), wide(notice), false,
                                       eGroupRoomGroup, m_groupId);
    // The local table is changed at once, without waiting for an answer. Only the id, the kind and
    // the three texts are filled; the other TGroupInfo fields keep their defaults.
    TGroupInfo changed;
    changed.id = m_groupId;
    changed.kind = 0;
    changed.name = name.toStdU16String();
    changed.intro = intro.toStdU16String();
    changed.notice = notice.toStdU16String();
    GroupInfoManage::inst()->updateGroup(&changed);
    onCloseWin();
}

// Cancel and a passed save both end here, so the window is deleted after either and is not reused.
void GroupManageDailog::onCloseWin() {
    BaseWindow::onCloseWin();
    deleteLater();
}
