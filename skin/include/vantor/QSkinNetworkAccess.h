#pragma once
// The one network access manager of every skinned web view, so that all pages share one
// cookie store and one rule: a request to another host than the page that asked for it goes
// without a Referer. Forum pages carry the account's credentials in their address, and the
// Referer would hand that address to whatever host a link or a picture points at.
#include <QNetworkAccessManager>

class QSkinNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    // Created on first use, owned by the application object. GUI thread only.
    static QSkinNetworkAccess* instance();

    // Drops every cookie the pages were given: the next account's pages must not go out as the
    // account that logged out. Makes no manager when none was made yet (the client's exit calls
    // it too, and a manager's first start waits for Qt's network configuration).
    static void forgetCookies();

    // The request as it leaves: without its Referer when the hosts differ.
    static QNetworkRequest withoutForeignReferer(const QNetworkRequest& request);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;

private:
    explicit QSkinNetworkAccess(QObject* parent);
};
