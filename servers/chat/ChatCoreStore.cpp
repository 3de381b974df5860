// The data folder: what the core keeps there and takes up again at the start.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"
#include "sitedata/Members.h"

#include <algorithm>

using namespace drossel;

namespace chatserver {

// Runs under the core's lock. It reads the accounts file, opens the store, adds members not yet
// known, replays the last run's rows, and commits what that replay changed. If the accounts file
// cannot be read, the store is never opened, and reason carries whichever step failed.
bool ChatCore::open(const std::string& dataFolder, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string reason;
    // Every member of the forum's accounts file is known before the last run's rows are taken
    // up: a member's rows would otherwise be dropped as a guest's.
    std::vector<sitedata::User> members;
    const bool opened = (m_options.membersFolder.empty() ||
                         sitedata::loadMembers(m_options.membersFolder, members, &reason)) &&
                        m_store->open(dataFolder, reason);
    if (!opened) {
        if (error)
            *error = reason;
        return false;
    }
    // Only uids not already known are added, so users already loaded are not reset.
    for (const sitedata::User& member : members)
        if (!user(member.uid))
            addMember(member);
    // restore erases rows it cannot use and saves site groups on a first run. The commit below
    // writes those changes, and its failure fails the whole open.
    restore();
    if (!m_store->commit()) {
        if (error)
            *error = dataFolder + ": chat.db cannot be written";
        return false;
    }
    return true;
}

// Rewrites every subject whose earlier writes did not commit, each whole from memory, in one
// transaction. It then hands backlogs over again to users still known.
void ChatCore::retryStore() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const ChatStore::Batch batch(*m_store);
    m_store->rewriteWaiting([this](const ChatStore::Subject& subject) {
        switch (subject.kind) {
        case ChatStore::Subject::Contacts:
            rewriteContacts(subject.a);
            break;
        case ChatStore::Subject::Group:
            rewriteGroup(subject.a);
            break;
        case ChatStore::Subject::Offline:
            rewriteOffline(subject.a);
            break;
        case ChatStore::Subject::History:
            rewriteHistory(ConversationKey{subject.a, subject.b, subject.c});
            break;
        }
    });
    // Walks a copy so that uids no longer known can be erased from m_heldBacklogs during the walk.
    for (int uid : std::set<int>(m_heldBacklogs)) {
        if (User* u = user(uid))
            handOver(*u);
        else
            m_heldBacklogs.erase(uid);
    }
}

// Runs change in a commit of its own. Made and committed returns true. Made but not committed
// calls undo and replies with a database error. Not made replies as rejected, with nothing to
// undo.
bool ChatCore::keptOrRefused(int clientId, int request, const std::function<bool()>& change,
                             const std::function<void()>& undo) {
    bool made = false;
    if (m_store->commitAlone([&] { made = change(); }) && made)
        return true;
    if (made)
        undo();
    reply(clientId, request, made ? eCmdResultDbError : eCmdResultRejected);
    return false;
}

// Guests' contacts are never kept. For an unknown uid or a guest, the stored rows are erased
// instead of rewritten.
void ChatCore::rewriteContacts(int uid) {
    const User* u = user(uid);
    if (u && !u->guest)
        writeContacts({user(uid)});
    else
        m_store->eraseContacts(uid);
}

void ChatCore::rewriteGroup(int id) {
    const auto g = m_groups.find(id);
    if (g != m_groups.end())
        saveGroup(g->second);
    else
        m_store->eraseGroup(id);
}

// Clears the queue's rows, then writes back every message still kept, with its own seq and front
// flag.
void ChatCore::rewriteOffline(int uid) {
    m_store->clearOffline(uid);
    if (const User* u = user(uid))
        for (const Kept& kept : u->offline)
            m_store->addOffline(kept.seq, uid, kept.front, encodeChat(*kept.message));
}

// Erases the conversation's rows and adds them back in memory order. New seq values keep that
// order.
void ChatCore::rewriteHistory(const ConversationKey& key) {
    const auto [kind, a, b] = key;
    m_store->eraseHistory(kind, a, b);
    const auto records = m_history.find(key);
    if (records != m_history.end())
        for (const auto& message : records->second)
            m_store->addHistory(kind, a, b, encodeChat(*message));
}

// Groups and contacts come first, so history and offline rows can be checked against known users
// and groups.
void ChatCore::restore() {
    restoreGroups();
    restoreContacts();
    for (const ChatStore::HistoryRow& row : m_store->history()) {
        const ConversationKey key{row.kind, row.a, row.b};
        const bool buddy = row.kind == eChatMessBuddy;
        // A buddy conversation needs both users. Any other kind needs its group or room, chosen by
        // whether the kind is a group message.
        const bool known =
            buddy ? user(row.a) && user(row.b)
                  : group(row.a, row.kind == eChatMessGroup ? eGroupRoomGroup : eGroupRoomRoom) != nullptr;
        ChatMessage m;
        if (!known || !decodeChat(row.message.data(), row.message.size(), m)) {
            m_store->eraseHistory(row.kind, row.a, row.b); // a guest's, or a group gone meanwhile
            continue;
        }
        // Each buddy conversation makes its two users partners, which forget uses to erase their
        // histories.
        if (buddy) {
            user(row.a)->partners.insert(row.b);
            user(row.b)->partners.insert(row.a);
        }
        m_history[key].push_back(std::make_shared<const ChatMessage>(std::move(m)));
    }
    for (const ChatStore::OfflineRow& row : m_store->offline()) {
        // The seq range covers every offline row read, including rows dropped below.
        m_lastSeq = std::max(m_lastSeq, row.seq);
        m_firstSeq = std::min(m_firstSeq, row.seq);
        User* to = user(row.uid);
        ChatMessage m;
        if (!to || !decodeChat(row.message.data(), row.message.size(), m)) {
            m_store->removeOffline(row.uid, row.seq);
            continue;
        }
        // Rows arrive per user with returned messages first, then in seq order, so each queue is
        // rebuilt in that order.
        to->offline.push_back(Kept{std::make_shared<const ChatMessage>(std::move(m)), row.seq, row.front});
    }
}

// The contacts of the last run replace those of the site data, user by user: a user whose
// contacts were never changed keeps the site data's.
void ChatCore::restoreContacts() {
    for (ChatStore::ContactsRow& row : m_store->contacts()) {
        User* u = user(row.uid);
        if (!u) {
            m_store->eraseContacts(row.uid); // a member the accounts file no longer has
            continue;
        }
        // Removes the user from its old friends' followers before the friend list is replaced, so
        // no follower link is left dangling.
        for (const auto& [fuid, link] : u->friends)
            if (User* f = user(fuid))
                f->followers.erase(u->uid);
        u->friends.clear();
        u->teams.clear();
        for (ChatStore::TeamRow& t : row.teams)
            u->teams.push_back(Team{t.id, std::move(t.name), t.kind});
        keepDefaultTeam(*u);
        // Unknown uids and the user itself are skipped. A friend whose team the user no longer has
        // goes to team 1.
        for (ChatStore::FriendRow& f : row.friends) {
            User* other = user(f.uid);
            if (other && other != u)
                befriend(*u, *other, FriendLink{hasTeam(*u, f.team) ? f.team : 1, std::move(f.remark)});
        }
        // Only requests from known uids other than the user's own are taken.
        u->requestsFrom.clear();
        for (int from : row.requestsFrom)
            if (user(from) && from != u->uid)
                u->requestsFrom.insert(from);
        u->answers.clear();
        for (const ChatStore::AnswerRow& a : row.answers) {
            PackFriendAnswer answer{};
            answer.uid = a.uid;
            putText(answer.name, a.name);
            answer.answer = a.answer;
            u->answers.push_back(answer);
        }
    }
}

// The groups and rooms of the last run replace those of the site data; the first run keeps
// the site data's.
void ChatCore::restoreGroups() {
    // A store without the groups mark has never kept groups. The site data's groups are saved
    // instead, and saving sets the mark, so the next start takes them from the store.
    if (!m_store->hasGroups()) {
        for (const auto& [id, g] : m_groups)
            saveGroup(g);
        return;
    }
    // Every user's group set is cleared, then rebuilt from the member rows kept below.
    m_groups.clear();
    for (auto& [uid, u] : m_users)
        u.groups.clear();
    for (ChatStore::GroupRow& row : m_store->groups()) {
        // Members not known now are left out of the group.
        if (!user(row.owner)) {
            m_store->eraseGroup(row.id); // a guest's, kept when the process was killed
            continue;
        }
        Group& g = m_groups[row.id];
        g.id = row.id;
        g.kind = row.kind;
        g.owner = row.owner;
        g.name = std::move(row.name);
        g.intro = std::move(row.intro);
        g.notice = std::move(row.notice);
        for (int member : row.members) {
            if (User* u = user(member)) {
                g.members.insert(member);
                u->groups.insert(g.id);
            }
        }
    }
}

// Writes the group's current fields and member list as one whole row set.
void ChatCore::saveGroup(const Group& g) {
    m_store->saveGroup(ChatStore::GroupRow{g.id, g.kind, g.owner, g.name, g.intro, g.notice,
                                           std::vector<int>(g.members.begin(), g.members.end())});
}

} // namespace chatserver
