#pragma once
// Opening addresses in the user's browser: only those platform::browserAddress takes (http and
// https with a host, no user information), one argument, no shell.
#include <QString>

// Where the opener (xdg-open) is missing or fails within kOpenerPatienceMs, the user is told,
// with the address to copy (BrowserFailedDialog); an opener still running then is taken to
// have found a browser. A refused address is refused silently.
constexpr int kOpenerPatienceMs = 10000;

// Opens a plain address (no credentials in it). False when it was refused or no opener started.
bool openInBrowser(const QString& url);
// How many started openers are still watched: the user is told of each once it is 0.
int openersWatched();

// Opens an address that carries the account's credentials (plug-in and forwarding addresses)
// without handing it to another program: the browser gets the path of a private page
// (mode 0600, removed a minute later, at exit at the latest) that sends it on to the address
// without a Referer. Pages an earlier run left behind are removed when the application starts.
// When that fails the user is shown `shownAddress` (the address without the credentials).
bool openCredentialUrl(const QString& url, const QString& shownAddress);

// Writes that page into `folder` and returns its path; empty when the address is refused or the
// page cannot be written. The page is removed at exit if it is still there.
QString writeForwardPage(const QString& folder, const QString& url);

// Removes the forward pages in `folder` whose writing process has gone (a run that was killed
// or crashed); those of clients still running stay. Done for the client's own folder at each
// start.
void removeLeftForwardPages(const QString& folder);
