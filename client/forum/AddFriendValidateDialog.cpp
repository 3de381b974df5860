/*
 * Shows the forum's validation page for one pending friend request in a web view and intercepts
 * the page's links. The accept link, honoured only when it points at the forum's own host and
 * port, asks the forum to make the friendship for the member given to load; the cancel link just
 * closes the window. m_asking stops a second click from starting another request while one is
 * pending. On success the window emits sig_accept, tells the chat server and closes.
 */
#include "forum/AddFriendValidateDialog.h"

#include "core/AccountWindows.h"
#include "core/ForumFriendship.h"
#include "core/PlatformQt.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "forum/ForumLinks.h"

#include "drossel/NetServiceG.h"
#include "vantor/QSkinWebView.h"

#include <QUrl>

AddFriendValidateDialog::AddFriendValidateDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_webView(new QSkinWebView(this)) {
    AccountWindows::add(this);
    resize(395, 130);
    setWindowTitle(QStringLiteral("好友验证"));
    m_webView->setGeometry(1, 30, width() - 2, height() - 32);
    // Direct, because the slot writes cancel through a reference and the view reads it only after
    // the emit returns.
    connect(m_webView, &QSkinWebView::sig_loadLink, this, &AddFriendValidateDialog::onLoadLink,
            Qt::DirectConnection);
}

void AddFriendValidateDialog::load(int fid) {
    m_fid = fid;
    m_webView->setUrl(
        SessionInfo::instance()->getPluginUrl(QStringLiteral("find_friend&do=validate&fid=%1").arg(fid)));
}

// The forum keeps the friendship first; the window stays, and says so, when it did not.
void AddFriendValidateDialog::acceptRequest() {
    // Set before the request so that accept clicks arriving before the callback are ignored.
    m_asking = true;
    askForumFriendship(this, FriendshipChange::Make, m_fid, [this](bool made) {
        m_asking = false;
        // On failure m_fid stays and the window stays open, so a later accept click asks again.
        if (!made) {
            QSkinMessageBox::showModal(QStringLiteral("添加好友失败，请稍后再试"), eMessageBoxNotice);
            return;
        }
        SessionInfo* session = SessionInfo::instance();
        emit sig_accept(m_fid);
        const QString name = session->getUsername();
        // The session's own uid and name report the acceptance; m_fid names the member accepted.
        NetServiceG::inst()->sendAddFriendRet(session->getUid(), m_fid, wide(name), eAddFriendAccepted);
        close();
    });
}

void AddFriendValidateDialog::onLoadLink(const QUrl& url, bool& cancel) {
    const QString text = url.toString();
    if (text.contains(QLatin1String("friend_validate_ok.php")) && isForumAddress(url)) {
        // Stops the view from loading the forum's result page itself.
        cancel = true;
        // The request this window answers is the one it was loaded for, whatever uid the
        // clicked address names.
        if (m_fid == 0)
            close();
        else if (!m_asking)
            acceptRequest();
    } else if (text.contains(QLatin1String("friend_validate_cancel.php"))) {
        close();
    }
}
