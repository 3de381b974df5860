#include "forum/ToolsDialog.h"

#include <QPushButton>

ToolsDialog::ToolsDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(400, 300);
    setWindowTitle(QStringLiteral("工具箱"));
    m_btnLogin = new QPushButton(QStringLiteral("登录"), this);
    m_btnLogin->setObjectName(QStringLiteral("btnNormal"));
    m_btnLogin->setGeometry(20, kCaptionHeight + 10, 64, 25);
    m_btnPanel = new QPushButton(QStringLiteral("主面板"), this);
    m_btnPanel->setObjectName(QStringLiteral("btnNormal"));
    m_btnPanel->setGeometry(100, kCaptionHeight + 10, 64, 25);
    connect(m_btnLogin, &QPushButton::clicked, this, &ToolsDialog::sig_show_login);
    connect(m_btnPanel, &QPushButton::clicked, this, &ToolsDialog::sig_show_qq_dlg);
}

void ToolsDialog::onCloseWin() {
    emit sig_close();
}
