/*
 * A cookie jar that keeps no cookies of its own: each lookup rebuilds them from the platform's
 * line store, and each accepted cookie is written back as one line. Every jar made by attachTo
 * therefore sees the same cookies. A line has seven tab-separated fields: domain, subdomain flag,
 * path, secure flag, expiry in epoch seconds (0 for a session cookie), name and value.
 * "#HttpOnly_" comes before the domain for HTTP-only cookies.
 */
#include "holbrin/SharedCookieJar.h"

#include "win32/Internet.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QWebPage>

#include <algorithm>

namespace {

// Matching by the toolkit's own rules over a snapshot of the store.
class Snapshot : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::setAllCookies;
};

// Lines with fewer than seven fields are skipped, and any extra fields are ignored.
// "#HttpOnly_a.test\tTRUE\t/\tFALSE\t0\tid\t7" becomes the HTTP-only session cookie id=7 for
// ".a.test", path "/".
QList<QNetworkCookie> storedCookies() {
    QList<QNetworkCookie> cookies;
    for (const std::string& line : platform::cookieLines()) {
        QString text = QString::fromStdString(line);
        bool httpOnly = false;
        if (text.startsWith(QLatin1String("#HttpOnly_"))) {
            httpOnly = true;
            // 10 is the length of "#HttpOnly_".
            text.remove(0, 10);
        }
        const QStringList f = text.split(QLatin1Char('\t'));
        if (f.size() < 7)
            continue;
        QNetworkCookie c(f[5].toUtf8(), f[6].toUtf8());
        const bool subdomains = f[1] == QLatin1String("TRUE");
        QString domain = f[0];
        if (subdomains && !domain.startsWith(QLatin1Char('.')))
            domain.prepend(QLatin1Char('.'));
        // With the subdomain flag FALSE, a leading dot is stripped so the cookie matches that host
        // only.
        c.setDomain(subdomains ? domain : domain.mid(domain.startsWith(QLatin1Char('.')) ? 1 : 0));
        c.setPath(f[2]);
        c.setSecure(f[3] == QLatin1String("TRUE"));
        c.setHttpOnly(httpOnly);
        const qint64 expiry = f[4].toLongLong();
        if (expiry != 0)
            c.setExpirationDate(QDateTime::fromSecsSinceEpoch(expiry));
        cookies.append(c);
    }
    return cookies;
}

} // namespace

SharedCookieJar::SharedCookieJar(QObject* parent) : QNetworkCookieJar(parent) {}

// Reads the whole store on every call, so lines written through any jar are seen at the next
// lookup; matching follows QNetworkCookieJar's own rules.
QList<QNetworkCookie> SharedCookieJar::cookiesForUrl(const QUrl& url) const {
    Snapshot snapshot;
    snapshot.setAllCookies(storedCookies());
    return snapshot.cookiesForUrl(url);
}

// Returns true when at least one cookie was written. Cookies that fail validateCookie for the
// page's address are skipped.
bool SharedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    bool added = false;
    for (QNetworkCookie c : cookies) {
        c.normalize(url); // the page's host and path where the cookie names none
        if (!validateCookie(c, url))
            continue;
        QString domain = c.domain();
        const bool subdomains = domain.startsWith(QLatin1Char('.'));
        const QString name = QString::fromUtf8(c.name());
        const QString value = QString::fromUtf8(c.value());
        // Tabs and line ends would break the store's line format.
        if (name.contains(QRegularExpression(QStringLiteral("[\\t\\r\\n]"))) ||
            value.contains(QRegularExpression(QStringLiteral("[\\t\\r\\n]"))))
            continue;
        // 0 is reserved for session cookies, so an expiry at or before epoch second 0 is written
        // as 1 and still reads back as expired.
        const qint64 expiry =
            c.isSessionCookie() ? 0 : std::max<qint64>(1, c.expirationDate().toSecsSinceEpoch());
        const QString line = QStringLiteral("%1%2\t%3\t%4\t%5\t%6\t%7\t%8")
                                 .arg(c.isHttpOnly() ? QStringLiteral("#HttpOnly_") : QString(), domain,
                                      subdomains ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                                      c.path().isEmpty() ? QStringLiteral("/") : c.path(),
                                      c.isSecure() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                                      QString::number(expiry), name, value);
        platform::addCookieLine(line.toStdString());
        added = true;
    }
    return added;
}

// Gives the page's manager a new jar; since the cookies live in the store, each such jar shares
// them.
void SharedCookieJar::attachTo(QWebPage* page) {
    QNetworkAccessManager* access = page->networkAccessManager();
    access->setCookieJar(new SharedCookieJar); // the manager owns it
}
