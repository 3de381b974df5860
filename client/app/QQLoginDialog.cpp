#include "app/QQLoginDialog.h"

#include "core/SessionInfo.h"

#include <QUrl>

namespace {
// Set when the page reached the callback; the next navigation is the second success. Shared
// by all windows, as only one is open at a time; loadLoginPage clears it for each attempt.
bool g_callbackSeen = false;
} // namespace

QQLoginDialog::QQLoginDialog(QWidget* parent)
    : BaseWindow(parent, false, QColor(80, 80, 80, 255)), m_view(std::make_unique<CHtmlViewExport>()) {
    resize(700, 480);
    setWindowTitle(QStringLiteral("QQ登陆"));
    m_handle = platform::registerWindow(this, u"QQLoginDialog");
    const RECT area{0, 30, width(), height()};
    m_view->create(m_handle, &area);
    m_view->showScroll(false);
    m_view->setNotify(static_cast<int>(ViewNotifyMessage));
}

QQLoginDialog::~QQLoginDialog() {
    m_view.reset();
    platform::unregisterWindow(m_handle);
}

void QQLoginDialog::loadLoginPage() {
    g_callbackSeen = false;
    const QString address =
        SessionInfo::instance()->getSiteUrl() + QStringLiteral("/plugin.php?id=quol:qq_login");
    m_view->navigate(reinterpret_cast<const WCHAR*>(address.utf16()));
}

LRESULT QQLoginDialog::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    LRESULT result = 0;
    winEvent(message, wParam, &result);
    return result;
}

bool QQLoginDialog::winEvent(UINT message, WPARAM wParam, LRESULT*) {
    if (message != ViewNotifyMessage || wParam == 0)
        return false;
    const auto* event = reinterpret_cast<const WebViewEvent*>(wParam);
    if (event->kind != eWebViewBeforeNavigate)
        return false;
    const QString address = QString::fromUtf16(event->url.data(), static_cast<int>(event->url.size()));
    if (address.contains(QLatin1String(CallbackText)) && isForumCallback(address)) {
        g_callbackSeen = true;
        hide();
        emit sig_qqlogin_success();
    } else if (g_callbackSeen) {
        g_callbackSeen = false;
        emit sig_qqlogin_success();
    }
    return false;
}

bool QQLoginDialog::isForumCallback(const QString& address) const {
    // A page of another host could name the callback text in its own address.
    const QUrl target(address);
    const QUrl site(SessionInfo::instance()->getSiteUrl());
    return target.isValid() && site.isValid() && target.scheme() == site.scheme() &&
           target.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           target.port(target.scheme() == QLatin1String("https") ? 443 : 80) ==
               site.port(site.scheme() == QLatin1String("https") ? 443 : 80);
}
