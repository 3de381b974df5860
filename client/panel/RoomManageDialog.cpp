/*
 * Builds a room information window with fixed geometry, then fills it in show() from the room
 * table entry for the id given earlier by setGroupId. Saving checks the three texts against the
 * length limits, sends the edit to the server and writes the same texts into the local table. Save
 * and cancel both end in onCloseWin, which hides the window and deletes it later.
 */
#include "panel/RoomManageDialog.h"

#include "core/AccountWindows.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "drossel/NetServiceG.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
QString white(const QString& text) {
    // The text is HTML-escaped, so a room or owner name holding < or & shows literally inside the
    // white span.
    return QStringLiteral("<span style=\"color:#FFFFFF;\">%1</span>").arg(text.toHtmlEscaped());
}

QLabel* namedLabel(const QString& name, const QString& html, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Forcing rich text makes the label always render the span's markup, not guess the format from
    // the text.
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    return label;
}

const WCHAR* wide(const QString& text) {
    // The pointer goes into the string's own UTF-16 buffer and is valid only while that string
    // lives unchanged; in onBtnOk every argument is a local or a member that outlives the call.
    return reinterpret_cast<const WCHAR*>(text.utf16());
}
} // namespace

RoomManageDialog::RoomManageDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    resize(392, 396);
    setWindowTitle(QStringLiteral("房间资料"));
    setBg2(QStringLiteral("Skins/group_info_bg.png"));

    m_head = new QLabel(this);
    m_head->setObjectName(QStringLiteral("labelHead"));
    m_head->setScaledContents(true);
    m_head->setPixmap(QPixmap(QStringLiteral("Skins/DefGroupHeadPic2.png")));
    m_head->setGeometry(40, 50, 60, 60);

    auto* nameRow = new QWidget(this);
    nameRow->setGeometry(130, 50, 171, 22);
    auto* nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setSpacing(6);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->addWidget(namedLabel(QStringLiteral("label_2"), white(QStringLiteral("房名称：")), nameRow));
    m_editName = new QLineEdit(nameRow);
    m_editName->setObjectName(QStringLiteral("editGroupName"));
    nameLayout->addWidget(m_editName);

    auto* idRow = new QWidget(this);
    idRow->setGeometry(130, 80, 231, 21);
    auto* idLayout = new QHBoxLayout(idRow);
    idLayout->setSpacing(6);
    idLayout->setContentsMargins(0, 0, 0, 0);
    idLayout->addWidget(namedLabel(QStringLiteral("label_3"), white(QStringLiteral("房号：")), idRow));
    // Both the number and the owner here are replaced by show() when the room is in the table.
    m_labelId = namedLabel(QStringLiteral("labelGroupid"), white(QStringLiteral("123")), idRow);
    idLayout->addWidget(m_labelId);
    idLayout->addWidget(namedLabel(QStringLiteral("label_4"), white(QStringLiteral("房主：")), idRow));
    m_labelOwner = namedLabel(QStringLiteral("labelUsername"), white(QStringLiteral("test")), idRow);
    idLayout->addWidget(m_labelOwner);

    auto* textColumn = new QWidget(this);
    textColumn->setGeometry(40, 140, 331, 209);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setSpacing(12);
    textLayout->setContentsMargins(0, 6, 0, 0);
    auto* introLabel = new QLabel(QStringLiteral("简介信息：(所有成员可见)"), textColumn);
    introLabel->setObjectName(QStringLiteral("label_6"));
    textLayout->addWidget(introLabel);
    m_editIntro = new QTextEdit(textColumn);
    m_editIntro->setObjectName(QStringLiteral("editIntroduction"));
    // Pasted formatting becomes plain text, matching the toPlainText that saving reads.
    m_editIntro->setAcceptRichText(false);
    textLayout->addWidget(m_editIntro);
    auto* noticeLabel = new QLabel(QStringLiteral("公告信息：(仅群成员可见)"), textColumn);
    noticeLabel->setObjectName(QStringLiteral("label_5"));
    textLayout->addWidget(noticeLabel);
    m_editNotice = new QTextEdit(textColumn);
    m_editNotice->setObjectName(QStringLiteral("editNounce"));
    m_editNotice->setAcceptRichText(false);
    textLayout->addWidget(m_editNotice);

    m_btnOk = new QPushButton(QStringLiteral("保存"), this);
    m_btnOk->setObjectName(QStringLiteral("btnNormal"));
    m_btnOk->setGeometry(230, 360, 64, 25);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnNormal"));
    m_btnCancel->setGeometry(302, 360, 64, 25);
    connect(m_btnOk, &QPushButton::clicked, this, &RoomManageDialog::onBtnOk);
    // Cancel closes without any check or send.
    connect(m_btnCancel, &QPushButton::clicked, this, &RoomManageDialog::onCloseWin);
}

void RoomManageDialog::setGroupId(int id) {
    m_id = id;
}

void RoomManageDialog::setReadOnly() {
    m_editName->setEnabled(false);
    m_editIntro->setEnabled(false);
    m_editNotice->setEnabled(false);
    // Hiding the save button also marks the dialog read-only for onBtnOk, which checks its
    // visibility.
    m_btnOk->hide();
}

void RoomManageDialog::show() {
    // m_id must be set by setGroupId before show(), or the lookup uses the default 0.
    const TGroupInfo* room = RoomInfoManage::inst()->getGroup(m_id);
    if (!room) {
        // Nothing known of the room: nothing to edit and nothing to send.
        setReadOnly();
        BaseWindow::show();
        return;
    }
    m_owner = QString::fromStdU16String(room->ownerName);
    m_labelId->setText(white(QString::number(m_id)));
    m_labelOwner->setText(white(m_owner));
    m_editName->setText(QString::fromStdU16String(room->name));
    m_editIntro->setPlainText(QString::fromStdU16String(room->intro));
    m_editNotice->setPlainText(QString::fromStdU16String(room->notice));
    // Only the room's owner, compared by uid with the logged-in session, keeps the fields
    // editable.
    if (room->ownerUid != SessionInfo::instance()->getUid())
        setReadOnly();
    BaseWindow::show();
}

void RoomManageDialog::onBtnOk() {
    // A read-only dialog has no visible save button, so a direct call to this slot sends nothing.
    if (!m_btnOk->isVisible())
        return;
    const QString name = m_editName->text();
    const QString intro = m_editIntro->toPlainText();
    const QString notice = m_editNotice->toPlainText();
    // Lengths are in UTF-16 units, and the limits are exclusive: a name may hold at most 48 units
    // and each text at most 1022. Only the first failing check shows its message.
    if (name.size() >= kMaxName) {
        QSkinMessageBox::showModal(QStringLiteral("名称太长,请删减后再保存!"), eMessageBoxNotice);
        return;
    }
    if (notice.size() >= kMaxText) {
        QSkinMessageBox::showModal(QStringLiteral("公告内容太长,请删减后再保存!"), eMessageBoxNotice);
        return;
    }
    if (intro.size() >= kMaxText) {
        QSkinMessageBox::showModal(QStringLiteral("简介内容太长,请删减后再保存!"), eMessageBoxNotice);
        return;
    }
    // The owner sent is the plain name kept by show(), not the label's HTML.
    NetServiceG::inst()->sendEditGroup(0, wide(m_owner), wide(name), wide(intro), wide(notice), false,
                                       eGroupRoomRoom, m_id);
    TGroupInfo record;
    record.id = m_id;
    record.name = name.toStdU16String();
    record.intro = intro.toStdU16String();
    record.notice = notice.toStdU16String();
    // The local table is updated right after the send, without waiting for any reply.
    RoomInfoManage::inst()->updateGroup(&record);
    onCloseWin();
}

void RoomManageDialog::onCloseWin() {
    BaseWindow::onCloseWin();
    // Not deleted inside the click that got here: after it returns.
    hide();
    deleteLater();
}
