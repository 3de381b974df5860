/*
 * Connects a host window to a CHtmlViewEx and reports the view's events back to that window.
 * create builds the view inside the Qt widget registered for the owner handle, and the other
 * public calls forward to the view only while it exists. The view calls the On... methods, each of
 * which fills a WebViewEvent and hands it to send, which delivers it to the owner window as the
 * message chosen by setNotify. Because delivery is synchronous, the cancel pointers in the events
 * let the owner's handler stop a navigation or a new window before the view goes on.
 */
#include "holbrin/CHtmlViewExport.h"

#include "CHtmlViewEx.h"

#include <QNetworkRequest>
#include <QWebFrame>

#include <algorithm>

CHtmlViewExport::CHtmlViewExport() = default;

CHtmlViewExport::~CHtmlViewExport() {
    delete m_view; // its destructor clears m_view
}

// create does nothing when a view already exists, when the owner handle maps to no QWidget, or
// when no rectangle is given, so a second call never replaces the first view.
void CHtmlViewExport::create(HWND owner, const RECT* rectangle) {
    auto* parent = dynamic_cast<QWidget*>(platform::windowHandler(owner));
    if (m_view || !parent || !rectangle)
        return;
    m_owner = owner;
    m_view = new CHtmlViewEx(this, parent);
    move(*rectangle);
    m_view->show();
}

void CHtmlViewExport::navigate(const WCHAR* address) {
    if (!m_view || !address)
        return;
    QNetworkRequest request(QUrl(QString::fromUtf16(address)));
    // AlwaysNetwork bypasses the cache, so each navigate fetches the page anew.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_view->load(request);
}

// A message of zero turns notification off: send then returns without delivering anything.
void CHtmlViewExport::setNotify(int message) {
    m_message = message;
}

void CHtmlViewExport::move(RECT rectangle) {
    if (!m_view)
        return;
    // RECT holds edges, not sizes: left 10 and right 110 give a width of 100.
    m_view->setGeometry(rectangle.left, rectangle.top, rectangle.right - rectangle.left,
                        rectangle.bottom - rectangle.top);
    m_view->update();
}

// buffer must hold UrlBufferUnits units; the address is cut to UrlBufferUnits - 1 of them and
// always ends in a zero, and without a view the result is an empty string.
void CHtmlViewExport::getUrl(WCHAR* buffer) const {
    if (!buffer)
        return;
    const QString url = m_view ? m_view->url().toString(QUrl::FullyEncoded) : QString();
    const int units = std::min(url.size(), UrlBufferUnits - 1);
    std::copy_n(reinterpret_cast<const WCHAR*>(url.utf16()), units, buffer);
    buffer[units] = 0;
}

void CHtmlViewExport::goBack() {
    if (m_view)
        m_view->back();
}

void CHtmlViewExport::goForward() {
    if (m_view)
        m_view->forward();
}

void CHtmlViewExport::reload() {
    if (m_view)
        m_view->reload();
}

// The flag is only stored here; the view applies it when its next load starts.
void CHtmlViewExport::showScroll(bool show) {
    if (m_view)
        m_view->setScrollbars(show);
}

HWND CHtmlViewExport::getHwnd() const {
    return m_view ? m_view->handle() : nullptr;
}

void CHtmlViewExport::send(WebViewEvent& event) {
    if (m_message == 0 || !m_owner)
        return;
    // Runs the owner's handler at once: the record lives on this stack until it returns.
    platform::sendMessage(m_owner, static_cast<UINT>(m_message), reinterpret_cast<WPARAM>(&event), 0);
}

// cancel points at the view's own flag; the owner's handler writes a non-zero value through it to
// stop the navigation, and the view reads it after send returns.
void CHtmlViewExport::OnBeforeNavigate(const std::u16string& url, std::int32_t* cancel) {
    WebViewEvent event;
    event.kind = eWebViewBeforeNavigate;
    event.url = url;
    event.cancel = cancel;
    send(event);
}

void CHtmlViewExport::OnNewWindow2(const std::u16string& url, std::int32_t* cancel) {
    WebViewEvent event;
    event.kind = eWebViewNewWindow2;
    event.url = url;
    event.cancel = cancel;
    send(event);
}

void CHtmlViewExport::OnNavigateComplete(const std::u16string& url) {
    WebViewEvent event;
    event.kind = eWebViewNavigateComplete;
    event.url = url;
    send(event);
}

void CHtmlViewExport::OnNavigateError(const std::u16string& url) {
    WebViewEvent event;
    event.kind = eWebViewNavigateError;
    event.url = url;
    send(event);
}

void CHtmlViewExport::OnDocumentComplete(const std::u16string& url, const std::u16string& html) {
    WebViewEvent event;
    event.kind = eWebViewDocumentComplete;
    event.url = url;
    event.extra = html;
    send(event);
}

// The event also carries the view's current address, read at the moment the title changes.
void CHtmlViewExport::OnTitleChange(const std::u16string& title) {
    WebViewEvent event;
    event.kind = eWebViewTitleChange;
    if (m_view) {
        const QString url = m_view->url().toString(QUrl::FullyEncoded);
        event.url.assign(reinterpret_cast<const char16_t*>(url.utf16()),
                         static_cast<std::size_t>(url.size()));
    }
    event.text = title;
    send(event);
}

// A status text event carries no address.
void CHtmlViewExport::OnStatusTextChange(const std::u16string& text) {
    WebViewEvent event;
    event.kind = eWebViewStatusTextChange;
    event.text = text;
    send(event);
}
