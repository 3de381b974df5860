// The data folder: what the core keeps there and takes up again at the start.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"
#include "sitedata/Members.h"

using namespace drossel;

namespace chatserver {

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
    for (const sitedata::User& member : members)
        if (!user(member.uid))
            addMember(member);
    restore();
    if (!m_store->commit()) {
        if (error)
            *error = dataFolder + ": chat.db cannot be written";
        return false;
    }
    return true;
}

void ChatCore::retryStore() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_store->commit();
}

void ChatCore::restore() {
    restoreGroups();
    for (const ChatStore::HistoryRow& row : m_store->history()) {
        const ConversationKey key{row.kind, row.a, row.b};
        const bool buddy = row.kind == eChatMessBuddy;
        const bool known =
            buddy ? user(row.a) && user(row.b)
                  : group(row.a, row.kind == eChatMessGroup ? eGroupRoomGroup : eGroupRoomRoom) != nullptr;
        ChatMessage m;
        if (!known || !decodeChat(row.message.data(), row.message.size(), m)) {
            m_store->eraseHistory(row.kind, row.a, row.b); // a guest's, or a group gone meanwhile
            continue;
        }
        if (buddy) {
            user(row.a)->partners.insert(row.b);
            user(row.b)->partners.insert(row.a);
        }
        m_history[key].push_back(std::make_shared<const ChatMessage>(std::move(m)));
    }
    for (const ChatStore::OfflineRow& row : m_store->offline()) {
        User* to = user(row.uid);
        ChatMessage m;
        if (!to || !decodeChat(row.message.data(), row.message.size(), m)) {
            m_store->clearOffline(row.uid);
            continue;
        }
        to->offline.push_back(std::make_shared<const ChatMessage>(std::move(m)));
        to->returned += row.returned ? 1 : 0;
    }
}

// The groups and rooms of the last run replace those of the site data; the first run keeps
// the site data's.
void ChatCore::restoreGroups() {
    if (!m_store->hasGroups()) {
        for (const auto& [id, g] : m_groups)
            saveGroup(g);
        return;
    }
    m_groups.clear();
    for (auto& [uid, u] : m_users)
        u.groups.clear();
    for (ChatStore::GroupRow& row : m_store->groups()) {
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

void ChatCore::saveGroup(const Group& g) {
    m_store->saveGroup(ChatStore::GroupRow{g.id, g.kind, g.owner, g.name, g.intro, g.notice,
                                           std::vector<int>(g.members.begin(), g.members.end())});
}

} // namespace chatserver
