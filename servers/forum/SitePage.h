#pragma once
// What every page of the forum shares: its frame with the site's style sheet, text from
// members made safe for a page, Chinese error pages, and who a page or form acts for.
#include "forumserver/ForumServer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace forum {

// Where the site's style sheet is served.
inline constexpr const char* StylePath = "/static/forum.css";
// The cookie of a forum session that the login forwarding opens for the browser.
inline constexpr const char* SessionCookie = "sv_auth";

// Text as a page shows it: markup characters escaped, and each character that GBK lacks (the
// page goes out in GBK) as a numeric character reference, so that no text breaks a page.
std::string htmlText(const std::string& utf8);
// The same with line breaks kept.
std::string htmlLines(const std::string& utf8);
// "2024-03-01 14:05" in local time; empty for 0.
std::string timeText(std::int64_t seconds);
std::int64_t nowSeconds();

// A page of the site's look; `bodyClass` picks a layout of the style sheet ("pop", "card").
ActionReply sitePage(const std::string& title, const std::string& body, const std::string& bodyClass = {});
// A Chinese page for a refused or failed request.
ActionReply errorPage(int status, const std::string& message);
ActionReply signInFirst();

// The name of a member, or "uid N" for one the forum does not know.
std::string memberName(const ActionRequest& r, int uid);

// The member a page is for: the credential forms of the client's address, or the session
// cookie. A page named by credentials goes on in the session the request's cookie holds for
// that member, or opens one whose cookie its reply sets, so that the page's links and forms
// need no token in their addresses. Marks the member as online.
const sitedata::User* pageUser(const ActionRequest& r);
// The member a posted form is for: a POST carrying the session cookie, the session's uid and
// the form token of that session.
const sitedata::User* formUser(const ActionRequest& r);
// The hidden fields that let a form of the page act for `uid` in the request's session.
std::string formFields(const ActionRequest& r, int uid);
// A new forum session of `uid`, for 12 hours of the forum's clock: the value of its cookie.
std::string openSession(const ActionRequest& r, int uid);
// The Set-Cookie value of the forum session `session`.
std::string sessionCookie(const std::string& session);

// Text a member wrote, checked: valid UTF-8, not empty after trimming, at most `maxChars`
// characters; control characters removed (line breaks too unless `lines`).
std::optional<std::string> memberText(const std::string& text, std::size_t maxChars, bool lines);

// The address the login forwarding goes on to for `to`: an http(s) address as it stands, or an
// address relative to the forum resolved on the forum (never another host or scheme); nullopt
// for anything else.
std::optional<std::string> forwardTarget(const std::string& base, const std::string& to);

// Serves the style sheet and gives every refusal without a page of its own a Chinese one.
void registerSiteFrame(ForumServer& server);
// Answers `path` (a page outside plugin.php) with what `page` makes of the request.
void addSitePage(ForumServer& server, const char* path, ActionHandler page);

} // namespace forum
