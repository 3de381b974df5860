#include "forum/MemberInfoMiniDialog.h"

#include "drossel/InfoManage.h"
#include "vantor/QSkinLabel.h"

#include <QLabel>

MemberInfoMiniDialog::MemberInfoMiniDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(250, 100);
    m_head = new QSkinLabel(this);
    m_head->setGeometry(5, 5, 80, 80);
    m_head->setImg(QStringLiteral("Skins/DefBuddyHeadPic.png"));
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setGeometry(100, 5, 140, 50);
    m_level = new QLabel(this);
    m_level->setTextFormat(Qt::PlainText);
    m_level->setGeometry(100, 55, 140, 30);
}

void MemberInfoMiniDialog::setUid(int uid) {
    if (uid == 0)
        return;
    m_uid = uid;
    const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid);
    if (!info)
        return;
    m_name->setText(QString::fromStdU16String(info->username));
    m_level->setText(QString::fromStdU16String(info->grouptitle));
    if (!info->headpath.empty())
        m_head->setImg(QString::fromStdU16String(info->headpath));
}
