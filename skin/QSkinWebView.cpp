#include "vantor/QSkinWebView.h"

#include "vantor/QSkinErrorPage.h"
#include "vantor/QSkinNetworkAccess.h"

#include <QDesktopServices>
#include <QEvent>
#include <QWebFrame>
#include <QWebSettings>

namespace {
bool g_developerExtras = false;

// Only web addresses leave the view for the system browser.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

QSkinWebPage::QSkinWebPage(QObject* parent) : QWebPage(parent) {}

// The input events through which a user clicks a link: WebKit follows the link while it
// handles one of them.
bool QSkinWebPage::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        ++m_userInput;
        const bool handled = QWebPage::event(event);
        --m_userInput;
        return handled;
    }
    default:
        return QWebPage::event(event);
    }
}

bool QSkinWebPage::supportsExtension(Extension extension) const {
    return extension == ErrorPageExtension || QWebPage::supportsExtension(extension);
}

bool QSkinWebPage::extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output) {
    if (extension != ErrorPageExtension || !option || !output)
        return QWebPage::extension(extension, option, output);
    QSkinErrorPage::fill(*static_cast<const ErrorPageExtensionOption*>(option),
                         *static_cast<ErrorPageExtensionReturn*>(output));
    return true;
}

bool QSkinWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                           NavigationType type) {
    bool cancel = false;
    if (type == NavigationTypeLinkClicked && m_userInput > 0) {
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

QSkinWebView::QSkinWebView(QWidget* parent) : QWebView(parent) {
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

QSkinWebView::~QSkinWebView() = default;

void QSkinWebView::setUrl(const QString& url) {
    QWebView::setUrl(QUrl(url));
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
    if (!cancel && isWebAddress(url))
        QDesktopServices::openUrl(url);
}

void QSkinWebView::onLoadProgress(int) {}

void QSkinWebView::onLoadStarted() {
    emit sig_loadStarted(url().toString());
}

void QSkinWebView::onContentsChanged() {}

void QSkinWebView::onLoadFinished(bool) {
    emit sig_loadFinished(url().toString());
}
