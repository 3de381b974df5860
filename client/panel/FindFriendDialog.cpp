/*
 * Two pages of the forum plug-in live here, each addressed through SessionInfo's plug-in URL. The
 * find-friend window stops the page's add-friend links and turns them into friend requests after
 * checking the uid. The forum board tab hands every new-window link to openForumLink. Both hook
 * their web view's link signals with direct connections, so the `cancel` flag a slot sets is seen
 * by the view once the slot returns.
 */
#include "panel/FindFriendDialog.h"

#include "core/AccountWindows.h"
#include "core/OmbreyEx.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "drossel/NetServiceG.h"
#include "forum/ForumLinks.h"
#include "vantor/QSkinWebPlace.h"
#include "vantor/QSkinWebView.h"

#include <QUrl>

FindFriendDialog::FindFriendDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    AccountWindows::add(this);
    resize(700, 480);
    setWindowTitle(QStringLiteral("查找好友"));
    m_web = new QSkinWebView(this);
    m_web->setGeometry(1, 30, width() - 2, height() - 31);
    m_web->setUrl(SessionInfo::instance()->getPluginUrl(QStringLiteral("find_friend&do=input")));
    // A direct connection runs the slot inside the view's emit. That is what lets the slot's write
    // to `cancel` reach the view before it decides whether to follow the link.
    connect(m_web, &QSkinWebView::sig_loadLink, this, &FindFriendDialog::onLoadLink, Qt::DirectConnection);
    connect(m_web, &QSkinWebView::sig_openLink, this, &FindFriendDialog::onOpenLink, Qt::DirectConnection);
}

void FindFriendDialog::onLoadLink(const QUrl& url, bool& cancel) {
    const QString text = url.toString();
    if (!text.contains(QLatin1String("haoyou.php")))
        return;
    // Every haoyou.php link is kept from loading, even when its uid turns out to be missing or
    // invalid; links to other pages load normally.
    cancel = true;
    // getIntParam reads the uid parameter from the whole address. For example, "haoyou.php?uid=42"
    // gives 42, and a result of 0 or less ends here without a message.
    const int uid = getIntParam(text.toUtf8().constData(), "uid");
    if (uid <= 0)
        return;
    const int own = SessionInfo::instance()->getUid();
    // The checks run in order: the own account first, then an existing buddy, and only then is a
    // request sent.
    if (uid == own) {
        QSkinMessageBox::showModal(QStringLiteral("不能添加自己为好友!"), eMessageBoxNotice);
    } else if (BuddyInfoManage::inst()->isExist(uid)) {
        QSkinMessageBox::showModal(QStringLiteral("你们已经是好友!"), eMessageBoxNotice);
    } else {
        NetServiceG::inst()->sendAddFriend(own, uid);
        QSkinMessageBox::showModal(QStringLiteral("已发出申请,请等待对方回应!"), eMessageBoxNotice);
    }
}

void FindFriendDialog::onOpenLink(const QUrl&, bool&) {}

ForumListDialog::ForumListDialog(QWidget* parent) : QWidget(parent) {
    resize(300, 200);
    m_resize.create(this);
    m_web = new QSkinWebPlace(this); // a tab of the panel: made and loaded when first chosen
    m_web->setGeometry(0, 0, width(), height() - 2);
    m_web->setUrl(SessionInfo::instance()->getPluginUrl(QStringLiteral("forum_list")));
    // The view is made later than the place, so the link hook is attached when sig_view_made hands
    // the view over.
    connect(m_web, &QSkinWebPlace::sig_view_made, this, [this](QSkinWebView* view) {
        connect(view, &QSkinWebView::sig_openLink, this, &ForumListDialog::onWebThreadOpenUrl,
                Qt::DirectConnection);
    });
    m_resize.addCtrl(m_web, false, false, true, true);
}

QSkinWebView* ForumListDialog::webView() const {
    return m_web->view();
}

ForumListDialog::~ForumListDialog() {
    // The dialog leaves the web notification list before it goes, so no reply is handed to a
    // destroyed object.
    WebServices::instance()->removeNotify(this);
}

void ForumListDialog::web_data_resp(QString reply, EnWebType) {
    OmbreyEx xml;
    xml.setXml(reply);
}

void ForumListDialog::onWebThreadOpenUrl(const QUrl& url, bool& cancel) {
    // Every new-window link is cancelled here and given to openForumLink, so none of them opens
    // inside the panel.
    cancel = true;
    openForumLink(url);
}

void ForumListDialog::resizeEvent(QResizeEvent*) {
    m_resize.resing();
}
