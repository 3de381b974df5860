#include "vantor/QSkinWebView.h"

#include "vantor/QSkinErrorPage.h"
#include "vantor/QSkinNetworkAccess.h"
#include "win32/Process.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

#include <utility>

namespace {
bool g_developerExtras = false;

bool isUserInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

bool isEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The address of the focused link of `frame`; empty when no link has the focus. Read from the
// element, not from the page's script, which may answer anything.
QUrl focusedLink(QWebFrame* frame) {
    if (!frame)
        return QUrl();
    for (const QWebElement& link : frame->findAllElements(QStringLiteral("a[href], area[href]"))) {
        if (link.hasFocus())
            return frame->baseUrl().resolved(QUrl(link.attribute(QStringLiteral("href")).trimmed()));
    }
    return QUrl();
}
} // namespace

QSkinWebPage::QSkinWebPage(QObject* parent) : QWebPage(parent) {}

QUrl QSkinWebPage::userLinkOf(const QEvent* event) const {
    if (isEnter(event)) {
        // A link the page's script focused (between two keys, as the page loaded) may lie
        // where the user sees nothing.
        const QUrl focused = focusedLink(currentFrame());
        return focused == m_userFocus ? focused : QUrl();
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return QUrl();
    // Read before the page sees the event: its handlers may move or change what lies there.
    return mainFrame()->hitTestContent(static_cast<const QMouseEvent*>(event)->pos()).linkUrl();
}

// WebKit follows a link the user clicks while it handles the click or the key, and a link the
// page's handlers click meanwhile too: only the one the input landed on is the user's.
bool QSkinWebPage::event(QEvent* event) {
    if (!isUserInput(event))
        return QWebPage::event(event);
    const QUrl outer = std::exchange(m_userLink, userLinkOf(event));
    const bool handled = QWebPage::event(event);
    if (event->type() == QEvent::MouseButtonPress) {
        const QUrl focused = focusedLink(currentFrame());
        m_userFocus = focused == m_userLink ? focused : QUrl();
    }
    m_userLink = outer;
    return handled;
}

void QSkinWebPage::userMovedFocus() {
    m_userFocus = focusedLink(currentFrame());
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
    if (type == NavigationTypeLinkClicked && !m_userLink.isEmpty() && request.url() == m_userLink) {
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

QSkinWebView::~QSkinWebView() {
    // QWebView's destructor ends the page, which breaks off its loads with signals: none may
    // reach this view, half destroyed by then, nor those it signals.
    page()->disconnect(this);
}

void QSkinWebView::setUrl(const QString& url) {
    QWebView::setUrl(QUrl(url));
}

void QSkinWebView::showScroll(bool show) {
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    QWebFrame* frame = page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, policy);
    frame->setScrollBarPolicy(Qt::Horizontal, policy);
}

// Tab reaches the page here, not through its event().
bool QSkinWebView::focusNextPrevChild(bool next) {
    const bool moved = QWebView::focusNextPrevChild(next);
    if (auto* skinPage = qobject_cast<QSkinWebPage*>(page()))
        skinPage->userMovedFocus();
    return moved;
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
