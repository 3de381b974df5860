/*
 * Builds the notice shown when no browser could be started: a fixed-size window with a wrapped
 * message, a read-only field holding the address already selected, and a button that copies that
 * address to the system clipboard.
 */
#include "core/BrowserFailedDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

BrowserFailedDialog::BrowserFailedDialog(const QString& address, QWidget* parent)
    : BaseWindow(parent, false), m_address(new QLineEdit(this)), m_copy(new QPushButton(this)) {
    setObjectName(QStringLiteral("BrowserFailedDialog"));
    setWindowTitle(QStringLiteral("无法打开浏览器"));
    showMinBtn(false);
    resize(380, 150);

    auto* label = new QLabel(QStringLiteral("无法打开浏览器。请复制下面的地址,在浏览器中打开:"), this);
    label->setWordWrap(true);
    label->setGeometry(20, 42, 340, 36);
    m_address->setGeometry(20, 80, 340, 24);
    m_address->setReadOnly(true);
    m_address->setText(address);
    m_address->setCursorPosition(0);
    m_address->selectAll();
    m_copy->setObjectName(QStringLiteral("btnNormal"));
    m_copy->setText(QStringLiteral("复制"));
    m_copy->setGeometry(158, 114, 64, 25);
    connect(m_copy, &QPushButton::clicked, this, &BrowserFailedDialog::onBtnCopy);
}

void BrowserFailedDialog::onBtnCopy() {
    QApplication::clipboard()->setText(m_address->text());
    // Selects the whole address again after copying, so the field shows what went to the
    // clipboard.
    m_address->selectAll();
}
