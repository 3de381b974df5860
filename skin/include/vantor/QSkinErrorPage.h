#pragma once
// The page a web view shows in place of one that could not be loaded (the forum is down, the
// server is not found): in the client's language, where WebKit's own is English. The address
// shows as text.
#include <QWebPage>

namespace QSkinErrorPage {

// What QWebPage::extension does for ErrorPageExtension: fills `out` for the failure `in`.
void fill(const QWebPage::ErrorPageExtensionOption& in, QWebPage::ErrorPageExtensionReturn& out);

} // namespace QSkinErrorPage
