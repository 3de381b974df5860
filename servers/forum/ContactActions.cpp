// The plug-in actions of the main panel: the friend list and member information (on the base
// address, as the client asks for them) and ending a friendship.
#include "forumserver/ForumNews.h"
#include "forumserver/ForumServer.h"

#include <QJsonObject>

namespace forum {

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

namespace {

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

ActionReply friendList(const ActionRequest& r) {
    std::string body = "<FriendList>";
    for (int fuid : r.server().news().friendsOf(r.number("uid")))
        if (const sitedata::User* u = r.server().members().byUid(fuid))
            body += "<Friend>" + memberElements(r, *u) + "</Friend>";
    return xmlBody(body + "</FriendList>");
}

ActionReply memberInfo(const ActionRequest& r) {
    const sitedata::User* u = r.server().members().byUid(r.number("member_uid"));
    return xmlBody("<member_info>" + (u ? memberElements(r, *u) : std::string("<uid>0</uid>")) +
                   "</member_info>");
}

// Ends the friendship; the answer says whether they are still friends (a store that could not
// keep the change).
ActionReply endFriendship(const ActionRequest& r) {
    const sitedata::User* user = signedIn(r);
    const sitedata::User* other = r.server().members().byUid(r.number("fid"));
    if (!user || !other || other->uid == user->uid)
        return statusOnly(403);
    const bool ended = r.server().news().endFriendship(user->uid, other->uid);
    return xmlAnswer("MakeFriend", {{"Ok", ended ? "1" : "0"}, {"Friends", ended ? "0" : "1"}});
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
    return htmlPage("提示信息", "<p>插件不存在或已关闭</p>");
}

} // namespace

bool areFriends(const ActionRequest& r, int a, int b) {
    return r.server().news().areFriends(a, b);
}

void registerContactActions(ForumServer& server) {
    server.addAction("quol", "get_my_info", myInfo);
    server.addAction("quol_tools", "", toolsCheck);
    server.addAction("quol", "get_info", "type", "friend_list", friendList);
    server.addAction("quol", "get_info", "type", "member_info", memberInfo);
    server.addAction("quol", "make_friend", "do", "del", endFriendship);
}

} // namespace forum
