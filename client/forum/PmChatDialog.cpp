/*
 * Shows the short-message conversation with one member in a web view. setUid loads that member's
 * page and titles the window with their name when the buddy list knows them.
 */
#include "forum/PmChatDialog.h"

#include "core/SessionInfo.h"
#include "drossel/InfoManage.h"
#include "vantor/QSkinWebView.h"

PmChatDialog::PmChatDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(500, 400);
    setWindowTitle(QStringLiteral("短消息"));
    m_web = new QSkinWebView(this);
    m_web->setGeometry(1, 34, width() - 2, height() - 35);
}

void PmChatDialog::setUid(int uid) {
    m_uid = uid;
    m_web->setUrl(
        SessionInfo::instance()->getPluginUrl(QStringLiteral("add_pm&type=show&uidto=%1").arg(uid)));
    // An unknown uid keeps the default title 短消息.
    if (const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid))
        setWindowTitle(QString::fromStdU16String(info->username));
}
