// Friends and teams: requests and answers, remarks, moves, removals, and the teams themselves.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

using namespace drossel;

namespace chatserver {

namespace {
constexpr int kMaxTeams = 100;
} // namespace

void ChatCore::onTeam(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    if (changeTeam(*u, req))
        keepContacts({u});
    else
        reply(clientId, req.type, eCmdResultRejected);
}

bool ChatCore::changeTeam(User& u, const Request& req) {
    const auto& t = req.as<ReqTeam>();
    auto team =
        std::find_if(u.teams.begin(), u.teams.end(), [&](const Team& known) { return known.id == t.teamId; });
    const std::u16string_view name = textOf(t.name);
    if (req.type == eReqTeamAdd && team == u.teams.end() && t.teamId > 1 && !name.empty() &&
        static_cast<int>(u.teams.size()) < kMaxTeams) {
        u.teams.push_back(Team{t.teamId, std::u16string(name), 1});
        return true;
    }
    if (req.type == eReqTeamRename && team != u.teams.end() && !name.empty()) {
        team->name = std::u16string(name);
        return true;
    }
    if (req.type == eReqTeamDelete && team != u.teams.end() && t.teamId != 1) {
        for (auto& [fuid, link] : u.friends)
            if (link.team == t.teamId)
                link.team = 1; // the friends stay, in the default team
        u.teams.erase(team);
        return true;
    }
    return false;
}

void ChatCore::onFriend(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    const auto link = u->friends.find(f.friendUid);
    if (req.type == eReqFriendRelation)
        return; // the forum's friend list only; the server's table stands
    if (link == u->friends.end()) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    if (req.type == eReqRemark) {
        link->second.remark = std::u16string(textOf(f.text));
        keepContacts({u});
    } else if (req.type == eReqMoveFriend) {
        if (!hasTeam(*u, f.value1)) {
            reply(clientId, req.type, eCmdResultRejected);
            return;
        }
        link->second.team = f.value1;
        keepContacts({u});
    } else if (req.type == eReqDelFriend) {
        if (User* other = user(f.friendUid)) {
            unlink(*u, *other);
            keepContacts({u, other});
            PackUid removed{};
            removed.uid = u->uid;
            toUser(other->uid, ePackFriendRemoved, bytesOf(removed));
        }
    }
}

void ChatCore::onAddFriend(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    User* target = user(f.friendUid);
    if (!target || target->uid == u->uid || u->friends.count(target->uid)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    if (target->requestsFrom.insert(u->uid).second)
        keepContacts({target});
    PackFriendRequest request{};
    request.uid = u->uid;
    putText(request.name, u->name);
    toUser(target->uid, ePackFriendRequest, bytesOf(request));
}

void ChatCore::onAddFriendRet(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    User* requester = user(f.friendUid);
    const bool asked = u->requestsFrom.erase(f.friendUid) > 0;
    // Only an answer to a request that was made, by a user still known.
    if (!requester || !asked) {
        if (asked)
            keepContacts({u});
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    if (f.value1 == eAddFriendAccepted)
        link(*u, *requester);
    PackFriendAnswer answer{};
    answer.uid = u->uid;
    putText(answer.name, u->name);
    answer.answer = f.value1;
    if (!requester->chatClient)
        requester->answers.push_back(answer);
    keepContacts({u, requester});
    // The accepting client announces the new friend (command 5) before it answers, so the
    // state it asked for goes out now.
    if (f.value1 == eAddFriendAccepted)
        sendBuddyState(clientId, requester->uid);
    if (requester->chatClient)
        toChat(requester->chatClient, ePackFriendAnswer, bytesOf(answer));
}

void ChatCore::keepContacts(const std::vector<User*>& users) {
    for (const User* u : users) {
        if (!u || u->guest)
            continue; // a guest's contacts go with it
        ChatStore::ContactsRow row{u->uid, {}, {}, {u->requestsFrom.begin(), u->requestsFrom.end()}, {}};
        for (const Team& t : u->teams)
            row.teams.push_back(ChatStore::TeamRow{t.id, t.name, t.kind});
        for (const auto& [fuid, link] : u->friends)
            row.friends.push_back(ChatStore::FriendRow{fuid, link.team, link.remark});
        for (const PackFriendAnswer& a : u->answers)
            row.answers.push_back(ChatStore::AnswerRow{a.uid, std::u16string(textOf(a.name)), a.answer});
        m_store->saveContacts(row);
    }
    m_store->commit();
}

bool ChatCore::readForumFriends() {
    if (m_options.membersFolder.empty())
        return false;
    // The forum replaces its store whole with each change: a new file, a new identity.
    struct stat file {};
    const std::string path = m_options.membersFolder + "/" + sitedata::ForumStoreFileName;
    const auto seen = ::stat(path.c_str(), &file) == 0
                          ? std::make_tuple(static_cast<long>(file.st_ino), static_cast<long>(file.st_size),
                                            static_cast<long>(file.st_mtim.tv_sec), file.st_mtim.tv_nsec)
                          : std::make_tuple(0L, 0L, 0L, 0L);
    if (m_forumStoreSeen == seen)
        return true;
    sitedata::Friendships read;
    std::string error;
    if (!sitedata::loadFriendships(m_options.membersFolder, m_siteFriends, read, &error)) {
        std::fprintf(stderr, "sv_chatserver: the forum's friends are not read: %s\n", error.c_str());
        return m_forumStoreSeen.has_value(); // the last ones read stand
    }
    m_forumFriends = std::move(read);
    m_forumStoreSeen = seen;
    return true;
}

void ChatCore::alignFriends(User& u) {
    if (u.guest)
        return; // the forum does not know it
    std::vector<User*> changed;
    for (int fuid : m_forumFriends.of(u.uid)) {
        User* f = user(fuid);
        if (f && !f->guest && (!u.friends.count(fuid) || !f->friends.count(u.uid))) {
            link(u, *f);
            changed.push_back(f);
        }
    }
    std::set<int> linked = u.followers;
    for (const auto& entry : u.friends)
        linked.insert(entry.first);
    for (int fuid : linked) {
        User* f = user(fuid);
        if (!f || f->guest || m_forumFriends.has(u.uid, fuid))
            continue;
        unlink(u, *f);
        changed.push_back(f);
        PackUid removed{};
        removed.uid = u.uid;
        toUser(fuid, ePackFriendRemoved, bytesOf(removed));
    }
    if (changed.empty())
        return;
    changed.push_back(&u);
    keepContacts(changed);
}

bool ChatCore::hasTeam(const User& u, int team) {
    return std::any_of(u.teams.begin(), u.teams.end(), [&](const Team& t) { return t.id == team; });
}

void ChatCore::keepDefaultTeam(User& u) {
    if (!hasTeam(u, 1))
        u.teams.insert(u.teams.begin(), Team{1, u"我的好友", 0});
}

void ChatCore::befriend(User& owner, User& other, FriendLink link) {
    owner.friends[other.uid] = std::move(link);
    other.followers.insert(owner.uid);
}

void ChatCore::link(User& a, User& b) {
    if (!a.friends.count(b.uid))
        befriend(a, b, FriendLink{});
    if (!b.friends.count(a.uid))
        befriend(b, a, FriendLink{});
}

void ChatCore::unlink(User& a, User& b) {
    a.friends.erase(b.uid);
    b.followers.erase(a.uid);
    b.friends.erase(a.uid);
    a.followers.erase(b.uid);
}

} // namespace chatserver
