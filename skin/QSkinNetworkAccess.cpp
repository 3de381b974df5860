/*
 * Gives the process one shared QNetworkAccessManager, created on first use as a child of the
 * application object. It removes the Referer header from every request whose referring page
 * differs from the target in scheme, host or port.
 */
#include "vantor/QSkinNetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

QSkinNetworkAccess::QSkinNetworkAccess(QObject* parent) : QNetworkAccessManager(parent) {}

namespace {
// A QPointer becomes null if the manager is deleted, so instance then creates a new one.
QPointer<QSkinNetworkAccess> g_access;
} // namespace

QSkinNetworkAccess* QSkinNetworkAccess::instance() {
    if (!g_access)
        g_access = new QSkinNetworkAccess(QCoreApplication::instance());
    return g_access;
}

void QSkinNetworkAccess::forgetCookies() {
    if (g_access)
        g_access->setCookieJar(new QNetworkCookieJar); // the manager deletes the old jar
}

QNetworkRequest QSkinNetworkAccess::withoutForeignReferer(const QNetworkRequest& request) {
    static const QByteArray kReferer("Referer");
    if (!request.hasRawHeader(kReferer))
        return request;
    const QUrl from(QString::fromLatin1(request.rawHeader(kReferer)));
    const QUrl to = request.url();
    const bool sameOrigin = from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0 &&
                            from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
                            from.port(-1) == to.port(-1);
    if (sameOrigin)
        return request;
    QNetworkRequest stripped(request);
    // An empty value removes the header from the request copy.
    stripped.setRawHeader(kReferer, QByteArray());
    return stripped;
}

QNetworkReply* QSkinNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
                                                 QIODevice* data) {
    return QNetworkAccessManager::createRequest(op, withoutForeignReferer(request), data);
}
