/*
 * Decides whether a clicked link belongs to the forum by comparing its host, case-insensitively,
 * and its effective port with the session's site address. It then either opens the link through
 * the session's forwarding address, hands it to the browser, or drops it.
 */
#include "forum/ForumLinks.h"

#include "core/SessionInfo.h"

namespace {

bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

int portOf(const QUrl& url) {
    return url.port(url.scheme().toLower() == "https" ? 443 : 80);
}

} // namespace

bool isForumAddress(const QUrl& url) {
    const QUrl site(SessionInfo::instance()->getSiteUrl());
    return isWeb(url) && isWeb(site) && url.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           portOf(url) == portOf(site);
}

ForumLinkRoute forumLinkRoute(const QUrl& url) {
    if (isForumAddress(url))
        return ForumLinkRoute::Forward;
    // Invalid, hostless or non-http(s) links give None, and openForumLink ignores them.
    return isWeb(url) ? ForumLinkRoute::Plain : ForumLinkRoute::None;
}

void openForumLink(const QUrl& url) {
    switch (forumLinkRoute(url)) {
    case ForumLinkRoute::Forward:
        SessionInfo::instance()->openForwardUrl(url.toString());
        break;
    case ForumLinkRoute::Plain:
        SessionInfo::openUrl(url.toString());
        break;
    case ForumLinkRoute::None:
        break;
    }
}
