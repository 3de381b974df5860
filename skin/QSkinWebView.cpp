#include "vantor/QSkinWebView.h"

#include "vantor/QSkinErrorPage.h"
#include "vantor/QSkinNetworkAccess.h"
#include "win32/Process.h"

#include <QWebFrame>
#include <QWebSettings>

namespace {
bool g_developerExtras = false;
} // namespace

QSkinWebPage::QSkinWebPage(QObject* parent) : UserLinkPage(parent) {
    // The error page comes after the failed load started, within it: the next load starts anew.
    connect(mainFrame(), &QWebFrame::loadStarted, this, [this] { m_showsLoadError = false; });
}

bool QSkinWebPage::supportsExtension(Extension extension) const {
    return extension == ErrorPageExtension || QWebPage::supportsExtension(extension);
}

bool QSkinWebPage::extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output) {
    if (extension != ErrorPageExtension || !option || !output)
        return QWebPage::extension(extension, option, output);
    const auto* failure = static_cast<const ErrorPageExtensionOption*>(option);
    if (failure->frame == mainFrame())
        m_showsLoadError = true;
    QSkinErrorPage::fill(*failure, *static_cast<ErrorPageExtensionReturn*>(output));
    return true;
}

bool QSkinWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                           NavigationType type) {
    bool cancel = false;
    if (type == NavigationTypeLinkClicked && isUserLink(request.url())) {
        if (!frame)
            emit openLink(request.url(), cancel); // asks for a new window
        else if (frame == mainFrame())
            emit loadLink(request.url(), cancel);
    }
    if (cancel)
        return false;
    return QWebPage::acceptNavigationRequest(frame, request, type);
}

void QSkinWebView::setDeveloperExtrasEnabled(bool enabled) {
    g_developerExtras = enabled;
}

QSkinWebView::QSkinWebView(QWidget* parent) : UserLinkView(parent) {
    auto page = new QSkinWebPage(this);
    page->setNetworkAccessManager(QSkinNetworkAccess::instance());
    setPage(page);

    // Per view, so other views of the process (the chat pages) keep their own settings.
    QWebSettings* s = page->settings();
    s->setAttribute(QWebSettings::JavascriptEnabled, true);
    s->setAttribute(QWebSettings::PluginsEnabled, false);
    s->setAttribute(QWebSettings::DeveloperExtrasEnabled, g_developerExtras);
    // A link to a new window opens only from the user's click, never from the page's script.
    s->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);

    connect(page, &QSkinWebPage::loadLink, this, &QSkinWebView::onLoadLink);
    connect(page, &QSkinWebPage::openLink, this, &QSkinWebView::onOpenLink);
    connect(page, &QWebPage::loadProgress, this, &QSkinWebView::onLoadProgress);
    connect(page, &QWebPage::loadStarted, this, &QSkinWebView::onLoadStarted);
    connect(page, &QWebPage::loadFinished, this, &QSkinWebView::onLoadFinished);
    connect(page, &QWebPage::contentsChanged, this, &QSkinWebView::onContentsChanged);
}

QSkinWebView::~QSkinWebView() {
    // QWebView's destructor ends the page, which breaks off its loads with signals: none may
    // reach this view, half destroyed by then, nor those it signals.
    page()->disconnect(this);
}

void QSkinWebView::setUrl(const QString& url) {
    QWebView::setUrl(QUrl(url));
}

bool QSkinWebView::showsLoadError() const {
    const auto* skinPage = qobject_cast<const QSkinWebPage*>(page());
    return skinPage && skinPage->showsLoadError();
}

void QSkinWebView::showScroll(bool show) {
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    QWebFrame* frame = page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, policy);
    frame->setScrollBarPolicy(Qt::Horizontal, policy);
}

void QSkinWebView::onLoadLink(const QUrl& url, bool& cancel) {
    emit sig_loadLink(url, cancel);
}

void QSkinWebView::onOpenLink(const QUrl& url, bool& cancel) {
    emit sig_openLink(url, cancel);
    if (cancel)
        return;
    const std::string address = platform::browserAddress(url.toString(QUrl::FullyEncoded).toStdString());
    if (!address.empty())
        platform::openUrl(address);
}

void QSkinWebView::onLoadProgress(int) {}

void QSkinWebView::onLoadStarted() {
    emit sig_loadStarted(url().toString());
}

void QSkinWebView::onContentsChanged() {}

void QSkinWebView::onLoadFinished(bool) {
    emit sig_loadFinished(url().toString());
}
