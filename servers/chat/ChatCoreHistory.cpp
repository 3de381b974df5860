// Chat messages: who receives them, offline keeping, and the history of each conversation.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <algorithm>
#include <chrono>

using namespace drossel;

namespace chatserver {

namespace {

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int recordCountType(int cmd) {
    switch (cmd) {
    case eCmdGroupRecordCount:
        return ePackGroupRecordCount;
    case eCmdBuddyRecordCount:
        return ePackBuddyRecordCount;
    case eCmdRoomRecordCount:
        return ePackRoomRecordCount;
    default:
        return -1;
    }
}

int chatKindOfRecordCmd(int cmd) {
    switch (cmd) {
    case eCmdGroupRecordCount:
    case eCmdGroupRecordPage:
        return eChatMessGroup;
    case eCmdBuddyRecordCount:
    case eCmdBuddyRecordPage:
        return eChatMessBuddy;
    case eCmdRoomRecordCount:
    case eCmdRoomRecordPage:
        return eChatMessRoom;
    default:
        return -1;
    }
}

} // namespace

void ChatCore::onChat(int clientId, const Request& req) {
    User* sender = sessionUser(clientId);
    if (!sender)
        return;
    ChatMessage m = req.chat;
    m.requester = 0;
    m.history = false;
    m.senderName = sender->name; // the server's name, not the one the sender wrote
    m.time = nowSeconds();
    std::fill(m.pictures.begin(), m.pictures.end(), std::u16string());
    std::vector<int> receivers;
    ConversationKey key;
    if (!audience(*sender, m, receivers, key)) {
        reply(clientId, eReqChatMess, eCmdResultRejected);
        return;
    }
    MessagePictures* entry = nullptr;
    if (m.picCount > 0 && !(entry = claimPictures(clientId, *sender, m)))
        return;
    std::vector<User*> online, offline;
    for (int uid : receivers) {
        User* to = user(uid);
        if (to && to->chatClient)
            online.push_back(to);
        else if (to && m.kind != eChatMessRoom) // room messages reach only those present
            offline.push_back(to);
    }
    // Kept before anyone sees it: a message shown live is in the history after a kill, and
    // one the file cannot take is refused to its sender.
    if (!storeMessage(key, encodeChat(m), offline)) {
        reply(clientId, eReqChatMess, eCmdResultDbError);
        return;
    }
    auto message = std::make_shared<const ChatMessage>(std::move(m));
    if (entry)
        entry->message = message;
    holdHistory(key, message);
    for (User* to : offline)
        holdOffline(*to, message, false);
    for (User* to : online)
        deliver(*to, message);
}

bool ChatCore::storeMessage(const ConversationKey& key, const std::string& wire,
                            const std::vector<User*>& offline) {
    const auto [kind, a, b] = key;
    m_store->addHistory(kind, a, b, wire);
    const auto records = m_history.find(key);
    if (records != m_history.end() && records->second.size() >= m_options.historyLimit)
        m_store->dropOldestHistory(kind, a, b);
    for (const User* to : offline) {
        m_store->addOffline(to->uid, false, wire);
        if (to->offline.size() >= m_options.offlineLimit)
            m_store->dropOldestOffline(to->uid);
    }
    return m_store->commitOrDrop();
}

bool ChatCore::audience(const User& sender, const ChatMessage& m, std::vector<int>& receivers,
                        ConversationKey& key) {
    if (m.kind == eChatMessBuddy) {
        if (!user(m.targetId) || m.targetId == sender.uid)
            return false;
        receivers.push_back(m.targetId);
        key = conversation(m.kind, sender.uid, m.targetId);
        return true;
    }
    Group* g = group(m.targetId, m.kind == eChatMessGroup ? eGroupRoomGroup : eGroupRoomRoom);
    const bool mayTalk =
        g && (g->members.count(sender.uid) || (m.kind == eChatMessRoom && g->present.count(sender.uid)));
    if (!mayTalk)
        return false;
    const auto& listeners = m.kind == eChatMessGroup ? g->members : g->present;
    for (int uid : listeners)
        if (uid != sender.uid)
            receivers.push_back(uid);
    key = conversation(m.kind, m.targetId, 0);
    return true;
}

void ChatCore::keepOffline(User& to, std::shared_ptr<const ChatMessage> message, bool returned) {
    m_store->addOffline(to.uid, returned, encodeChat(*message));
    if (holdOffline(to, std::move(message), returned))
        m_store->dropOldestOffline(to.uid);
}

bool ChatCore::holdOffline(User& to, std::shared_ptr<const ChatMessage> message, bool returned) {
    const std::size_t at = returned ? to.returned++ : to.offline.size();
    to.offline.insert(to.offline.begin() + static_cast<std::ptrdiff_t>(std::min(at, to.offline.size())),
                      std::move(message));
    if (to.offline.size() <= m_options.offlineLimit)
        return false;
    to.offline.pop_front(); // past the limit the oldest goes
    to.returned -= to.returned > 0 ? 1 : 0;
    return true;
}

void ChatCore::deliver(User& to, const std::shared_ptr<const ChatMessage>& message) {
    toChat(to.chatClient, ePackChatMess, encodeChat(*message));
    if (message->picCount == 0)
        return;
    const auto entry = m_pictures.find(message->msgId);
    if (entry == m_pictures.end())
        return;
    if (entry->second.complete())
        sendPicturesReady(to.uid, message->msgId, message->picCount);
    else
        entry->second.waiting.insert(to.uid);
}

void ChatCore::holdHistory(const ConversationKey& key, std::shared_ptr<const ChatMessage> message) {
    if (std::get<0>(key) == eChatMessBuddy) {
        const int a = std::get<1>(key), b = std::get<2>(key);
        user(a)->partners.insert(b);
        user(b)->partners.insert(a);
    }
    auto& records = m_history[key];
    records.push_back(std::move(message));
    if (records.size() > m_options.historyLimit)
        records.pop_front();
}

void ChatCore::eraseHistory(const ConversationKey& key) {
    if (m_history.erase(key) != 0)
        m_store->eraseHistory(std::get<0>(key), std::get<1>(key), std::get<2>(key));
}

bool ChatCore::mayReadHistory(const User& u, int kind, int chatId) {
    if (kind == eChatMessBuddy)
        return user(chatId) != nullptr;
    if (kind == eChatMessGroup) {
        const Group* g = group(chatId, eGroupRoomGroup);
        return g && g->members.count(u.uid);
    }
    return group(chatId, eGroupRoomRoom) != nullptr;
}

void ChatCore::onRecord(int clientId, const Request& req) {
    User* u = sessionUser(clientId);
    if (!u)
        return;
    const auto& r = req.as<ReqRecord>();
    const int kind = chatKindOfRecordCmd(r.cmd);
    const bool countAsked = req.type == eReqRecordCount;
    if (kind < 0 || countAsked != (recordCountType(r.cmd) >= 0)) {
        reply(clientId, req.type, eCmdResultMalformed);
        return;
    }
    if (!mayReadHistory(*u, kind, r.chatId)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    const auto found = m_history.find(conversation(kind, kind == eChatMessBuddy ? u->uid : r.chatId,
                                                   kind == eChatMessBuddy ? r.chatId : 0));
    const std::size_t total = found == m_history.end() ? 0 : found->second.size();
    if (countAsked) {
        PackRecordCount p{};
        p.requester = req.requester;
        p.chatId = r.chatId;
        p.count = static_cast<int>(total);
        p.pageSize = kHistoryPageSize;
        toChat(clientId, recordCountType(r.cmd), bytesOf(p));
        return;
    }
    const std::size_t page = static_cast<std::size_t>(std::max(r.page, 1));
    const std::size_t first = (page - 1) * kHistoryPageSize;
    for (std::size_t i = first; i < total && i < first + kHistoryPageSize; ++i) {
        ChatMessage record = *found->second[i];
        record.history = true;
        record.requester = req.requester;
        if (!answer(clientId, ePackChatMess, encodeChat(record)))
            break;
    }
}

} // namespace chatserver
