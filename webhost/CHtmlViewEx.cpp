#include "CHtmlViewEx.h"

#include "holbrin/CHtmlViewExport.h"
#include "holbrin/SharedCookieJar.h"
#include "win32/Process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

#include <functional>
#include <utility>

namespace {

std::u16string u16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// What a script's window.open gets: a page that shows nothing. The address it is sent to while
// window.open runs is the one the script asked for; the page is gone when the event loop next
// runs, so a later change of its location opens nothing.
class NewWindowCatcher : public QWebPage {
public:
    NewWindowCatcher(QObject* parent, std::function<void(const QUrl&)> open)
        : QWebPage(parent), m_open(std::move(open)) {
        settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
        deleteLater();
    }

protected:
    bool acceptNavigationRequest(QWebFrame*, const QNetworkRequest& request, NavigationType) override {
        if (m_open)
            std::exchange(m_open, nullptr)(request.url());
        return false;
    }

private:
    std::function<void(const QUrl&)> m_open;
};

} // namespace

HostedNetworkAccess::HostedNetworkAccess(QObject* parent) : QNetworkAccessManager(parent) {
    setCookieJar(new SharedCookieJar(this));
}

QNetworkRequest HostedNetworkAccess::withoutForeignReferer(const QNetworkRequest& request) {
    const QByteArray referer = request.rawHeader("Referer");
    if (referer.isEmpty())
        return request;
    const QUrl from(QString::fromLatin1(referer));
    const QUrl to = request.url();
    if (from.scheme() == to.scheme() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
        from.port() == to.port())
        return request;
    QNetworkRequest stripped(request);
    stripped.setRawHeader("Referer", QByteArray());
    return stripped;
}

QNetworkReply* HostedNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
                                                  QIODevice* data) {
    return QNetworkAccessManager::createRequest(op, withoutForeignReferer(request), data);
}

HostedWebPage::HostedWebPage(CHtmlViewExport* owner, QObject* parent) : UserLinkPage(parent), m_owner(owner) {
    setNetworkAccessManager(new HostedNetworkAccess(this));
}

bool HostedWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                            NavigationType type) {
    if (!frame) {
        // A link or a form that asks for a new window, the user's: the owner may stop it;
        // otherwise the address goes to the user's browser, as a new browser window would show it.
        if (isUserLink(request.url()) || (type == NavigationTypeFormSubmitted && userActivates()))
            openInBrowser(request.url());
        return false;
    }
    std::int32_t cancel = 0;
    m_owner->OnBeforeNavigate(u16(request.url().toString(QUrl::FullyEncoded)), &cancel);
    if (cancel != 0)
        return false;
    return QWebPage::acceptNavigationRequest(frame, request, type);
}

QWebPage* HostedWebPage::createWindow(WebWindowType) {
    // WebKit's pop-up blocker lets through a script's window while any of the user's input is
    // handled (a press, a key): only the user's click or Enter on a link or button counts.
    if (!userActivates())
        return nullptr;
    return new NewWindowCatcher(this, [this](const QUrl& url) { openInBrowser(url); });
}

void HostedWebPage::openInBrowser(const QUrl& url) {
    if (newWindowCancelled(url))
        return;
    const std::string address = platform::browserAddress(url.toString(QUrl::FullyEncoded).toStdString());
    if (!address.empty())
        platform::openUrl(address);
}

bool HostedWebPage::newWindowCancelled(const QUrl& url) {
    std::int32_t cancel = 0;
    m_owner->OnNewWindow2(url.isEmpty() ? std::u16string() : u16(url.toString(QUrl::FullyEncoded)), &cancel);
    return cancel != 0;
}

CHtmlViewEx::CHtmlViewEx(CHtmlViewExport* owner, QWidget* parent) : UserLinkView(parent), m_owner(owner) {
    auto* page = new HostedWebPage(owner, this);
    setPage(page);
    QWebSettings* s = page->settings();
    s->setAttribute(QWebSettings::JavascriptEnabled, true);
    s->setAttribute(QWebSettings::PluginsEnabled, false);
    // window.open only within a user's click; those windows open in the user's browser.
    s->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    m_handle = platform::registerWindow(this, u"Holbrin.View");

    QWebFrame* frame = page->mainFrame();
    connect(frame, &QWebFrame::urlChanged, this,
            [this](const QUrl& url) { m_owner->OnNavigateComplete(u16(url.toString(QUrl::FullyEncoded))); });
    connect(frame, &QWebFrame::titleChanged, this,
            [this](const QString& title) { m_owner->OnTitleChange(u16(title)); });
    connect(page, &QWebPage::statusBarMessage, this,
            [this](const QString& text) { m_owner->OnStatusTextChange(u16(text)); });
    connect(page, &QWebPage::loadStarted, this, &CHtmlViewEx::onLoadStarted);
    connect(page, &QWebPage::loadFinished, this, &CHtmlViewEx::onLoadFinished);
    connect(page->networkAccessManager(), &QNetworkAccessManager::finished, this,
            &CHtmlViewEx::onReplyFinished);
}

CHtmlViewEx::~CHtmlViewEx() {
    // QWebView's destructor ends the page, which breaks off its loads with signals: none may
    // reach this view, half destroyed by then, nor its owner.
    QWebPage* page = this->page();
    page->networkAccessManager()->disconnect(this);
    page->mainFrame()->disconnect(this);
    page->disconnect(this);
    platform::unregisterWindow(m_handle);
    m_owner->m_view = nullptr;
}

void CHtmlViewEx::onLoadStarted() {
    m_failed = false;
    applyScrollbars(); // the new document takes the flag as it stands now
}

void CHtmlViewEx::applyScrollbars() {
    const Qt::ScrollBarPolicy policy = m_scrollbars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, policy);
    page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, policy);
}

void CHtmlViewEx::onReplyFinished(QNetworkReply* reply) {
    // WebKit shows an error page's body as a normal document: its status is the failure.
    if (reply->request().originatingObject() != page()->mainFrame())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400 && !m_failed) {
        m_failed = true;
        m_owner->OnNavigateError(u16(reply->url().toString(QUrl::FullyEncoded)));
    }
}

void CHtmlViewEx::onLoadFinished(bool ok) {
    QWebFrame* frame = page()->mainFrame();
    // A failed load still ends in a document, the one the view shows in its place: the failure
    // is reported first, then the document's completion under the address that failed.
    const QUrl url = ok ? frame->url() : frame->requestedUrl();
    if (!ok && !m_failed) {
        m_failed = true;
        m_owner->OnNavigateError(u16(url.toString(QUrl::FullyEncoded)));
    }
    // The document's HTML only when someone reads it.
    const QString html = m_owner->notifying() ? frame->documentElement().toOuterXml() : QString();
    m_owner->OnDocumentComplete(u16(url.toString(QUrl::FullyEncoded)), u16(html));
}
