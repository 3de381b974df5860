/*
 * Builds a small always-on-top dialog with one line edit and a 保存 button that asks for a team
 * name. setName fills both the stored name and the edit. onOk copies the edit back into the stored
 * name, refuses empty text with a notice, and otherwise accepts. The caller then reads getName.
 */
#include "panel/TeamEditDialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

TeamEditDialog::TeamEditDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    // The caller deletes it after exec.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    resize(171, 130);
    setWindowTitle(QStringLiteral("添加分组"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("editName"));
    m_edit->setGeometry(20, 50, 131, 20);
    // The chat server keeps a team name in 50 UTF-16 units with its terminator.
    m_edit->setMaxLength(kMaxTeamName);
    m_btnOk = new QPushButton(QStringLiteral("保存"), this);
    m_btnOk->setObjectName(QStringLiteral("btnNormal"));
    m_btnOk->setGeometry(51, 87, 64, 25);
    connect(m_btnOk, &QPushButton::clicked, this, &TeamEditDialog::onOk);
    // m_name is still empty here, so the edit starts blank until setName is called.
    m_edit->setText(m_name);
}

void TeamEditDialog::setName(const QString& name) {
    m_name = name;
    m_edit->setText(name);
}

void TeamEditDialog::onOk() {
    // The stored name is overwritten before the check, so after an empty attempt getName returns
    // an empty string until a later save succeeds.
    m_name = m_edit->text();
    if (m_name.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示信息"), QStringLiteral("名称不能为空!"),
                                 QMessageBox::Ok);
        return;
    }
    accept();
}
