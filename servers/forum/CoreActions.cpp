// The plug-in actions the client core calls: the login chain (file check, install check,
// update configuration, login), the online heartbeat, the server configuration and member
// pictures.
#include "SitePage.h"

#include "forumserver/ForumServer.h"
#include "forumserver/UpdateActions.h"

#include "win32/Text.h"

#include "sitedata/Ticket.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cctype>
#include <chrono>

namespace forum {
namespace {

using Children = std::vector<std::pair<std::string, std::string>>;

ActionReply xml(const std::string& root, const Children& children) {
    return xmlAnswer(root, children);
}

ActionReply refused() {
    return statusOnly(403);
}

// Reads a site setting as text whatever its JSON type. A string is returned as is and a number
// goes through toInt, so 30 gives "30" and 2.5 gives "2". A missing, boolean or null value gives
// def.
std::string text(const QJsonObject& o, const char* key, const std::string& def = {}) {
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString().toStdString();
    if (v.isDouble())
        return std::to_string(v.toInt());
    return def;
}

// Scans the site's "bannedGroups" array. When the array is missing it reads as empty and no group
// is banned; an entry that is not a number reads as 0.
bool groupBanned(const ActionRequest& r, int groupId) {
    for (const auto& g : r.site().site.value("bannedGroups").toArray())
        if (g.toInt() == groupId)
            return true;
    return false;
}

// An accepted login carries a chat ticket for the uid when the site has a ticket key.
std::string chatTicket(const ActionRequest& r, int uid) {
    // Without a ticket key the login still goes through but carries an empty Ticket. With a key,
    // the ticket expires TicketLifetimeSeconds after the server's current time.
    const auto key = sitedata::ticketKey(r.site());
    if (!key)
        return {};
    return sitedata::issueTicket(*key, uid, r.server().now() + sitedata::TicketLifetimeSeconds);
}

ActionReply login(const ActionRequest& r) {
    // Builds the Member reply. Login is 0 for refused, 1 for accepted and 2 for a member of a
    // banned group, and Secques 1 marks a failed security question; only result 1 gets a Ticket
    // child.
    const auto member = [&r](int result, int uid, const std::string& name, int group, int secques) {
        Children children{{"Login", std::to_string(result)},
                          {"Uid", std::to_string(uid)},
                          {"Username", name},
                          {"Groupid", std::to_string(group)},
                          {"Secques", std::to_string(secques)}};
        if (result == 1)
            children.push_back({"Ticket", chatTicket(r, uid)});
        return xml("Member", children);
    };
    // A banned group still reports the member's uid, name and group, but with result 2 and so no
    // ticket.
    const auto accepted = [&](const sitedata::User& user) {
        if (groupBanned(r, user.groupId))
            return member(2, user.uid, user.username, user.groupId, 0);
        return member(1, user.uid, user.username, user.groupId, 0);
    };
    // A QQ login names its member only by the forum session its QQ callback opened.
    if (r.raw("IsQQLogin") == "1") {
        // No QQ session cookie, or a session whose uid no longer names a member, gives the plain
        // refusal.
        const auto uid = r.server().qqSessionUid(r.cookie(QQSessionCookie));
        const sitedata::User* user = uid ? r.server().members().byUid(*uid) : nullptr;
        return user ? accepted(*user) : member(0, 0, {}, 0, 0);
    }
    // An unknown name and a wrong password give the identical reply. The security question is
    // checked only after the password matched.
    const sitedata::User* user = r.namedUser();
    if (!user || !r.passwordMatches(*user))
        return member(0, 0, {}, 0, 0);
    if (!r.questionMatches(*user))
        return member(0, 0, {}, 0, 1);
    return accepted(*user);
}

// Each entry comes from the site's "update" object, except server_ip, which comes from the
// top-level "chatServer". The defaults for client_config and update_url derive from the request's
// base address: base B gives B + UpdatePath + "/client_version.txt".
ActionReply updateConfig(const ActionRequest& r) {
    const QJsonObject site = r.site().site;
    const QJsonObject update = site.value("update").toObject();
    const std::string folder = r.baseUrl() + UpdatePath;
    return xml("Update", {{"is_update_seft", text(update, "is_update_seft", "0")},
                          {"cur_version", text(update, "cur_version")},
                          {"soft_updateurl_self_url", text(update, "soft_updateurl_self_url")},
                          {"server_ip", text(site, "chatServer", "127.0.0.1")},
                          {"client_config", text(update, "client_config", folder + "/client_version.txt")},
                          {"update_url", text(update, "update_url", folder)}});
}

// An unknown uid answers Uid 0 with an empty Img rather than refusing, and no sign-in is needed.
ActionReply memberPicture(const ActionRequest& r) {
    const sitedata::User* user = r.server().members().byUid(r.number("uid"));
    if (!user)
        return xml("MemberInfo", {{"Uid", "0"}, {"Img", ""}});
    return xml("MemberInfo", {{"Uid", std::to_string(user->uid)}, {"Img", pictureUrl(r, user->avatar)}});
}

} // namespace

// Each byte outside the safe set is escaped.
std::string pictureUrl(const ActionRequest& r, const std::string& picture) {
    // A member without a picture gets an empty address, not the bare picture folder.
    if (picture.empty())
        return {};
    static const char Hex[] = "0123456789ABCDEF";
    std::string url = r.baseUrl() + PicturesPath + "/";
    // Letters, digits and / . - _ pass unchanged. Any other byte, including each byte of a
    // multibyte UTF-8 character, becomes %XX from its two nibbles, so a space (0x20) becomes %20.
    for (unsigned char c : picture) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_')
            url += static_cast<char>(c);
        else
            url += std::string("%") + Hex[c >> 4] + Hex[c & 15];
    }
    return url;
}

const sitedata::User* signedIn(const ActionRequest& r) {
    const sitedata::User* user = r.account();
    // A request uid of 0 means none was given. Any other uid must be the account's own, otherwise
    // the request counts as not signed in.
    if (!user || (r.number("uid") != 0 && r.number("uid") != user->uid))
        return nullptr;
    // Every signed-in request (the client polls while it runs) keeps the member online.
    r.server().news().seen(user->uid, nowSeconds());
    return user;
}

// The get_info actions are told apart by their type parameter. The install check answers Check 1
// unless the site sets "installed" to false.
void registerCoreActions(ForumServer& server) {
    server.addAction("quol", "check_file", [](const ActionRequest&) {
        return xml("CheckFile", {{"Ok", "1"}});
    });
    server.addAction("quol", "get_info", "type", "ckeck_install", [](const ActionRequest& r) {
        return xml("Install", {{"Check", r.site().site.value("installed").toBool(true) ? "1" : "0"}});
    });
    server.addAction("quol", "get_info", "type", "update_config", updateConfig);
    server.addAction("quol", "login", login);
    server.addAction("quol", "online", [](const ActionRequest& r) {
        return signedIn(r) ? xml("Online", {{"Ok", "1"}}) : refused();
    });
    // Missing settings fall back to room "0" and an update time of "10".
    server.addAction("quol", "get_server_config", [](const ActionRequest& r) {
        const QJsonObject site = r.site().site;
        return xml("ServerConfig", {{"default_join_room", text(site, "defaultJoinRoom", "0")},
                                    {"softinfo", text(site, "softinfo")},
                                    {"updatetime", text(site, "updatetime", "10")}});
    });
    server.addAction("quol", "get_info", "type", "get_room_memberinfo", memberPicture);
    // Like the room member picture, an unknown uid gives an empty Img.
    server.addAction("quol", "get_info", "type", "my_head_img", [](const ActionRequest& r) {
        const sitedata::User* user = r.server().members().byUid(r.number("uid"));
        return xml("My", {{"Img", user ? pictureUrl(r, user->avatar) : std::string()}});
    });
}

} // namespace forum
