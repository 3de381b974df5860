// Friends and teams: requests and answers, remarks, moves, removals, and the teams themselves.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace drossel;

namespace chatserver {

namespace {
// The cap on a user's teams, the default team included.
constexpr int kMaxTeams = 100;
} // namespace

// Only a logged-in session may change its teams, and the change goes through changeContacts so
// that a refused write restores the teams.
void ChatCore::onTeam(int clientId, const Request& req) {
    if (User* u = sessionUser(clientId))
        changeContacts(clientId, req.type, {u}, [&] { return changeTeam(*u, req); });
}

// Add needs a new id above 1, a non-empty name and room under the cap, and new teams get kind 1.
// Rename needs an existing team and a non-empty name. Delete takes any existing team except 1. Any
// other case returns false and nothing changes.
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
    // Relation requests are ignored without an answer.
    if (!u || req.type == eReqFriendRelation)
        return; // the forum's friend list only; the server's table stands
    const auto& f = req.as<ReqFriend>();
    const auto link = u->friends.find(f.friendUid);
    User* other = user(f.friendUid);
    // Rejected when the two are not friends, the other user is unknown, or a move names a team the
    // user lacks.
    if (link == u->friends.end() || !other || (req.type == eReqMoveFriend && !hasTeam(*u, f.value1))) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    const auto change = [&] {
        if (req.type == eReqRemark)
            link->second.remark = std::u16string(textOf(f.text));
        else if (req.type == eReqMoveFriend)
            link->second.team = f.value1;
        else
            unlink(*u, *other);
        return true;
    };
    // A removal changes both sides, so both are snapshotted and written.
    const bool removal = req.type == eReqDelFriend;
    std::vector<User*> changed{u};
    if (removal)
        changed.push_back(other);
    // Only a removal that was kept is announced to the other user.
    if (!changeContacts(clientId, req.type, changed, change) || !removal)
        return;
    PackUid removed{};
    removed.uid = u->uid;
    toUser(other->uid, ePackFriendRemoved, bytesOf(removed));
}

void ChatCore::onAddFriend(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    User* target = user(f.friendUid);
    // Rejected for an unknown target, oneself, or someone who is already a friend.
    if (!target || target->uid == u->uid || u->friends.count(target->uid)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    // Asked again: the request waits already, and the target hears of it once more.
    const bool waits =
        target->requestsFrom.count(u->uid) != 0 || changeContacts(clientId, req.type, {target}, [&] {
            target->requestsFrom.insert(u->uid);
            return true;
        });
    if (!waits)
        return;
    PackFriendRequest request{};
    request.uid = u->uid;
    putText(request.name, u->name);
    toUser(target->uid, ePackFriendRequest, bytesOf(request));
}

// Answers a waiting friend request, accepted or not, and delivers the answer to the requester now
// or once it is back online.
void ChatCore::onAddFriendRet(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& f = req.as<ReqFriend>();
    User* requester = user(f.friendUid);
    const bool asked = u->requestsFrom.count(f.friendUid) != 0;
    // Only an answer to a request that was made, by a user still known.
    if (!requester || !asked) {
        // The request waited, but its requester is no longer known: the request is cleared and
        // written before the rejection.
        if (asked) {
            u->requestsFrom.erase(f.friendUid);
            writeContacts({u}); // a guest's, gone since: it waits no more
        }
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    PackFriendAnswer answer{};
    answer.uid = u->uid;
    putText(answer.name, u->name);
    answer.answer = f.value1;
    const bool accepted = f.value1 == eAddFriendAccepted;
    // Clearing the request, linking and queueing the answer for an offline requester happen in one
    // change, so a refused write restores all three.
    const bool kept = changeContacts(clientId, req.type, {u, requester}, [&] {
        u->requestsFrom.erase(requester->uid);
        if (accepted)
            link(*u, *requester);
        if (!requester->chatClient)
            requester->answers.push_back(answer);
        return true;
    });
    if (!kept)
        return; // the request still waits, and the requester has heard nothing
    // The accepting client announces the new friend (command 5) before it answers, so the
    // state it asked for goes out now.
    if (accepted)
        sendBuddyState(clientId, requester->uid);
    if (requester->chatClient)
        toChat(requester->chatClient, ePackFriendAnswer, bytesOf(answer));
}

// Snapshots each user's teams, friends, waiting requests and queued answers, then applies the
// change and writes it. If the change is refused, the snapshots are put back.
bool ChatCore::changeContacts(int clientId, int request, const std::vector<User*>& users,
                              const std::function<bool()>& change) {
    struct Before {
        User* user;
        std::vector<Team> teams;
        std::map<int, FriendLink> friends;
        std::set<int> requestsFrom;
        std::deque<PackFriendAnswer> answers;
    };
    std::vector<Before> before;
    for (User* u : users)
        before.push_back(Before{u, u->teams, u->friends, u->requestsFrom, u->answers});
    const auto made = [&] {
        if (!change())
            return false;
        writeContacts(users);
        return true;
    };
    return keptOrRefused(clientId, request, made, [&] {
        // Followers mirror friends, so the restore first drops the user from the follower sets of
        // its current friends, then adds it to those of the restored ones.
        for (Before& b : before) {
            User& u = *b.user;
            for (const auto& entry : u.friends)
                if (User* f = user(entry.first))
                    f->followers.erase(u.uid);
            u.teams = std::move(b.teams);
            u.friends = std::move(b.friends);
            u.requestsFrom = std::move(b.requestsFrom);
            u.answers = std::move(b.answers);
            for (const auto& entry : u.friends)
                if (User* f = user(entry.first))
                    f->followers.insert(u.uid);
        }
    });
}

// The emptied queue is committed before any answer is sent. If the commit fails, the answers are
// put back and nothing is sent.
bool ChatCore::handOverAnswers(User& to) {
    if (to.answers.empty())
        return true;
    auto answers = std::exchange(to.answers, {});
    if (!m_store->commitAlone([&] { writeContacts({&to}); })) {
        to.answers = std::move(answers);
        return false;
    }
    for (const PackFriendAnswer& answer : answers)
        toChat(to.chatClient, ePackFriendAnswer, bytesOf(answer));
    return true;
}

// Writes one contacts row per user, holding its teams, friends, waiting requests and queued
// answers. Null entries and guests are skipped.
void ChatCore::writeContacts(const std::vector<User*>& users) {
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
}

bool ChatCore::readForumFriends() {
    if (m_options.membersFolder.empty())
        return false;
    // The forum replaces its store whole with each change: a new file, a new identity.
    struct stat file {};
    // The file's identity is its inode, size and modification time in seconds and nanoseconds; a
    // missing file gives all zeros.
    const std::string path = m_options.membersFolder + "/" + sitedata::ForumStoreFileName;
    const auto seen = ::stat(path.c_str(), &file) == 0
                          ? std::make_tuple(static_cast<long>(file.st_ino), static_cast<long>(file.st_size),
                                            static_cast<long>(file.st_mtim.tv_sec), file.st_mtim.tv_nsec)
                          : std::make_tuple(0L, 0L, 0L, 0L);
    // The store counts as unchanged when its identity matches the last one read, so nothing is
    // reloaded.
    if (m_forumStoreSeen == seen)
        return true;
    sitedata::Friendships read;
    std::string error;
    if (!sitedata::loadFriendships(m_options.membersFolder, m_siteFriends, read, &error)) {
        std::fprintf(stderr, "sv_chatserver: the forum's friends are not read: %s\n", error.c_str());
        // The identity is not updated, so the next call reads again. Failure is reported only if
        // nothing was ever read.
        return m_forumStoreSeen.has_value(); // the last ones read stand
    }
    m_forumFriends = std::move(read);
    m_forumStoreSeen = seen;
    return true;
}

// The forum's friendships govern non-guest pairs. Links missing on either side are added, and
// links to non-guests the forum does not list are removed both ways, with the removed user told.
// Only the users who changed are written.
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
    // Followers are included so that a link held only by the other side is also checked.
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
    writeContacts(changed);
}

bool ChatCore::hasTeam(const User& u, int team) {
    return std::any_of(u.teams.begin(), u.teams.end(), [&](const Team& t) { return t.id == team; });
}

// Team 1 is inserted at the front when missing.
void ChatCore::keepDefaultTeam(User& u) {
    if (!hasTeam(u, 1))
        u.teams.insert(u.teams.begin(), Team{1, u"我的好友", 0});
}

void ChatCore::befriend(User& owner, User& other, FriendLink link) {
    owner.friends[other.uid] = std::move(link);
    other.followers.insert(owner.uid);
}

// Only missing directions are created, so an existing link keeps its team and remark.
void ChatCore::link(User& a, User& b) {
    if (!a.friends.count(b.uid))
        befriend(a, b, FriendLink{});
    if (!b.friends.count(a.uid))
        befriend(b, a, FriendLink{});
}

// Clears both directions and both follower entries, keeping followers the mirror of friends.
void ChatCore::unlink(User& a, User& b) {
    a.friends.erase(b.uid);
    b.followers.erase(a.uid);
    b.friends.erase(a.uid);
    a.followers.erase(b.uid);
}

} // namespace chatserver
