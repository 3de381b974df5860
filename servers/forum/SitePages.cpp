// The site outside the client's windows: the login forwarding, which opens a forum session in
// the browser and goes on to the page asked for, and the forum's own pages that the browser
// then shows (the forum's boards and threads, members' spaces).
#include "SitePage.h"

#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include "win32/Text.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace forum {
namespace {

std::string num(long long n) {
    return std::to_string(n);
}

bool sameSite(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

std::string threadHref(const ActionRequest& r, int tid) {
    // The ampersand is escaped because the address is inserted into an href attribute.
    return r.baseUrl() + "/forum.php?mod=viewthread&amp;tid=" + num(tid);
}

std::string threadItems(const ActionRequest& r, const std::vector<NewsThread>& threads) {
    std::string items;
    // The threads are listed from the last element of the vector to the first; an empty list
    // becomes a single placeholder item.
    for (auto it = threads.rbegin(); it != threads.rend(); ++it)
        items += "<li><a class=\"title\" href=\"" + threadHref(r, it->tid) + "\">" + htmlText(it->title) +
                 "</a><span class=\"meta\">" + htmlText(memberName(r, it->authorid)) + " " +
                 timeText(it->time) + "</span></li>";
    return items.empty() ? "<li class=\"empty\">暂无主题</li>" : items;
}

// A page of the site with the forum's name and a way home above it.
ActionReply browserPage(const ActionRequest& r, const std::string& title, const std::string& body) {
    // The forum's name comes from the site data's "name", with "论坛" when it is missing or not a
    // string; it appears in the title and as the home link above the page.
    const std::string site = r.site().site.value("name").toString("论坛").toStdString();
    return sitePage(title + " - " + site, "<p><a href=\"" + r.baseUrl() + "/forum.php\">" + htmlText(site) +
                                              "</a> &rsaquo; " + htmlText(title) + "</p>" + body);
}

ActionReply forumHome(const ActionRequest& r) {
    std::string boards;
    for (const Board& b : r.server().news().boards())
        boards += "<li><a href=\"" + r.baseUrl() + "/forum.php?mod=forumdisplay&amp;fid=" + num(b.fid) +
                  "\">" + htmlText(b.name) + "</a> <span class=\"meta\">" +
                  num(r.server().news().threads(b.fid).size()) + " 个主题</span></li>";
    return browserPage(r, "首页",
                       "<h3>版块</h3><ul class=\"items\">" + boards +
                           "</ul><h3>最新主题</h3><ul class=\"items\">" +
                           threadItems(r, r.server().news().threads(0)) + "</ul>");
}

ActionReply threadPage(const ActionRequest& r) {
    NewsThread t;
    // thread() fills `t` and reports whether the tid exists; an unknown one gets a Chinese 404
    // page.
    if (!r.server().news().thread(r.number("tid"), t))
        return errorPage(404, "抱歉,指定的主题不存在或已被删除。");
    std::string replies;
    for (const NewsPost& p : r.server().news().posts(t.tid))
        replies += "<li><b>" + htmlText(memberName(r, p.authorid)) + "</b> <span class=\"meta\">" +
                   timeText(p.time) + "</span><p>" + htmlLines(p.text) + "</p></li>";
    return browserPage(r, t.title,
                       "<h3>" + htmlText(t.title) + "</h3><p class=\"meta\">" +
                           htmlText(memberName(r, t.authorid)) + " 发表于 " + timeText(t.time) + "</p><p>" +
                           htmlLines(t.message) + "</p><h3>回复</h3><ul class=\"items\">" +
                           (replies.empty() ? "<li class=\"empty\">暂无回复</li>" : replies) + "</ul>");
}

ActionReply forumPage(const ActionRequest& r) {
    // Only viewthread and forumdisplay are recognised; any other or missing mod shows the home
    // page.
    const std::string mod = r.raw("mod");
    if (mod == "viewthread")
        return threadPage(r);
    if (mod == "forumdisplay") {
        const int fid = r.number("fid");
        // Boards are searched one by one for the fid; a fid no board has gets a 404 page.
        for (const Board& b : r.server().news().boards())
            if (b.fid == fid)
                return browserPage(r, b.name,
                                   "<ul class=\"items\">" + threadItems(r, r.server().news().threads(fid)) +
                                       "</ul>");
        return errorPage(404, "抱歉,指定的版块不存在。");
    }
    return forumHome(r);
}

ActionReply doingPage(const ActionRequest& r) {
    NewsDoing d;
    // An unknown doid gets a 404 page; the doing's comments are shown as a nested list only when
    // there are any.
    if (!r.server().news().doing(r.number("doid"), d))
        return errorPage(404, "这条心情已不存在。");
    std::string comments;
    for (const NewsComment& c : r.server().news().comments(d.doid))
        comments += "<li><b>" + htmlText(memberName(r, c.uid)) + "</b>: " + htmlText(c.text) + "</li>";
    return browserPage(r, "心情",
                       "<p><b>" + htmlText(memberName(r, d.uid)) + "</b>: " + htmlText(d.text) +
                           " <span class=\"meta\">" + timeText(d.time) + "</span></p>" +
                           (comments.empty() ? "" : "<ul class=\"sub\">" + comments + "</ul>"));
}

ActionReply memberSpace(const ActionRequest& r, const sitedata::User& u) {
    std::vector<NewsThread> threads = r.server().news().threads(0);
    // Keeps only the threads this member started, out of the same list the home page shows.
    threads.erase(std::remove_if(threads.begin(), threads.end(),
                                 [&](const NewsThread& t) { return t.authorid != u.uid; }),
                  threads.end());
    std::string doings;
    for (const NewsDoing& d : r.server().news().doings())
        if (d.uid == u.uid)
            doings = "<li>" + htmlText(d.text) + " <span class=\"meta\">" + timeText(d.time) +
                     "</span></li>" + doings;
    return browserPage(r, u.username + " 的空间",
                       "<h3>" + htmlText(u.username) + "</h3><p class=\"meta\">UID " + num(u.uid) + " · " +
                           htmlText(groupTitle(u.groupId)) + "</p><p>" +
                           htmlText(u.signature.empty() ? "这家伙很懒,什么都没留下." : u.signature) +
                           "</p><h3>主题</h3><ul class=\"items\">" + threadItems(r, threads) +
                           "</ul><h3>心情</h3><ul class=\"items\">" +
                           (doings.empty() ? "<li class=\"empty\">还没有心情</li>" : doings) + "</ul>");
}

// home.php: a member's space, a doing, or one's own reminders and messages.
ActionReply homePage(const ActionRequest& r) {
    const std::string what = r.raw("do");
    // Doings and the friend notice are answered before pageUser runs, so they need no sign-in and
    // open no session.
    if (what == "doing" || r.raw("ac") == "doing")
        return doingPage(r);
    if (r.raw("ac") == "friend")
        return browserPage(r, "加为好友", "<p class=\"notice\">请在客户端的“查找好友”中添加好友。</p>");
    const sitedata::User* me = pageUser(r);
    // Reminders and messages need a signed-in member and only show the unread count, pointing to
    // the client.
    if (what == "notice" || what == "pm") {
        if (!me)
            return signInFirst();
        const ForumNews& news = r.server().news();
        return browserPage(
            r, what == "pm" ? "短消息" : "提醒",
            "<p>您有 <span class=\"badge\">" + num(what == "pm" ? news.pms(me->uid) : news.prompts(me->uid)) +
                "</span> 条未读" + (what == "pm" ? "短消息" : "提醒") + ",请在客户端中查看。</p>");
    }
    // A uid parameter picks the space; without one the signed-in member's own space is shown, and
    // with neither uid 0 is looked up.
    const sitedata::User* u = r.server().members().byUid(r.has("uid") ? r.number("uid") : (me ? me->uid : 0));
    if (!u)
        return errorPage(404, "抱歉,您指定的用户空间不存在。");
    return memberSpace(r, *u);
}

} // namespace

std::optional<std::string> forwardTarget(const std::string& base, const std::string& to) {
    const QUrl site(QString::fromStdString(base) + "/");
    QString text = QString::fromStdString(to).trimmed();
    if (text.startsWith("http://", Qt::CaseInsensitive) || text.startsWith("https://", Qt::CaseInsensitive)) {
        const QUrl absolute(text, QUrl::StrictMode);
        // Absolute http(s) addresses must parse in strict mode and have a host; any host is then
        // accepted.
        if (!absolute.isValid() || absolute.host().isEmpty())
            return std::nullopt;
        return absolute.toEncoded().toStdString();
    }
    // Browsers read "\" as "/"; leading slashes would name another host ("//host/...").
    text.replace('\\', '/');
    // After the backslash swap, "\\host/x" has become "//host/x", and stripping the slashes leaves
    // "host/x", which resolves on the forum as a path.
    while (text.startsWith('/'))
        text.remove(0, 1);
    // "name:" before any "/", "?" or "#" is a scheme (javascript:, data:, file:...).
    const int colon = text.indexOf(':');
    const int end = text.indexOf(QRegularExpression("[/?#]"));
    // "javascript:x" has a colon and no "/", "?" or "#" before it, so it is refused; "a/b:c" has
    // its colon after a slash and is kept as a path.
    if (colon >= 0 && (end < 0 || colon < end))
        return std::nullopt;
    const QUrl target = site.resolved(QUrl(text, QUrl::TolerantMode));
    // The resolved address must keep the forum's scheme, host and port; anything else gives
    // nullopt.
    if (!target.isValid() || !sameSite(target, site))
        return std::nullopt;
    return target.toEncoded().toStdString();
}

void registerSitePages(ForumServer& server) {
    // Registered first so the style sheet route and the Chinese error handler are in place with
    // the pages.
    registerSiteFrame(server);
    // The login forwarding: a signed-in member gets a forum session in the browser and goes on
    // to url_to, an http(s) address or one relative to the forum (resolved on the forum).
    server.addAction("quol", "url_farword", [](const ActionRequest& r) {
        const sitedata::User* user = signedIn(r);
        if (!user)
            return signInFirst();
        // url_to arrives in GBK and is converted to UTF-8 before it is checked.
        const auto target = forwardTarget(r.baseUrl(), platform::gbkToUtf8(r.decoded("url_to")));
        if (!target)
            return errorPage(400, "跳转地址无效。");
        ActionReply reply = redirectTo(*target);
        // Each forwarding opens a fresh session and sets its cookie on the redirect itself, so the
        // browser holds it when it reaches the target.
        reply.setCookies.push_back(sessionCookie(openSession(r, user->uid)));
        return reply;
    });
    // "/" and "/forum.php" share one handler, so both show the home page unless mod says
    // otherwise.
    addSitePage(server, "/", forumPage);
    addSitePage(server, "/forum.php", forumPage);
    addSitePage(server, "/home.php", homePage);
}

} // namespace forum
