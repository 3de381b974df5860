// The forum actions behind the client's forum windows that answer in XML: the poll of new
// items, the board list, member card figures, accepting a friend and the admin action. Their
// pages are in ForumPages.cpp.
#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include "win32/Text.h"

#include <chrono>
#include <thread>

namespace forum {
namespace {

// Only signed-in members poll. When the news store sets a poll delay, the handler thread sleeps
// that many milliseconds before answering. The whole body comes from newDataXml, given the tid,
// pid, doid and docid numbers the request carries.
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
    // Board names are escaped, and the list is built here with its own GBK declaration rather than
    // through xmlAnswer.
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?><ForumList>";
    for (const Board& b : r.server().news().boards())
        xml +=
            "<Forum><Fid>" + std::to_string(b.fid) + "</Fid><Name>" + xmlEscape(b.name) + "</Name></Forum>";
    ActionReply reply;
    reply.body = xml + "</ForumList>";
    return reply;
}

// The figures are computed from the uid, not stored: uid 3 gives today 45, online_count 36 and
// credit_count 500. An unknown uid gives zeros and an empty signature.
ActionReply memberCardFigures(const ActionRequest& r) {
    const sitedata::User* u = r.server().members().byUid(r.number("uid"));
    const int uid = u ? u->uid : 0;
    return xmlAnswer("member_info", {{"today", std::to_string(u ? 5 * uid + 30 : 0)},
                                     {"online_count", std::to_string(u ? 12 * uid : 0)},
                                     {"credit_count", std::to_string(u ? 100 * uid + 200 : 0)},
                                     {"sightml", u ? u->signature : std::string()}});
}

ActionReply makeFriend(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user)
        return statusOnly(403);
    const int fid = r.number("fid");
    // An unknown uid or the member's own uid answers Ok 0 without touching the store. Otherwise Ok
    // tells whether the store kept the friendship.
    if (!r.server().members().byUid(fid) || fid == user->uid)
        return xmlAnswer("MakeFriend", {{"Ok", "0"}});
    const bool kept = r.server().news().addFriendship(user->uid, fid);
    return xmlAnswer("MakeFriend", {{"Ok", kept ? "1" : "0"}});
}

// Adds news while the server runs; administrators (user group 1) only.
ActionReply newsAdmin(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user || user->groupId != 1)
        return statusOnly(403);
    ForumNews& news = r.server().news();
    // The text arrives as GBK and is converted to UTF-8 before it is stored. Prompts and pms
    // answer Id 0 because their setters give no id, and an unknown kind answers 400.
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

// Each action is reached by its plug-in id and action name, and make_friend also needs do=add.
void registerForumActions(ForumServer& server) {
    server.addAction("quol", "get_server_new_data", newData);
    server.addAction("quol", "get_info", "type", "forum_list", forumList);
    server.addAction("quol", "get_info", "type", "member_info_mini_dlg", memberCardFigures);
    server.addAction("quol", "make_friend", "do", "add", makeFriend);
    server.addAction("quol", "news_admin", newsAdmin);
}

} // namespace forum
