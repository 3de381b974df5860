#pragma once
// Where a link clicked in a forum page goes when it leaves the client: through the forum's
// login-forwarding address only when it points at the forum itself (that address carries the
// account's credentials), unchanged to the browser otherwise; http and https only.
#include <QString>
#include <QUrl>

// True for an http(s) address on the forum's own host and port.
bool isForumAddress(const QUrl& url);

enum class ForumLinkRoute { None, Forward, Plain };
ForumLinkRoute forumLinkRoute(const QUrl& url);

// Opens the link as forumLinkRoute says.
void openForumLink(const QUrl& url);
