/*
 * Asks for a name and a web address in a small window that stays on top. setName and setUrl fill
 * the two edits beforehand, onBtnOk ends the run with accept() only when both are filled, and
 * getName and getUrl read the edits afterwards.
 */
#include "panel/SiteEditDailog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

SiteEditDailog::SiteEditDailog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    // The caller owns it: closing from the caption only ends the run.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("SiteEditDailog"));
    resize(250, 156);
    setWindowTitle(QStringLiteral("添加网址"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    auto* nameLabel = new QLabel(QStringLiteral("名称："), this);
    nameLabel->setObjectName(QStringLiteral("label"));
    nameLabel->setGeometry(20, 52, 54, 12);
    m_editName = new QLineEdit(this);
    m_editName->setObjectName(QStringLiteral("editName"));
    m_editName->setGeometry(70, 50, 151, 20);
    auto* siteLabel = new QLabel(QStringLiteral("网址："), this);
    siteLabel->setObjectName(QStringLiteral("label_2"));
    siteLabel->setGeometry(20, 83, 54, 12);
    m_editSite = new QLineEdit(this);
    m_editSite->setObjectName(QStringLiteral("editSite"));
    m_editSite->setGeometry(70, 80, 151, 20);
    m_btnOk = new QPushButton(QStringLiteral("保存"), this);
    m_btnOk->setGeometry(99, 120, 64, 25);
    // The skin's style sheet draws buttons of this name.
    m_btnOk->setObjectName(QStringLiteral("btnNormal"));
    connect(m_btnOk, &QPushButton::clicked, this, &SiteEditDailog::onBtnOk);
}

void SiteEditDailog::setName(const QString& name) {
    m_editName->setText(name);
}

void SiteEditDailog::setUrl(const QString& url) {
    m_editSite->setText(url);
}

QString SiteEditDailog::getName() const {
    return m_editName->text();
}

QString SiteEditDailog::getUrl() const {
    return m_editSite->text();
}

void SiteEditDailog::onBtnOk() {
    // Only emptiness is checked, so text of spaces alone or an address in any format is accepted.
    if (m_editName->text().isEmpty() || m_editSite->text().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示信息"), QStringLiteral("请填写内容再保存!"),
                                 QMessageBox::Ok);
        return;
    }
    // Ends the modal run as accepted; the window is hidden, not deleted, so the getters still
    // work.
    accept();
}
