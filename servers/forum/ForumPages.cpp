// The pages of the client's forum windows. Links that the client routes keep the forms it
// looks for: new-window reply links with "other=replyMain"/"other=replySub" on the doings,
// same-frame "do=doing"/"do=pm" links on the reminder and message lists, "haoyou.php" add
// links on the friend search. Every text from members goes through htmlText.
#include "SitePage.h"

#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include <algorithm>

namespace forum {
namespace {

// Each of these page sizes sets how many rows fall on one page before a pager appears.
constexpr int ThreadsPerPage = 20;
constexpr int OnlinePerPage = 20;
// findFriend lists this many matches. SearchMaxChars caps the query text and matches the form's
// maxlength of 30.
constexpr std::size_t SearchMaxResults = 50;
constexpr std::size_t SearchMaxChars = 30;

std::string num(long long n) {
    return std::to_string(n);
}

// Fetches a copy of the board list on each call. An unknown fid gives an empty name.
std::string boardName(const ActionRequest& r, int fid) {
    for (const Board& b : r.server().news().boards())
        if (b.fid == fid)
            return b.name;
    return {};
}

std::string threadLink(const ActionRequest& r, const NewsThread& t) {
    // The title is escaped both in the title attribute and in the link text.
    return "<a class=\"title\" target=\"_blank\" href=\"" + r.baseUrl() +
           "/forum.php?mod=viewthread&amp;tid=" + num(t.tid) + "\" title=\"" + htmlText(t.title) + "\">" +
           htmlText(t.title) + "</a>";
}

std::string spaceLink(const ActionRequest& r, int uid, const std::string& text) {
    return "<a target=\"_blank\" href=\"" + r.baseUrl() + "/home.php?mod=space&amp;uid=" + num(uid) + "\">" +
           htmlText(text) + "</a>";
}

// The address of this page again at another page index; the session cookie says for whom.
std::string pageLink(const std::string& action, int page, const std::string& text) {
    // `action` must already be HTML-escaped, as the callers' "&amp;" shows. `text` goes in
    // unescaped, so callers pass only fixed labels.
    return "<a href=\"/plugin.php?id=quol:" + action + "&amp;pageIndex=" + num(page) + "\">" + text + "</a>";
}

template <class T> std::vector<T> newestFirst(std::vector<T> items) {
    // Takes the list by value and reverses it. Since items are stored in the order they were
    // added, this puts the newest first.
    std::reverse(items.begin(), items.end());
    return items;
}

// ---- pop-up notices ----

ActionReply popBox(const ActionRequest& r) {
    const ForumNews& news = r.server().news();
    // The meaning of sid depends on type: a thread id for 0 and 1, a doing id for 2, a member uid
    // for 3, an announcement code for 5.
    const int sid = r.number("sid");
    NewsThread thread;
    NewsDoing doing;
    NewsPost post;
    switch (r.number("type")) {
    case 0:
        // A missing post or thread falls through to the "no longer exists" page. The thread shown
        // is the one sid names.
        if (!news.post(r.number("pid"), post) || !news.thread(sid, thread))
            break;
        return sitePage("新回复",
                        "<h3>" + htmlText(memberName(r, post.authorid)) + " 回复了</h3>" +
                            threadLink(r, thread) + "<p>" + htmlText(post.text) + "</p>",
                        "pop");
    case 1:
        if (!news.thread(sid, thread))
            break;
        return sitePage("新主题",
                        "<h3>" + htmlText(memberName(r, thread.authorid)) + " 发表了新主题</h3>" +
                            threadLink(r, thread) + "<p>" + htmlText(thread.message) + "</p>",
                        "pop");
    case 2:
        if (!news.doing(sid, doing))
            break;
        return sitePage("新心情",
                        "<h3>" + htmlText(memberName(r, doing.uid)) +
                            " 的心情</h3><a target=\"_blank\" href=\"" + r.baseUrl() +
                            "/home.php?mod=space&amp;do=doing&amp;doid=" + num(doing.doid) + "\">" +
                            htmlText(doing.text) + "</a>",
                        "pop");
    case 3:
        return sitePage("提醒",
                        "<h3>您有 " + num(news.prompts(sid)) +
                            " 条新提醒</h3><p><a target=\"_blank\" href=\"" + r.baseUrl() +
                            "/home.php?mod=space&amp;do=notice\">查看提醒</a> &nbsp; <a "
                            "target=\"_blank\" href=\"" +
                            r.baseUrl() + "/home.php?mod=space&amp;do=pm\">查看消息</a></p>",
                        "pop");
    case 5: {
        const Announcement a = news.announcement(sid);
        // announcement gives code 0 when sid isn't the current code, so a stale notice gets the
        // "no longer exists" page.
        if (a.code == 0)
            break;
        return sitePage(a.title, "<h3>" + htmlText(a.title) + "</h3><p>" + htmlLines(a.text) + "</p>");
    }
    default:
        break;
    }
    // Reached by a missing item or by any other type, 4 included.
    return sitePage("最新动态", "<p class=\"empty\">内容已不存在</p>", "pop");
}

// ---- thread list and boards ----

ActionReply threadList(const ActionRequest& r) {
    const sitedata::User* user = pageUser(r);
    if (!user)
        return signInFirst();
    const auto threads = newestFirst(r.server().news().threads(r.number("fid")));
    const int pages =
        std::max<int>(1, (static_cast<int>(threads.size()) + ThreadsPerPage - 1) / ThreadsPerPage);
    // Example: 45 threads give 3 pages. pageIndex 0 clamps to 1 and 9 clamps to 3, and page 3
    // shows indices 40 to 44. With no threads, pages is still 1.
    const int page = std::clamp(r.number("pageIndex"), 1, pages);
    std::string items;
    for (int i = (page - 1) * ThreadsPerPage; i < std::min<int>(page * ThreadsPerPage, threads.size()); ++i) {
        const NewsThread& t = threads[static_cast<std::size_t>(i)];
        // The reply count fetches a copy of the thread's posts for each row shown.
        items += "<li>" + threadLink(r, t) + "<span class=\"meta\">" + htmlText(boardName(r, t.fid)) + " · " +
                 htmlText(memberName(r, t.authorid)) + " · " + num(r.server().news().posts(t.tid).size()) +
                 " 回复</span></li>";
    }
    if (items.empty())
        items = "<li class=\"empty\">暂无主题</li>";
    std::string pager;
    if (pages > 1) {
        // The fid is carried in the pager links, so paging stays on the same board; fid 0 pages
        // through every board.
        const std::string action = "thread_list&amp;fid=" + num(r.number("fid"));
        pager = "<div class=\"pager\">" + (page > 1 ? pageLink(action, page - 1, "上一页") : "") + "<b>" +
                num(page) + "/" + num(pages) + "</b>" +
                (page < pages ? pageLink(action, page + 1, "下一页") : "") + "</div>";
    }
    return sitePage("主题列表", "<ul class=\"items\">" + items + "</ul>" + pager);
}

ActionReply boardList(const ActionRequest& r) {
    if (!pageUser(r))
        return signInFirst();
    std::string items;
    for (const Board& b : r.server().news().boards())
        items += "<li><a class=\"title\" target=\"_blank\" href=\"" + r.baseUrl() +
                 "/forum.php?mod=forumdisplay&amp;fid=" + num(b.fid) + "\">" + htmlText(b.name) +
                 "</a><span class=\"meta\">" + num(r.server().news().threads(b.fid).size()) +
                 " 个主题</span></li>";
    return sitePage("版块", "<ul class=\"items\">" + items + "</ul>");
}

// ---- doings ----

std::string doingItem(const ActionRequest& r, const NewsDoing& d) {
    const std::string reply = r.baseUrl() + "/home.php?mod=spacecp&amp;ac=doing&amp;doid=" + num(d.doid);
    std::string comments;
    // Comments are listed in stored order beneath their doing. Each reply link points at the
    // comment it answers through upid.
    for (const NewsComment& c : r.server().news().comments(d.doid))
        comments += "<li><b>" + htmlText(memberName(r, c.uid)) + "</b>: " + htmlText(c.text) +
                    " <a target=\"_blank\" href=\"" + reply + "&amp;other=replySub&amp;upid=" + num(c.docid) +
                    "&amp;grade=3\">回复</a></li>";
    return "<li><b>" + htmlText(memberName(r, d.uid)) + "</b>: " + htmlText(d.text) + "<div class=\"meta\">" +
           timeText(d.time) + " <a target=\"_blank\" href=\"" + reply +
           "&amp;other=replyMain&amp;upid=0&amp;grade=1\">回复</a></div>" +
           (comments.empty() ? std::string() : "<ul class=\"sub\">" + comments + "</ul>") + "</li>";
}

ActionReply doingList(const ActionRequest& r) {
    if (!pageUser(r))
        return signInFirst();
    std::string items;
    const int only = r.number("doid");
    // doid 0 shows every doing. Otherwise only the matching one is shown, with its own empty
    // message when it's gone.
    for (const NewsDoing& d : newestFirst(r.server().news().doings()))
        if (only == 0 || d.doid == only)
            items += doingItem(r, d);
    if (items.empty())
        items =
            "<li class=\"empty\">" + std::string(only ? "这条心情已不存在" : "还没有人发表心情") + "</li>";
    return sitePage("心情", "<ul class=\"items\">" + items + "</ul>");
}

// ---- reminders and short messages ----

std::string reminders(const ActionRequest& r, const sitedata::User& user) {
    std::string items;
    for (const NewsDoing& d : newestFirst(r.server().news().doings())) {
        // Lists comments by others on the member's own doings, newest doing first. These rows are
        // built from the comments, not from the stored reminder count.
        for (const NewsComment& c : r.server().news().comments(d.doid))
            if (d.uid == user.uid && c.uid != user.uid)
                items += "<li><a href=\"" + r.baseUrl() +
                         "/home.php?mod=space&amp;do=doing&amp;doid=" + num(d.doid) + "\">" +
                         htmlText(memberName(r, c.uid)) + " 回复了您的心情: " + htmlText(c.text) +
                         "</a> <span class=\"meta\">" + timeText(c.time) + "</span></li>";
    }
    return items.empty() ? "<li class=\"empty\">暂无提醒</li>" : items;
}

std::string conversations(const ActionRequest& r, const sitedata::User& user) {
    std::string items;
    for (const Conversation& c : r.server().news().conversations(user.uid))
        items += "<li><a href=\"" + r.baseUrl() + "/home.php?mod=space&amp;do=pm&amp;touid=" + num(c.peer) +
                 "\"><b>" + htmlText(memberName(r, c.peer)) + "</b></a> " +
                 (c.unread ? "<span class=\"badge\">" + num(c.unread) + "</span>" : std::string()) +
                 "<span class=\"title meta\">" + htmlText(c.last.text) + " · " + timeText(c.last.time) +
                 "</span></li>";
    return items.empty() ? "<li class=\"empty\">暂无短消息</li>" : items;
}

ActionReply promptList(const ActionRequest& r, bool pms) {
    const sitedata::User* user = pageUser(r);
    if (!user)
        return signInFirst();
    ForumNews& news = r.server().news();
    // The count is read before setPrompts clears it, so the reminders page still shows how many
    // there were. The messages view leaves its count alone.
    const int count = pms ? news.pms(user->uid) : news.prompts(user->uid);
    if (!pms)
        news.setPrompts(user->uid, 0); // the reminders are read now
    // The link at the foot switches to the other view.
    const std::string other = pms ? "prompt_view" : "pm_view";
    return sitePage(pms ? "查看消息" : "查看提醒",
                    "<h3>" + std::string(pms ? "短消息" : "提醒") + " <span class=\"badge\">" + num(count) +
                        "</span></h3><ul class=\"items\">" +
                        (pms ? conversations(r, *user) : reminders(r, *user)) + "</ul><p><a href=\"" +
                        r.baseUrl() + "/plugin.php?id=quol:" + other + "\">" +
                        (pms ? "查看提醒" : "查看消息") + "</a></p>");
}

// ---- members ----

// Members whose name holds `query` (ASCII letter case ignored) or whose uid it is, without
// the searching member and its friends.
std::vector<const sitedata::User*> search(const ActionRequest& r, const sitedata::User& me,
                                          const std::string& query) {
    const auto lower = [](std::string s) {
        // Lowers ASCII letters only. Bytes above 127, such as those of multi-byte text, pass
        // through unchanged.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    const std::string wanted = lower(query);
    // A query of digits only matches one exact uid, so "12" finds uid 12 but not the name "abc12".
    // Any other query is matched as a substring.
    const bool byUid = !query.empty() && std::all_of(query.begin(), query.end(), ::isdigit);
    std::vector<const sitedata::User*> found;
    for (const sitedata::User* u : r.server().members().all()) {
        const bool match =
            byUid ? num(u->uid) == query : lower(u->username).find(wanted) != std::string::npos;
        // Self-matches and existing friends are dropped, so every row offers a real friend
        // request.
        if (match && u->uid != me.uid && !areFriends(r, me.uid, u->uid))
            found.push_back(u);
    }
    return found;
}

ActionReply findFriend(const ActionRequest& r) {
    const sitedata::User* user = pageUser(r);
    if (!user)
        return signInFirst();
    // Text that memberText rejects becomes an empty query, which shows only the prompt.
    const std::string query = memberText(r.decoded("q"), SearchMaxChars, false).value_or(std::string());
    std::string rows;
    std::size_t count = 0;
    for (const sitedata::User* u :
         query.empty() ? std::vector<const sitedata::User*>{} : search(r, *user, query)) {
        // The loop stops at the 51st match, so count exceeds the limit only when there are more.
        // Example: 60 matches give 50 rows, count 51 and the "too many" note.
        if (++count > SearchMaxResults)
            break;
        rows += "<tr><td>" + num(u->uid) + "</td><td>" + spaceLink(r, u->uid, u->username) + "</td><td>" +
                htmlText(groupTitle(u->groupId)) + "</td><td><a class=\"btn\" id=\"add" + num(u->uid) +
                "\" href=\"" + r.baseUrl() +
                "/home.php?mod=spacecp&amp;ac=friend&amp;haoyou.php&amp;uid=" + num(u->uid) +
                "\">加为好友</a></td></tr>";
    }
    std::string result;
    if (!query.empty() && rows.empty())
        result = "<p class=\"empty\">没有找到符合条件的会员</p>";
    else if (!rows.empty())
        result =
            "<table class=\"grid\"><colgroup><col width=\"70\"><col><col width=\"100\"><col width=\"104\">"
            "</colgroup><tr><th>UID</th><th>用户名</th><th>用户组</th><th></th></tr>" +
            rows + "</table>" +
            (count > SearchMaxResults ? "<p class=\"meta\">结果较多,只列出前 50 位,请输入更完整的名称。</p>"
                                      : "");
    return sitePage(
        "查找好友",
        "<form class=\"search\" method=\"get\" accept-charset=\"UTF-8\" action=\"/plugin.php\"><input "
        "type=\"hidden\" name=\"id\" "
        "value=\"quol:find_friend\"><input type=\"hidden\" name=\"do\" value=\"input\"><input "
        "type=\"search\" name=\"q\" maxlength=\"30\" value=\"" +
            htmlText(query) +
            "\" placeholder=\"输入用户名或 UID\" autofocus><input type=\"submit\" value=\"查找\"></form>" +
            (query.empty() ? "<p class=\"empty\">输入对方的用户名或 UID 查找会员</p>" : result));
}

ActionReply validatePage(const ActionRequest& r) {
    if (!pageUser(r))
        return signInFirst();
    // Here fid is the uid of the member asking to be a friend. It is put into both answer links.
    const std::string id = num(r.number("fid"));
    return sitePage("好友验证", "<p><b>" + htmlText(memberName(r, r.number("fid"))) +
                                    "</b> 请求加您为好友</p><div class=\"actions\"><a class=\"btn\" href=\"" +
                                    r.baseUrl() + "/friend_validate_ok.php?fid=" + id +
                                    "\">同意</a> <a class=\"btn\" href=\"" + r.baseUrl() +
                                    "/friend_validate_cancel.php?fid=" + id + "\">忽略</a></div>");
}

// The page of a member's card: 248 by 183 pixels, without scroll bars.
ActionReply memberPage(const ActionRequest& r) {
    if (!pageUser(r))
        return signInFirst();
    const sitedata::User* u = r.server().members().byUid(r.number("uidto"));
    if (!u)
        return sitePage("会员", "<p class=\"empty\">没有这个会员</p>", "card");
    std::string threads;
    int shown = 0;
    // shown counts every matching thread, but only the first three, which are the newest, are
    // added.
    for (const NewsThread& t : newestFirst(r.server().news().threads(0)))
        if (t.authorid == u->uid && shown++ < 3)
            threads += "<li>" + threadLink(r, t) + "</li>";
    return sitePage(u->username,
                    "<p class=\"title\">" +
                        htmlText(u->signature.empty() ? "这家伙很懒,什么都没留下." : u->signature) +
                        "</p><h3>最近主题</h3><ul class=\"items\">" +
                        (threads.empty() ? "<li class=\"meta\">还没有发表主题</li>" : threads) + "</ul><p>" +
                        spaceLink(r, u->uid, "个人空间") + "</p>",
                    "card");
}

// Members online, for administrators (user group 1).
ActionReply onlinePage(const ActionRequest& r) {
    const sitedata::User* user = pageUser(r);
    if (!user)
        return signInFirst();
    // Any member outside group 1 gets a 403 page.
    if (user->groupId != 1)
        return errorPage(403, "抱歉,只有管理员可以查看在线会员。");
    auto online = r.server().news().online(nowSeconds());
    if (r.number("order") == 2)
        std::sort(online.begin(), online.end());
    else
        std::sort(online.begin(), online.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
    const int pages = std::max<int>(1, (static_cast<int>(online.size()) + OnlinePerPage - 1) / OnlinePerPage);
    const int page = std::clamp(r.number("pageIndex"), 1, pages);
    std::string rows;
    for (int i = (page - 1) * OnlinePerPage; i < std::min<int>(page * OnlinePerPage, online.size()); ++i) {
        const auto& [uid, at] = online[static_cast<std::size_t>(i)];
        // A uid no longer among the members still gets a row, with group title 0.
        const sitedata::User* u = r.server().members().byUid(uid);
        rows += "<tr><td>" + num(uid) + "</td><td>" + spaceLink(r, uid, memberName(r, uid)) + "</td><td>" +
                htmlText(groupTitle(u ? u->groupId : 0)) + "</td><td>" + timeText(at) + "</td></tr>";
    }
    std::string pager;
    if (pages > 1) {
        // The order is carried in the pager links, so paging keeps the chosen sort.
        const std::string action = "online_manage&amp;order=" + num(r.number("order"));
        pager = "<div class=\"pager\">" + (page > 1 ? pageLink(action, page - 1, "上一页") : "") + "<b>" +
                num(page) + "/" + num(pages) + "</b>" +
                (page < pages ? pageLink(action, page + 1, "下一页") : "") + "</div>";
    }
    return sitePage("在线管理",
                    "<h3>在线会员 (" + num(online.size()) +
                        ")</h3><table class=\"grid\"><colgroup><col width=\"80\"><col><col width=\"120\">"
                        "<col width=\"150\"></colgroup><tr><th>UID</th><th>用户名</th><th>用户组</th>"
                        "<th>最后活动</th></tr>" +
                        rows + "</table>" + pager);
}

// The mini page: unread counts, the newest threads and doings.
ActionReply miniPage(const ActionRequest& r) {
    const sitedata::User* user = pageUser(r);
    if (!user)
        return signInFirst();
    const ForumNews& news = r.server().news();
    std::string threads;
    int shown = 0;
    // The loop runs over every thread but adds only the first eight, which are the newest; the
    // doings loop below works the same way with three.
    for (const NewsThread& t : newestFirst(news.threads(0)))
        if (shown++ < 8)
            threads += "<li>" + threadLink(r, t) + "<span class=\"meta\">" + htmlText(boardName(r, t.fid)) +
                       " · " + htmlText(memberName(r, t.authorid)) + " " + timeText(t.time) + "</span></li>";
    std::string doings;
    shown = 0;
    for (const NewsDoing& d : newestFirst(news.doings()))
        if (shown++ < 3)
            doings += "<li class=\"title\"><b>" + htmlText(memberName(r, d.uid)) +
                      "</b>: " + htmlText(d.text) + "</li>";
    return sitePage("迷你资讯",
                    "<div class=\"counts\"><a target=\"_blank\" href=\"" + r.baseUrl() +
                        "/home.php?mod=space&amp;do=notice\">新提醒 <span class=\"badge\">" +
                        num(news.prompts(user->uid)) + "</span></a><a target=\"_blank\" href=\"" +
                        r.baseUrl() + "/home.php?mod=space&amp;do=pm\">新短消息 <span class=\"badge\">" +
                        num(news.pms(user->uid)) + "</span></a></div><h3>最新主题</h3><ul class=\"items\">" +
                        (threads.empty() ? "<li class=\"empty\">暂无主题</li>" : threads) +
                        "</ul><h3>最新心情</h3><ul class=\"items\">" +
                        (doings.empty() ? "<li class=\"empty\">还没有人发表心情</li>" : doings) + "</ul>");
}

// The two narrow pages beside a buddy chat (139 pixels wide): the newest threads, the boards.
ActionReply chatSidePage(const ActionRequest& r) {
    // No sign-in check here, since this page shows no member data. An ad_name of buddy_chat_ad2
    // selects the board list; any other value selects the newest five threads.
    const ForumNews& news = r.server().news();
    std::string items;
    if (r.raw("ad_name") == "buddy_chat_ad2") {
        for (const Board& b : news.boards())
            items += "<li class=\"title\">" + htmlText(b.name) + "</li>";
        return sitePage("论坛版块", "<h3>论坛版块</h3><ul class=\"items\">" + items + "</ul>", "pop");
    }
    int shown = 0;
    for (const NewsThread& t : newestFirst(news.threads(0)))
        if (shown++ < 5)
            items += "<li>" + threadLink(r, t) + "</li>";
    return sitePage("最新主题", "<h3>最新主题</h3><ul class=\"items\">" + items + "</ul>", "pop");
}

} // namespace

void registerForumPages(ForumServer& server) {
    server.addAction("quol", "pop_box", popBox);
    server.addAction("quol", "thread_list", threadList);
    server.addAction("quol", "forum_list", boardList);
    // doingList is reached through two routes: this entry with the extra key and value, and the
    // plain action below.
    server.addAction("quol", "plugin", "plid", "doing_list", doingList);
    server.addAction("quol", "doing_list", doingList); // the doings page of the panel body
    // Both views share promptList; the flag picks messages or reminders.
    server.addAction("quol", "prompt_view", [](const ActionRequest& r) { return promptList(r, false); });
    server.addAction("quol", "pm_view", [](const ActionRequest& r) { return promptList(r, true); });
    server.addAction("quol", "find_friend", "do", "input", findFriend);
    server.addAction("quol", "find_friend", "do", "validate", validatePage);
    server.addAction("quol", "member_info_mini", memberPage);
    server.addAction("quol", "online_manage", onlinePage);
    server.addAction("quol", "mini", miniPage);
    server.addAction("quol", "ad_show", chatSidePage);
}

} // namespace forum
