/*
 * A settings window with one check box for the corner pop-ups, read from the client settings when
 * built and applied and written when saved.
 */
#include "panel/SysSettingDialog.h"

#include "core/ClientSettings.h"
#include "core/QSkinMessageBox.h"
#include "forum/PopBoxManage.h"

#include <QCheckBox>
#include <QPushButton>

SysSettingDialog::SysSettingDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    setObjectName(QStringLiteral("SysSettingDialog"));
    resize(300, 250);
    setWindowTitle(QStringLiteral("系统设置"));
    m_checkPop = new QCheckBox(QStringLiteral("允许右下角弹窗"), this);
    m_checkPop->setGeometry(20, 50, 110, 15);
    auto* btnOk = new QPushButton(QStringLiteral("保存"), this);
    btnOk->setGeometry(118, 210, 64, 25);
    btnOk->setObjectName(QStringLiteral("btnNormal"));
    connect(btnOk, &QPushButton::clicked, this, &SysSettingDialog::onBtnOk);
    // Any nonzero stored value counts as allowed.
    m_checkPop->setChecked(ClientSettings::instance()->getPopDialog() != 0);
}

void SysSettingDialog::onBtnOk() {
    const bool allow = m_checkPop->isChecked();
    // Applied before it is written, so the choice holds for this run even when writing fails, as
    // the failure message tells the user.
    PopBoxManage::instance()->setPopEnable(allow);
    // The write returns whether it succeeded, and that choice alone picks the message.
    if (ClientSettings::instance()->setPopDialog(allow ? 1 : 0))
        QSkinMessageBox::showModal(QStringLiteral("保存成功!"), eMessageBoxNotice);
    else
        QSkinMessageBox::showModal(QStringLiteral("保存失败!配置文件无法写入(磁盘已满或文件只读),"
                                                  "这个设置只在本次运行中有效。"),
                                   eMessageBoxNotice);
}
