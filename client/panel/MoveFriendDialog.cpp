/*
 * Two small modal dialogs on BaseWindow: one offers the friend teams in a combo box with each
 * team's id as item data, the other edits a remark. Both register with AccountWindows and turn off
 * delete-on-close, because the caller reads the result after the modal run and deletes them
 * itself.
 */
#include "panel/MoveFriendDialog.h"

#include "core/AccountWindows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
QPushButton* saveButton(QWidget* parent, const QRect& place) {
    auto* button = new QPushButton(QStringLiteral("保存"), parent);
    button->setObjectName(QStringLiteral("btnNormal"));
    button->setGeometry(place);
    return button;
}
} // namespace

MoveFriendDialog::MoveFriendDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(150, 130);
    setWindowTitle(QStringLiteral("移动联系人"));
    m_teams = new QComboBox(this);
    m_teams->setGeometry(10, 50, 130, 30);
    m_btnOk = saveButton(this, QRect(44, 94, 64, 25));
    connect(m_btnOk, &QPushButton::clicked, this, &MoveFriendDialog::onBtnOk);
}

void MoveFriendDialog::addTeam(int id, const QString& name) {
    // The id is stored as the entry's user data, and getTeamId reads it back for the current
    // entry.
    m_teams->addItem(name, id);
}

unsigned MoveFriendDialog::getTeamId() const {
    // With no teams there is no current entry, so 0 is returned rather than reading empty data.
    return m_teams->count() == 0 ? 0u : m_teams->currentData(Qt::UserRole).toUInt();
}

void MoveFriendDialog::onBtnOk() {
    accept();
}

RemarkDialog::RemarkDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(150, 130);
    setWindowTitle(QStringLiteral("修改备注"));
    m_edit = new QLineEdit(this);
    m_edit->setGeometry(10, 50, 130, 25);
    // The remark travels in 50 UTF-16 units with its terminator.
    m_edit->setMaxLength(kMaxRemark);
    m_btnOk = saveButton(this, QRect(40, 90, 64, 25));
    connect(m_btnOk, &QPushButton::clicked, this, &RemarkDialog::onBtnOk);
}

void RemarkDialog::setRemark(const QString& text) {
    m_edit->setText(text);
}

void RemarkDialog::onBtnOk() {
    // The remark is copied only here, so a dialog closed without saving leaves getRemark at its
    // previous value.
    m_remark = m_edit->text();
    accept();
}
