/*
 * Builds the HTML that a QWebPage shows in place of a page that failed to load. reasonOf picks a
 * message from the error's domain and code, and shownAddress strips user info, query and fragment
 * from the failed URL. fill HTML-escapes both, puts them into a UTF-8 page with a reload button,
 * and writes that page, its type and its base URL into the extension's return.
 */
#include "vantor/QSkinErrorPage.h"

#include <QNetworkReply>

namespace QSkinErrorPage {
namespace {

QString reasonOf(const QWebPage::ErrorPageExtensionOption& in) {
    // HTTP errors show their status code, and every other domain apart from network errors gets
    // one generic message. Only network errors are told apart by their code, with a general
    // fallback for codes not listed.
    if (in.domain == QWebPage::Http)
        return QStringLiteral("服务器出错了 (HTTP %1)。").arg(in.error);
    if (in.domain != QWebPage::QtNetwork)
        return QStringLiteral("这个页面无法打开。");
    switch (in.error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("服务器拒绝了连接,论坛可能暂时没有运行。");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器中断了连接。");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器,请检查网址。");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接服务器超时。");
    default:
        return QStringLiteral("网络出错了,页面无法打开。");
    }
}

} // namespace

QString shownAddress(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

void fill(const QWebPage::ErrorPageExtensionOption& in, QWebPage::ErrorPageExtensionReturn& out) {
    // The button reloads the page, which asks again for the address that failed (the page's
    // own address stays that one): the credentials are in no link and no text of the page.
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>无法打开页面</title>"
            "<style>body{font-family:\"Microsoft YaHei\",\"WenQuanYi Micro Hei\",sans-serif;"
            "font-size:13px;color:#333;margin:40px 24px;}h1{font-size:18px;font-weight:normal;}"
            ".address{color:#888;word-break:break-all;}</style></head><body>"
            "<h1>无法打开页面</h1><p>%1</p><p>请检查网络连接,稍后再试。</p>"
            "<p><button id=\"retry\" type=\"button\" onclick=\"location.reload()\">重新加载</button></p>"
            "<p class=\"address\">%2</p></body></html>")
            .arg(reasonOf(in).toHtmlEscaped(), shownAddress(in.url).toHtmlEscaped());
    out.contentType = QStringLiteral("text/html");
    out.encoding = QStringLiteral("utf-8");
    out.baseUrl = in.url;
    out.content = page.toUtf8();
}

} // namespace QSkinErrorPage
