/*
 * Hosts a native HTML view in a platform window registered for this dialog. The view reports
 * navigation events as ViewNotifyMessage, with an event pointer in wParam, and handleMessage
 * passes them to winEvent. When a load completes or fails, a queued sig_close_delay hides the
 * window after the view's callback has returned.
 */
#include "panel/QQChatLoadDialog.h"

#include "drossel/InfoManage.h"
#include "panel/QQChildDialog.h"

QQChatLoadDialog::QQChatLoadDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80)), m_view(std::make_unique<CHtmlViewExport>()) {
    resize(500, 400);
    setWindowTitle(QStringLiteral("加载QQ对话..."));
    m_handle = platform::registerWindow(this, u"QQChatLoadDialog");
    // The view fills the window below the 30-pixel title strip.
    const RECT area{0, 30, width(), height()};
    m_view->create(m_handle, &area);
    m_view->showScroll(false);
    m_view->setNotify(static_cast<int>(ViewNotifyMessage));
    connect(this, &QQChatLoadDialog::sig_close_delay, this, &QQChatLoadDialog::onCloseDelay,
            Qt::QueuedConnection);
}

QQChatLoadDialog::~QQChatLoadDialog() {
    // The view is destroyed before its host window is unregistered, so it never outlives the
    // handle it was made in.
    m_view.reset();
    platform::unregisterWindow(m_handle);
}

void QQChatLoadDialog::loadChat(int uid) {
    const BUDDY_INFO* buddy = BuddyInfoManage::inst()->getInfo(uid);
    if (!buddy)
        return;
    // The number comes from the forum: only a plain QQ number makes an address.
    const QString link = QQChildDialog::qqChatLink(QString::fromStdU16String(buddy->qq));
    if (link.isEmpty())
        return;
    // utf16() stays valid for this call, because `link` lives until the function returns.
    m_view->navigate(reinterpret_cast<const WCHAR*>(link.utf16()));
}

LRESULT QQChatLoadDialog::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    LRESULT result = 0;
    winEvent(message, wParam, &result);
    return result;
}

bool QQChatLoadDialog::winEvent(UINT message, WPARAM wParam, LRESULT* result) {
    if (message != ViewNotifyMessage || wParam == 0)
        return false;
    const auto* event = reinterpret_cast<const WebViewEvent*>(wParam);
    if (event->kind != eWebViewNavigateError && event->kind != eWebViewDocumentComplete)
        return false;
    emit sig_close_delay();
    if (result)
        *result = 1;
    return true;
}

void QQChatLoadDialog::onCloseDelay() {
    hide();
}
