#pragma once
// A web page's cookie jar over the process's one cookie store (platform/win32 Internet.h),
// which the forum requests (libcurl) use too: a session a page opens holds for the requests,
// and the other way round. It keeps nothing itself, so every page may have its own jar.
#include <QNetworkCookieJar>

class QWebPage;

class SharedCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit SharedCookieJar(QObject* parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

    // Gives the page's network access a jar of this kind.
    static void attachTo(QWebPage* page);
};
