/*
 * A creation form shared by groups and rooms. GroupRoomEditBase builds the widgets and runs the
 * checks. Each subclass only passes a Texts block, which fixes the kind, the captions and the
 * messages, and connects its OK button to check(). The kind chooses the store whose owned count
 * gives both the quota line and the quota refusal. When every check passes, a create request goes
 * to NetServiceG and the dialog closes with accept().
 */
#include "chat/GroupEditDailog.h"

#include "chat/GroupMessage.h"
#include "core/AccountWindows.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetServiceG.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// Right-aligned captions for the grid's first column.
QLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
} // namespace

// The quota line is written here, so it shows the owned count from when the dialog was made, not
// from when OK is pressed.
GroupRoomEditBase::GroupRoomEditBase(QWidget* parent, Texts texts)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_texts(std::move(texts)) {
    AccountWindows::add(this);
    setObjectName(m_texts.objectName);
    resize(418, 358);
    labelCount = new QLabel(this);
    labelCount->setGeometry(30, 323, 151, 16);
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setGeometry(250, 320, 64, 25);
    btnOk->setObjectName("btnNormal");
    btnCancel = new QPushButton(QStringLiteral("关闭"), this);
    btnCancel->setGeometry(330, 320, 64, 25);
    btnCancel->setObjectName("btnNormal");
    gridLayoutWidget = new QWidget(this);
    gridLayoutWidget->setGeometry(20, 50, 381, 241);
    gridLayout = new QGridLayout(gridLayoutWidget);
    gridLayout->setHorizontalSpacing(30);
    gridLayout->setVerticalSpacing(20);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // Grid columns: 1 holds the captions, 2 the fields, and 3 only the red required mark beside
    // the name.
    label_4 = caption(gridLayoutWidget, QStringLiteral("创建人"));
    labelUsername = new QLabel(gridLayoutWidget);
    // The account name is shown as plain text and never read as markup.
    labelUsername->setTextFormat(Qt::PlainText);
    label = caption(gridLayoutWidget, m_texts.nameCaption);
    editGroupName = new QLineEdit(gridLayoutWidget);
    // The name is limited while typing (10), so check() tests only that it is not empty; the two
    // text fields have no typing limit and are measured on OK.
    editGroupName->setMaxLength(kNameMax);
    label_6 = new QLabel(QStringLiteral("<p><span style=\"color:#ff0000;\">*</span></p>"), gridLayoutWidget);
    label_2 = caption(gridLayoutWidget, m_texts.introCaption);
    editGroupInfo = new QPlainTextEdit(gridLayoutWidget);
    label_3 = caption(gridLayoutWidget, m_texts.noticeCaption);
    editGroupNounce = new QPlainTextEdit(gridLayoutWidget);
    gridLayout->addWidget(label_4, 2, 1);
    gridLayout->addWidget(labelUsername, 2, 2);
    gridLayout->addWidget(label, 3, 1);
    gridLayout->addWidget(editGroupName, 3, 2);
    gridLayout->addWidget(label_6, 3, 3);
    gridLayout->addWidget(label_2, 4, 1);
    gridLayout->addWidget(editGroupInfo, 4, 2);
    gridLayout->addWidget(label_3, 5, 1);
    gridLayout->addWidget(editGroupNounce, 5, 2);

    connect(btnCancel, &QPushButton::clicked, this, &BaseWindow::onCloseWin);
    setWindowTitle(QStringLiteral("新建%1").arg(m_texts.what));
    labelUsername->setText(SessionInfo::instance()->getUsername());
    // countText holds %1; with 3 owned and kQuota 10 it reads 7.
    labelCount->setText(m_texts.countText.arg(remaining()));
}

void GroupRoomEditBase::setCreator(const WCHAR* name) {
    // A null name gives an empty creator, which check() then sends as is.
    m_creator = name ? QString::fromUtf16(name) : QString();
}

GroupInfoManage* GroupRoomEditBase::store() const {
    return m_texts.kind == eGroupRoomRoom ? RoomInfoManage::inst() : GroupInfoManage::inst();
}

// Counts the entries owned by the session's uid in the store chosen by kind.
int GroupRoomEditBase::ownedCount() const {
    return store()->getGroupCountByUid(SessionInfo::instance()->getUid());
}

int GroupRoomEditBase::remaining() const {
    // More owned than the quota (granted elsewhere) leaves none, never a negative number.
    return std::max(0, kQuota - ownedCount());
}

// Counts again rather than using the shown number, so a group created since the dialog opened is
// included. The checks run in order (quota, empty name, introduction, notice); the first failure
// shows its message and leaves the dialog open.
void GroupRoomEditBase::check() {
    if (ownedCount() >= kQuota) {
        groupMessage(m_texts.quotaFull);
        return;
    }
    const QString name = editGroupName->text();
    const QString intro = editGroupInfo->toPlainText();
    const QString notice = editGroupNounce->toPlainText();
    if (name.isEmpty()) {
        groupMessage(m_texts.noName);
        return;
    }
    // kTextMax is 1022 UTF-16 code units as counted by QString::size, so a 1023-unit introduction
    // is refused.
    if (intro.size() > kTextMax) {
        groupMessage(m_texts.introTooLong);
        return;
    }
    if (notice.size() > kTextMax) {
        groupMessage(m_texts.noticeTooLong);
        return;
    }
    // The creation call sends the own uid, the creator, the three texts, true and the kind, with 0
    // as the id.
    NetServiceG::inst()->sendEditGroup(SessionInfo::instance()->getUid(), wide(m_creator), wide(name),
                                       wide(intro), wide(notice), true, m_texts.kind, 0);
    // Closes right after sending; no answer is awaited here.
    accept();
}

GroupEditDailog::GroupEditDailog(QWidget* parent)
    : GroupRoomEditBase(
          parent,
          {"GroupEditDailog", eGroupRoomGroup, QStringLiteral("群组"), QStringLiteral("群名称"),
           QStringLiteral("群简介"), QStringLiteral("群公告"), QStringLiteral("你当前还可以创建%1个群"),
           QStringLiteral("抱歉,你不能再创建更多的群!"), QStringLiteral("请填写群组名称!"),
           QStringLiteral("群说明太长,请删减后再保存!"), QStringLiteral("群公告太长,请删减后再保存!")}) {
    connect(btnOk, &QPushButton::clicked, this, &GroupEditDailog::onOk);
}

// Only forwards to the shared check; the kind in the Texts decides group or room.
void GroupEditDailog::onOk() {
    check();
}

RoomEditDailog::RoomEditDailog(QWidget* parent)
    : GroupRoomEditBase(parent, {"RoomEditDailog", eGroupRoomRoom, QStringLiteral("房间"),
                                 QStringLiteral("房间名称"), QStringLiteral("房间简介"),
                                 QStringLiteral("房间公告"), QStringLiteral("你当前还可以创建%1个房间"),
                                 QStringLiteral("抱歉,你不能再创建更多的房间!"),
                                 QStringLiteral("抱歉,请填写房间名称!"),
                                 QStringLiteral("抱歉,房间说明太长,请删减后再保存!"),
                                 QStringLiteral("抱歉,房间公告太长,请删减后再保存!")}) {
    connect(btnOk, &QPushButton::clicked, this, &RoomEditDailog::onOk);
}

void RoomEditDailog::onOk() {
    check();
}
