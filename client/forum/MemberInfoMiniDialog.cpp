/*
 * Lays out a fixed 250×280 member card whose labels and web place sit at absolute positions;
 * setUid fills them from the buddy table and points the page at the member's forum plug-in
 * address.
 */
#include "forum/MemberInfoMiniDialog.h"

#include "core/SessionInfo.h"

#include "drossel/InfoManage.h"
#include "vantor/QSkinLabel.h"
#include "vantor/QSkinWebPlace.h"
#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>

MemberInfoMiniDialog::MemberInfoMiniDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_labelGroupIcon(new QLabel(this)),
      m_head(new QSkinLabel(this)), m_name(new QLabel(this)),
      m_level(new QLabel(QStringLiteral("等级: 管理员"), this)), m_web(new QSkinWebPlace(this)) {
    // The child positions below all assume this size.
    resize(250, 280);
    setBg(QStringLiteral("Skins/member_info_min_bg.png"));
    m_labelGroupIcon->setObjectName(QStringLiteral("labelGroupIcon"));
    m_labelGroupIcon->setPixmap(QPixmap(QStringLiteral("Skins/lv.png")));
    m_labelGroupIcon->setScaledContents(true);
    m_labelGroupIcon->setGeometry(100, 58, 20, 20);
    m_head->setImg(QStringLiteral("Skins/DefBuddyHeadPic.png"));
    m_head->setGeometry(5, 5, 80, 80);
    m_name->setGeometry(100, 5, 180, 50);
    // The header behind the name and group is blue: white text, as on the room window.
    for (QLabel* onHeader : {m_name, m_level}) {
        QPalette palette = onHeader->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        onHeader->setPalette(palette);
    }
    // The group title is forum text; the name goes in escaped below.
    m_level->setTextFormat(Qt::PlainText);
    m_level->setGeometry(130, 55, 100, 30);
    // The page fills the area below the header, one pixel in from each side: 248×183 at the card's
    // size.
    m_web->setGeometry(1, 95, width() - 2, height() - 97);
    // Each view the place makes hides its scroll bars.
    connect(m_web, &QSkinWebPlace::sig_view_made, this, [](QSkinWebView* view) { view->showScroll(false); });
}

QSkinWebView* MemberInfoMiniDialog::webView() const {
    return m_web->view();
}

bool MemberInfoMiniDialog::hasWebView() const {
    return m_web->hasView();
}

void MemberInfoMiniDialog::setUid(int uid) {
    if (uid == 0)
        return;
    m_uid = uid;
    const BUDDY_INFO* info = BuddyInfoManage::inst()->getInfo(uid);
    if (!info)
        return;
    // The name label takes rich text for the font size, so the user name is HTML-escaped inside
    // it.
    m_name->setText(QStringLiteral("<font size=\"16\">%1</font>")
                        .arg(QString::fromStdU16String(info->username).toHtmlEscaped()));
    m_level->setText(QString::fromStdU16String(info->grouptitle));
    // An empty head path keeps the picture already shown, the default one for the first member.
    if (!info->headpath.empty())
        m_head->setImg(QString::fromStdU16String(info->headpath));
    // Loaded while the card waits to show.
    m_web->view()->setUrl(
        SessionInfo::instance()->getPluginUrl(QStringLiteral("member_info_mini&uidto=%1").arg(uid)));
}
