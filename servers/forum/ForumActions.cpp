// The forum actions behind the client's forum windows: the poll of new items, the board list,
// member card figures, accepting a friend, and the HTML pages of our own that the windows show.
#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include "win32/Text.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace forum {
namespace {

using Children = std::vector<std::pair<std::string, std::string>>;

std::string esc(const std::string& text) {
    return xmlEscape(text);
}

ActionReply page(const std::string& title, const std::string& body) {
    return htmlPage(title, body);
}

ActionReply signInFirst() {
    return page("请先登录", "<p>请先登录</p>");
}

std::string userName(const ActionRequest& r, int uid) {
    const sitedata::User* u = r.site().userByUid(uid);
    return u ? u->username : "uid " + std::to_string(uid);
}

std::string threadLink(const ActionRequest& r, const NewsThread& t) {
    return "<a target=\"_blank\" href=\"" + r.baseUrl() +
           "/forum.php?mod=viewthread&amp;tid=" + std::to_string(t.tid) + "\">" + esc(t.title) + "</a>";
}

ActionReply popBox(const ActionRequest& r) {
    const ForumNews& news = r.server().news();
    const int type = r.number("type");
    const int sid = r.number("sid");
    NewsThread thread;
    NewsDoing doing;
    NewsPost post;
    switch (type) {
    case 0:
        if (!news.post(r.number("pid"), post) || !news.thread(sid, thread))
            break;
        return page("新回复", "<h3>" + esc(userName(r, post.authorid)) + " 回复了</h3>" +
                                  threadLink(r, thread) + "<p>" + esc(post.text) + "</p>");
    case 1:
        if (!news.thread(sid, thread))
            break;
        return page("新主题", "<h3>" + esc(userName(r, thread.authorid)) + " 发表了新主题</h3>" +
                                  threadLink(r, thread));
    case 2:
        if (!news.doing(sid, doing))
            break;
        return page("新心情", "<h3>" + esc(userName(r, doing.uid)) +
                                  " 的心情</h3><a target=\"_blank\" href=\"" + r.baseUrl() +
                                  "/home.php?mod=space&amp;do=doing&amp;doid=" + std::to_string(doing.doid) +
                                  "\">" + esc(doing.text) + "</a>");
    case 3:
        return page("提醒",
                    "<h3>您有 " + std::to_string(news.prompts(sid)) +
                        " 条新提醒</h3><a target=\"_blank\" href=\"" + r.baseUrl() +
                        "/home.php?mod=space&amp;do=notice\">查看提醒</a> <a target=\"_blank\" href=\"" +
                        r.baseUrl() + "/home.php?mod=space&amp;do=pm\">查看消息</a>");
    case 5: {
        const Announcement a = news.announcement(sid);
        if (a.code == 0)
            break;
        return page(a.title, "<h3>" + esc(a.title) + "</h3><p>" + esc(a.text) + "</p>");
    }
    default:
        break;
    }
    return page("最新动态", "<p>内容已不存在</p>");
}

ActionReply newData(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user)
        return statusOnly(403);
    const ForumNews& news = r.server().news();
    if (const int delay = news.pollDelayMs(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ActionReply reply;
    reply.body =
        news.newDataXml(user->uid, r.number("tid"), r.number("pid"), r.number("doid"), r.number("docid"));
    return reply;
}

ActionReply forumList(const ActionRequest& r) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?><ForumList>";
    for (const Board& b : r.server().news().boards())
        xml += "<Forum><Fid>" + std::to_string(b.fid) + "</Fid><Name>" + esc(b.name) + "</Name></Forum>";
    ActionReply reply;
    reply.body = xml + "</ForumList>";
    return reply;
}

ActionReply threadList(const ActionRequest& r) {
    if (!signedIn(r))
        return signInFirst();
    const int fid = r.number("fid");
    std::string body = "<ul>";
    const auto threads = r.server().news().threads(fid);
    for (auto it = threads.rbegin(); it != threads.rend(); ++it)
        body += "<li>" + threadLink(r, *it) + " <small>" + esc(userName(r, it->authorid)) + "</small></li>";
    if (threads.empty())
        body += "<li>暂无主题</li>";
    return page("主题列表", body + "</ul>");
}

ActionReply memberCardFigures(const ActionRequest& r) {
    const sitedata::User* u = r.site().userByUid(r.number("uid"));
    const int uid = u ? u->uid : 0;
    return xmlAnswer("member_info", {{"today", std::to_string(u ? 5 * uid + 30 : 0)},
                                     {"online_count", std::to_string(u ? 12 * uid : 0)},
                                     {"credit_count", std::to_string(u ? 100 * uid + 200 : 0)},
                                     {"sightml", u ? u->signature : std::string()}});
}

ActionReply doingList(const ActionRequest& r) {
    if (!signedIn(r))
        return signInFirst();
    std::string body = "<ul>";
    const int only = r.number("doid");
    for (const NewsDoing& d : r.server().news().doings()) {
        if (only != 0 && d.doid != only)
            continue;
        const std::string id = std::to_string(d.doid);
        body += "<li><b>" + esc(userName(r, d.uid)) + "</b>: " + esc(d.text) +
                " <a target=\"_blank\" href=\"" + r.baseUrl() +
                "/home.php?mod=spacecp&amp;ac=doing&amp;other=replyMain&amp;doid=" + id +
                "&amp;upid=0&amp;grade=1\">回复</a> <a target=\"_blank\" href=\"" + r.baseUrl() +
                "/home.php?mod=spacecp&amp;ac=doing&amp;other=replySub&amp;doid=" + id +
                "&amp;upid=1&amp;grade=3\">回复评论</a></li>";
    }
    return page("心情", body + "</ul>");
}

ActionReply formPage(const ActionRequest& r, const std::string& title, const std::string& form) {
    if (!signedIn(r))
        return signInFirst();
    return page(title, form);
}

ActionReply promptList(const ActionRequest& r, bool pms) {
    const sitedata::User* user = signedIn(r);
    if (!user)
        return signInFirst();
    const ForumNews& news = r.server().news();
    std::string body = "<h3>" + std::string(pms ? "短消息" : "提醒") + " (" +
                       std::to_string(pms ? news.pms(user->uid) : news.prompts(user->uid)) + ")</h3><ul>";
    for (const NewsDoing& d : news.doings())
        body += "<li><a href=\"" + r.baseUrl() +
                "/home.php?mod=space&amp;do=doing&amp;doid=" + std::to_string(d.doid) + "\">" +
                esc(userName(r, d.uid)) + " 的心情</a></li>";
    for (const sitedata::User& u : r.site().users)
        if (u.uid != user->uid)
            body += "<li><a href=\"" + r.baseUrl() +
                    "/home.php?mod=space&amp;do=pm&amp;touid=" + std::to_string(u.uid) + "\">与 " +
                    esc(u.username) + " 的对话</a></li>";
    body += "</ul><a href=\"" + r.baseUrl() + "/plugin.php?id=quol:" + (pms ? "prompt_view" : "pm_view") +
            "\">" + (pms ? "查看提醒" : "查看消息") + "</a>";
    return page(pms ? "查看消息" : "查看提醒", body);
}

ActionReply validatePage(const ActionRequest& r) {
    if (!signedIn(r))
        return signInFirst();
    const int fid = r.number("fid");
    const std::string id = std::to_string(fid);
    return page("好友验证", "<p>" + esc(userName(r, fid)) + " 请求加您为好友</p><a href=\"" + r.baseUrl() +
                                "/friend_validate_ok.php?fid=" + id + "\">同意</a> &nbsp; <a href=\"" +
                                r.baseUrl() + "/friend_validate_cancel.php?fid=" + id + "\">忽略</a>");
}

ActionReply makeFriend(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user)
        return statusOnly(403);
    const int fid = r.number("fid");
    if (!r.site().userByUid(fid) || fid == user->uid)
        return xmlAnswer("MakeFriend", {{"Ok", "0"}});
    r.server().news().addFriendship(user->uid, fid);
    return xmlAnswer("MakeFriend", {{"Ok", "1"}});
}

ActionReply memberPage(const ActionRequest& r) {
    if (!signedIn(r))
        return signInFirst();
    const sitedata::User* u = r.site().userByUid(r.number("uidto"));
    if (!u)
        return page("会员", "<p>没有这个会员</p>");
    return page(u->username, "<p>" + esc(u->signature.empty() ? "这家伙很懒,什么都没留下." : u->signature) +
                                 "</p><a target=\"_blank\" href=\"" + r.baseUrl() +
                                 "/home.php?mod=space&amp;uid=" + std::to_string(u->uid) + "\">个人空间</a>");
}

// Adds news while the server runs; administrators (user group 1) only.
ActionReply newsAdmin(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user || user->groupId != 1)
        return statusOnly(403);
    ForumNews& news = r.server().news();
    const std::string kind = r.raw("kind");
    const std::string text = platform::gbkToUtf8(r.decoded("text"));
    int id = 0;
    if (kind == "thread")
        id = news.addThread(r.number("fid"), r.number("author"), text);
    else if (kind == "post")
        id = news.addPost(r.number("tid"), r.number("author"), text);
    else if (kind == "doing")
        id = news.addDoing(r.number("author"), text);
    else if (kind == "prompts")
        news.setPrompts(r.number("touid"), r.number("count"));
    else if (kind == "pms")
        news.setPms(r.number("touid"), r.number("count"));
    else
        return statusOnly(400);
    return xmlAnswer("News", {{"Id", std::to_string(id)}});
}

} // namespace

ActionReply htmlPage(const std::string& title, const std::string& body) {
    ActionReply reply;
    reply.contentType = "text/html";
    reply.body = "<!DOCTYPE html><html><head><meta charset=\"GBK\"><title>" + xmlEscape(title) +
                 "</title><style>body{font:12px sans-serif;margin:6px;color:#333}"
                 "a{color:#1d5fa8;text-decoration:none}li{margin:3px 0}h3{margin:2px 0 6px;font-size:13px}"
                 "</style></head><body>" +
                 body + "</body></html>";
    return reply;
}

void registerForumActions(ForumServer& server) {
    server.addAction("quol", "get_server_new_data", newData);
    server.addAction("quol", "get_info", "type", "forum_list", forumList);
    server.addAction("quol", "get_info", "type", "member_info_mini_dlg", memberCardFigures);
    server.addAction("quol", "make_friend", "do", "add", makeFriend);
    server.addAction("quol", "news_admin", newsAdmin);
    server.addAction("quol", "pop_box", popBox);
    server.addAction("quol", "thread_list", threadList);
    server.addAction("quol", "plugin", "plid", "doing_list", doingList);
    server.addAction("quol", "doing_list", doingList); // the doings page of the panel body
    server.addAction("quol", "add_doing_view", [](const ActionRequest& r) {
        const bool reply = r.number("doid") != 0;
        return formPage(r, reply ? "回复心情" : "发表心情",
                        "<form><textarea name=\"message\" rows=\"4\" cols=\"36\"></textarea><br><input "
                        "type=\"submit\" value=\"" +
                            std::string(reply ? "回复" : "发表") + "\"></form>");
    });
    server.addAction("quol", "add_thread_view", [](const ActionRequest& r) {
        std::string options;
        for (const Board& b : r.server().news().boards())
            options += "<option value=\"" + std::to_string(b.fid) + "\">" + esc(b.name) + "</option>";
        return formPage(
            r, "发表主题",
            "<form><select name=\"fid\">" + options +
                "</select><br><input name=\"subject\" size=\"50\"><br><textarea name=\"message\" "
                "rows=\"12\" cols=\"60\"></textarea><br><input type=\"submit\" value=\"发表\"></form>");
    });
    server.addAction("quol", "add_pm", [](const ActionRequest& r) {
        return formPage(
            r, "短消息",
            "<p>与 " + esc(userName(r, r.number("uidto"))) +
                " 的对话</p><form><textarea name=\"message\" rows=\"5\" cols=\"50\"></textarea><br><input "
                "type=\"submit\" value=\"发送\"></form>");
    });
    server.addAction("quol", "prompt_view", [](const ActionRequest& r) { return promptList(r, false); });
    server.addAction("quol", "pm_view", [](const ActionRequest& r) { return promptList(r, true); });
    server.addAction("quol", "online_manage", [](const ActionRequest& r) {
        std::string rows;
        for (const sitedata::User& u : r.site().users)
            rows += "<tr><td>" + std::to_string(u.uid) + "</td><td>" + esc(u.username) + "</td></tr>";
        return formPage(r, "在线管理",
                        "<table border=\"1\"><tr><th>uid</th><th>用户名</th></tr>" + rows + "</table>");
    });
    server.addAction("quol", "mini",
                     [](const ActionRequest& r) { return formPage(r, "mini", "<p>mini</p>"); });
    server.addAction("quol", "find_friend", "do", "validate", validatePage);
    server.addAction("quol", "member_info_mini", memberPage);
    // The two narrow pages beside a buddy chat: the newest threads, and the boards.
    server.addAction("quol", "ad_show", [](const ActionRequest& r) {
        const ForumNews& news = r.server().news();
        std::string items;
        if (r.raw("ad_name") == "buddy_chat_ad2") {
            for (const Board& b : news.boards())
                items += "<li>" + esc(b.name) + "</li>";
            return htmlPage("论坛版块", "<h3>论坛版块</h3><ul>" + items + "</ul>");
        }
        std::vector<NewsThread> threads = news.threads(0);
        std::sort(threads.begin(), threads.end(),
                  [](const NewsThread& a, const NewsThread& b) { return a.tid > b.tid; });
        for (std::size_t i = 0; i < threads.size() && i < 5; ++i)
            items += "<li>" + esc(threads[i].title) + "</li>";
        return htmlPage("最新主题", "<h3>最新主题</h3><ul>" + items + "</ul>");
    });
}

} // namespace forum
