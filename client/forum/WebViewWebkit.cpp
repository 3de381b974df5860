/*
 * Forwards each page call to a skinned WebKit view made as a child of the host; this object owns
 * it and deletes it in its destructor.
 */
#include "forum/WebViewWebkit.h"

#include "vantor/QSkinWebView.h"

#include <QUrl>

WebViewWebkit::WebViewWebkit(QWidget* host) : m_view(new QSkinWebView(host)) {}

WebViewWebkit::~WebViewWebkit() {
    delete m_view;
}

void WebViewWebkit::setGeometry(int x, int y, int w, int h) {
    m_view->setGeometry(x, y, w, h);
}

// The view keeps its own scroll-bar setting.
void WebViewWebkit::navigate(const QString& url, bool) {
    m_view->setUrl(QUrl(url).toString());
}

QString WebViewWebkit::getUrl() {
    return m_view->url().toString();
}
