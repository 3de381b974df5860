// The plug-in actions of the main panel: the friend list and member information (on the base
// address, as the client asks for them), ending a friendship, and the pages the panel shows:
// finding friends, the doings and the board list.
#include "forumserver/ForumServer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace forum {
namespace {

std::string groupTitle(int groupId) {
    switch (groupId) {
    case 1:
        return "管理员";
    case 2:
        return "超级版主";
    case 3:
        return "版主";
    default:
        return "注册会员";
    }
}

// QQ numbers live in the data file's top-level "qq" object, by uid: { "qq": { "100": "12345" } }.
std::string qqOf(const ActionRequest& r, int uid) {
    return r.site().raw.value("qq").toObject().value(QString::number(uid)).toString().toStdString();
}

// One member as the friend list and the member information give it.
std::string memberElements(const ActionRequest& r, const sitedata::User& u) {
    const std::vector<std::pair<std::string, std::string>> fields{{"uid", std::to_string(u.uid)},
                                                                  {"username", u.username},
                                                                  {"avatar", pictureUrl(r, u.avatar)},
                                                                  {"sightml", u.signature},
                                                                  {"qq", qqOf(r, u.uid)},
                                                                  {"groupid", std::to_string(u.groupId)},
                                                                  {"grouptitle", groupTitle(u.groupId)}};
    std::string xml;
    for (const auto& [name, text] : fields)
        xml += "<" + name + ">" + xmlEscape(text) + "</" + name + ">";
    return xml;
}

ActionReply xmlBody(const std::string& body) {
    ActionReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"GBK\"?>" + body;
    return reply;
}

ActionReply page(const std::string& title, const std::string& body) {
    ActionReply reply;
    reply.contentType = "text/html; charset=GBK";
    reply.body = "<html><head><meta charset=\"GBK\"><title>" + xmlEscape(title) +
                 "</title></head><body style=\"font-size:12px\">" + body + "</body></html>";
    return reply;
}

ActionReply friendList(const ActionRequest& r) {
    const int uid = r.number("uid");
    std::string body = "<FriendList>";
    for (const sitedata::Friend& f : r.site().friends) {
        if (f.uid != uid)
            continue;
        if (const sitedata::User* u = r.site().userByUid(f.fuid))
            body += "<Friend>" + memberElements(r, *u) + "</Friend>";
    }
    return xmlBody(body + "</FriendList>");
}

ActionReply memberInfo(const ActionRequest& r) {
    const sitedata::User* u = r.site().userByUid(r.number("member_uid"));
    return xmlBody("<member_info>" + (u ? memberElements(r, *u) : std::string("<uid>0</uid>")) +
                   "</member_info>");
}

bool areFriends(const sitedata::SiteData& site, int a, int b) {
    for (const sitedata::Friend& f : site.friends)
        if ((f.uid == a && f.fuid == b) || (f.uid == b && f.fuid == a))
            return true;
    return false;
}

ActionReply makeFriend(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    const sitedata::User* other = r.site().userByUid(r.number("fid"));
    if (!user || !other || other->uid == user->uid)
        return statusOnly(403);
    const std::string what = r.raw("do");
    if (what != "del" && what != "add")
        return statusOnly(400);
    return xmlAnswer("MakeFriend",
                     {{"Ok", "1"}, {"Friends", areFriends(r.site(), user->uid, other->uid) ? "1" : "0"}});
}

ActionReply findFriend(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user)
        return statusOnly(403);
    std::string rows;
    for (const sitedata::User& u : r.site().users) {
        rows += "<tr><td>" + xmlEscape(u.username) + "</td><td>" + xmlEscape(groupTitle(u.groupId)) +
                "</td><td><a id=\"add" + std::to_string(u.uid) + "\" href=\"" + r.baseUrl() +
                "/home.php?mod=spacecp&ac=friend&haoyou.php&uid=" + std::to_string(u.uid) +
                "\">加为好友</a></td><td><a target=\"_blank\" href=\"" + r.baseUrl() +
                "/home.php?mod=space&uid=" + std::to_string(u.uid) + "\">资料</a></td></tr>";
    }
    return page("查找好友", "<h3>查找好友</h3><table>" + rows + "</table>");
}

ActionReply doingList(const ActionRequest& r) {
    if (!signedIn(r))
        return statusOnly(403);
    std::string items;
    int doid = 1;
    for (const sitedata::User& u : r.site().users) {
        if (u.signature.empty())
            continue;
        const std::string id = std::to_string(doid++);
        items += "<li><b>" + xmlEscape(u.username) + "</b>: " + xmlEscape(u.signature) +
                 " <a target=\"_blank\" href=\"" + r.baseUrl() +
                 "/plugin.php?id=quol:add_doing&other=replyMain&doid=" + id +
                 "&upid=0&grade=1\">回复</a></li>";
    }
    return page("心情", "<ul>" + items + "</ul>");
}

ActionReply boardList(const ActionRequest& r) {
    if (!signedIn(r))
        return statusOnly(403);
    std::string items;
    const QJsonArray boards = r.site().site.value("boards").toArray();
    for (const QJsonValue& b : boards) {
        const QJsonObject o = b.toObject();
        items += "<li><a target=\"_blank\" href=\"" + r.baseUrl() +
                 "/forum.php?mod=forumdisplay&fid=" + std::to_string(o.value("fid").toInt()) + "\">" +
                 xmlEscape(o.value("name").toString().toStdString()) + "</a></li>";
    }
    return page("版块", "<ul>" + items + "</ul>");
}

// The signed-in user's own card for the panel's header; counters from the data file's
// "counters" object by uid: { "counters": { "1": { "prompt": 3, "pm": 5 } } }.
ActionReply myInfo(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    if (!user)
        return xmlBody("<MemberInfo></MemberInfo>");
    const QJsonObject counters =
        r.site().raw.value("counters").toObject().value(QString::number(user->uid)).toObject();
    const std::vector<std::pair<std::string, std::string>> fields{
        {"username", user->username},
        {"avatar", pictureUrl(r, user->avatar)},
        {"grouptitle", groupTitle(user->groupId)},
        {"Sign", user->signature},
        {"groupid", std::to_string(user->groupId)},
        {"newprompt", std::to_string(counters.value("prompt").toInt())},
        {"newpm", std::to_string(counters.value("pm").toInt())}};
    std::string xml;
    for (const auto& [name, text] : fields)
        xml += "<" + name + ">" + xmlEscape(text) + "</" + name + ">";
    return xmlBody("<MemberInfo>" + xml + "</MemberInfo>");
}

// The tools plug-in answers an empty page when the site has it ("tools": true, the default),
// and a notice page otherwise.
ActionReply toolsCheck(const ActionRequest& r) {
    if (r.site().site.value("tools").toBool(true))
        return ActionReply{};
    return page("提示信息", "<p>插件不存在或已关闭</p>");
}

} // namespace

void registerContactActions(ForumServer& server) {
    server.addAction("quol", "get_my_info", myInfo);
    server.addAction("quol_tools", "", toolsCheck);
    server.addAction("quol", "get_info", "type", "friend_list", friendList);
    server.addAction("quol", "get_info", "type", "member_info", memberInfo);
    server.addAction("quol", "make_friend", makeFriend);
    server.addAction("quol", "find_friend", "do", "input", findFriend);
    server.addAction("quol", "doing_list", doingList);
    server.addAction("quol", "forum_list", boardList);
}

} // namespace forum
