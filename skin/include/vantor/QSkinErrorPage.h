#pragma once
// The page a web view shows in place of one that could not be loaded (the forum is down, the
// server is not found): in the client's language, where WebKit's own is English, with a button
// that tries again. The address shows as text, without its query: the forum's addresses carry
// the account's credentials there.
#include <QUrl>
#include <QWebPage>

namespace QSkinErrorPage {

// What QWebPage::extension does for ErrorPageExtension: fills `out` for the failure `in`.
void fill(const QWebPage::ErrorPageExtensionOption& in, QWebPage::ErrorPageExtensionReturn& out);

// The address as the page shows it: no user information, query or fragment.
QString shownAddress(const QUrl& url);

} // namespace QSkinErrorPage
