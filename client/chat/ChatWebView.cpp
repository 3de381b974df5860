/*
 * Sets up a chat pane's page and view. The page refuses every navigation and new window, and
 * passes clicked links that platform::browserAddress accepts out as a signal, which the view opens
 * through SessionInfo. The view puts the feed object on each fresh script window, loads resource
 * pages with a leading byte order mark stripped, and filters keys and drops.
 */
#include "chat/ChatWebView.h"

#include "core/SessionInfo.h"
#include "win32/Process.h"

#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebSettings>

ChatWebPage::ChatWebPage(QObject* parent) : QWebPage(parent) {
    // Plug-ins may be on for the forum views of the process; a chat pane never runs one.
    settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    // With createWindow returning null as well, a script cannot open a second page.
    settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
}

bool ChatWebPage::acceptNavigationRequest(QWebFrame*, const QNetworkRequest& request, NavigationType type) {
    const QUrl url = request.url();
    if (type == NavigationTypeLinkClicked &&
        !platform::browserAddress(url.toString(QUrl::FullyEncoded).toStdString()).empty())
        emit webLinkClicked(url);
    // False even for the link that was emitted, so the pane itself stays on its page.
    return false;
}

QWebPage* ChatWebPage::createWindow(WebWindowType) {
    return nullptr;
}

ChatWebView::ChatWebView(QWidget* parent) : QWebView(parent) {
    auto* chatPage = new ChatWebPage(this);
    setPage(chatPage);
    connect(chatPage, &ChatWebPage::webLinkClicked, this,
            [](const QUrl& url) { SessionInfo::openUrl(url.toString(QUrl::FullyEncoded)); });
    setAcceptDrops(true);
    QWebFrame* frame = page()->mainFrame();
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
            [this, frame] { frame->addToJavaScriptWindowObject("qt_feed", feed()); });
}

ChatPageFeed* ChatWebView::feed() {
    if (!m_feed)
        m_feed = new ChatPageFeed(this);
    return m_feed;
}

bool ChatWebView::loadChatPage(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString page = QString::fromUtf8(file.readAll());
    // A byte order mark at the start would otherwise become text ahead of the page's markup.
    if (page.startsWith(QChar(0xFEFF)))
        page.remove(0, 1);
    setHtml(page, QUrl());
    return true;
}

void ChatWebView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        triggerPageAction(QWebPage::SelectAll);
        event->accept();
        return;
    }
    QWebView::keyPressEvent(event);
    // Checked after the base handler, so the page still gets Return; accepting it keeps the key
    // from reaching the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void ChatWebView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QWebView::dragEnterEvent(event);
}

void ChatWebView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QWebView::dragMoveEvent(event);
}

void ChatWebView::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QWebView::dropEvent(event);
}
