// Chat messages: who receives them, offline keeping, and the history of each conversation.
#include "chatserver/ChatCore.h"

#include "ChatStore.h"

#include "win32/Text.h"

#include <algorithm>
#include <chrono>

using namespace drossel;

namespace chatserver {

namespace {

// Wall-clock seconds since the Unix epoch, stamped on each message as the server's time.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Maps a record-count command to its reply type. Page commands give -1, which onRecord uses to
// tell a count request from a page request.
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

// The kind of chat a record command reads, for counts and pages alike; -1 for any other command.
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

// Resets the fields of a sent message that the client may not set, and works out who receives it.
// It stores the message once for history and once for each offline receiver, and only then hands
// it to live receivers.
void ChatCore::onChat(int clientId, const Request& req) {
    User* sender = sessionUser(clientId);
    if (!sender)
        return;
    ChatMessage m = req.chat;
    m.requester = 0;
    m.history = false;
    m.senderName = sender->name; // the server's name, not the one the sender wrote
    m.time = nowSeconds();
    // Picture ids are blanked here and refilled by claimPictures from what the sender actually
    // uploaded.
    std::fill(m.pictures.begin(), m.pictures.end(), std::u16string());
    std::vector<int> receivers;
    ConversationKey key;
    if (!audience(*sender, m, receivers, key)) {
        reply(clientId, eReqChatMess, eCmdResultRejected);
        return;
    }
    MessagePictures* entry = nullptr;
    // claimPictures replies to the sender itself when it refuses.
    if (m.picCount > 0 && !(entry = claimPictures(clientId, *sender, m)))
        return;
    // Room messages reach only those present, never later; other messages go behind what is
    // kept for the receiver.
    std::vector<User*> live, keepers;
    // A uid with no loaded user is dropped. Room members present without a chat connection are
    // dropped too, not kept offline.
    for (int uid : receivers) {
        User* to = user(uid);
        if (to && (m.kind == eChatMessRoom ? to->chatClient != 0 : reachable(*to)))
            live.push_back(to);
        else if (to && m.kind != eChatMessRoom)
            keepers.push_back(to);
    }
    // Kept before anyone sees it: a message shown live is in the history after a kill, and
    // one the file cannot take is refused to its sender.
    std::vector<int64_t> seqs;
    if (!storeMessage(key, encodeChat(m), keepers, seqs)) {
        // Named by its number on the connection, so that its sender can show which one it was.
        reply(clientId, eReqChatMess, eCmdResultDbError, m_sessions[clientId].chatMessages);
        return;
    }
    auto message = std::make_shared<const ChatMessage>(std::move(m));
    if (entry)
        entry->message = message;
    holdHistory(key, message);
    // keepers and seqs run in parallel: storeMessage pushed one seq per keeper, in the same order.
    // handOver may then send at once if that keeper has a usable session.
    for (std::size_t i = 0; i < keepers.size(); ++i) {
        holdOffline(*keepers[i], Kept{message, seqs[i], false});
        handOver(*keepers[i]);
    }
    for (User* to : live)
        deliver(*to, message);
}

// Runs every write inside one commitAlone call: the history row, then one offline row per keeper
// with a fresh seq. The size checks use the counts before the new message is added, which matches
// the later pops in holdHistory and holdOffline. Example: with historyLimit 100 and 100 held, the
// store drops its oldest row, and memory grows to 101, then pops back to 100.
bool ChatCore::storeMessage(const ConversationKey& key, const std::string& wire,
                            const std::vector<User*>& keepers, std::vector<int64_t>& seqs) {
    return m_store->commitAlone([&] {
        const auto [kind, a, b] = key;
        m_store->addHistory(kind, a, b, wire);
        const auto records = m_history.find(key);
        if (records != m_history.end() && records->second.size() >= m_options.historyLimit)
            m_store->dropOldestHistory(kind, a, b);
        for (const User* to : keepers) {
            seqs.push_back(++m_lastSeq);
            m_store->addOffline(seqs.back(), to->uid, false, wire);
            if (to->offline.size() >= m_options.offlineLimit)
                m_store->removeOffline(to->uid, to->offline.front().seq);
        }
    });
}

// Fills receivers and the conversation key, or returns false. A buddy target must exist and differ
// from the sender. A group sender must be a member; a room sender must be a member or present.
// Group messages go to all members and room messages only to those present, never back to the
// sender.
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
    // Group and room conversations are keyed by their id, with 0 as the second party.
    key = conversation(m.kind, m.targetId, 0);
    return true;
}

// Adds messages to a user's offline queue in memory and in the store. With front set, they go
// before what is queued, in their own order, with seqs counting up from a lowered m_firstSeq:
// starting from 0 with three messages, they get -3, -2 and -1. Otherwise each gets the next
// m_lastSeq at the back.
void ChatCore::keepOffline(User& to, const std::vector<std::shared_ptr<const ChatMessage>>& messages,
                           bool front) {
    if (front)
        m_firstSeq -= static_cast<int64_t>(messages.size());
    int64_t next = m_firstSeq;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        Kept kept{messages[i], front ? next++ : ++m_lastSeq, front};
        m_store->addOffline(kept.seq, to.uid, front, encodeChat(*kept.message));
        if (front)
            to.offline.insert(to.offline.begin() + static_cast<std::ptrdiff_t>(i), std::move(kept));
        else
            to.offline.push_back(std::move(kept));
        if (to.offline.size() > m_options.offlineLimit) {
            m_store->removeOffline(to.uid, to.offline.front().seq);
            to.offline.pop_front(); // past the limit the oldest goes
        }
    }
}

// The in-memory side of storeMessage's offline row, whose seq it carries.
void ChatCore::holdOffline(User& to, Kept kept) {
    to.offline.push_back(std::move(kept));
    if (to.offline.size() > m_options.offlineLimit)
        to.offline.pop_front(); // the file let it go with the new one's row
}

// Sends a user's queued offline messages in slices and removes each slice from the store before it
// is sent. m_heldBacklogs marks users whose backlog waits for the next retry of a failed write.
void ChatCore::handOver(User& to) {
    m_heldBacklogs.erase(to.uid);
    const auto session = m_sessions.find(to.chatClient);
    if (session == m_sessions.end() || session->second.broken)
        return;
    if (!handOverAnswers(to)) {
        m_heldBacklogs.insert(to.uid); // the next retry of the file tries again
        return;
    }
    // Example: a bound of 1000 with 200 bytes already waiting leaves room for 800. Messages of 500
    // and 400 bytes then make a one-message slice, since 400 exceeds the 300 left. A 1500-byte
    // message still goes alone when nothing is waiting.
    const std::size_t bound = m_options.answerBytesLimit;
    for (std::size_t queued;
         !to.offline.empty() && (queued = m_outbox.waiting(Side::Chat, to.chatClient)) < bound;) {
        // A slice that fits beside what the connection still holds (one message goes to a
        // connection that holds nothing, however long).
        std::vector<std::string> wires;
        for (std::size_t room = bound - queued; wires.size() < to.offline.size();) {
            std::string wire = encodeChat(*to.offline[wires.size()].message);
            if (wire.size() > room && (queued > 0 || !wires.empty()))
                break;
            room -= std::min(room, wire.size());
            wires.push_back(std::move(wire));
        }
        if (wires.empty())
            return; // the rest when the connection has drained
        // Let go by the file before it is given: never given again after a restart.
        const bool letGo = m_store->commitAlone([&] {
            for (std::size_t i = 0; i < wires.size(); ++i)
                m_store->removeOffline(to.uid, to.offline[i].seq);
        });
        if (!letGo) {
            m_heldBacklogs.insert(to.uid);
            return;
        }
        // The slice keeps the messages after the queue is popped, so that a broken send can put
        // the unsent ones back.
        std::vector<std::shared_ptr<const ChatMessage>> slice;
        for (std::size_t i = 0; i < wires.size(); ++i) {
            slice.push_back(std::move(to.offline.front().message));
            to.offline.pop_front();
        }
        for (std::size_t i = 0; i < slice.size(); ++i) {
            if (!m_outbox.send(Side::Chat, to.chatClient, ePackChatMess, wires[i])) {
                // The connection broke: the rest goes back where it was, before everything
                // else, and what it still held goes before that when its end comes.
                session->second.broken = true;
                keepOffline(to,
                            std::vector<std::shared_ptr<const ChatMessage>>(slice.begin() + i, slice.end()),
                            true);
                return;
            }
            offerPictures(to, *slice[i]);
        }
    }
}

void ChatCore::deliver(User& to, const std::shared_ptr<const ChatMessage>& message) {
    // A live message is sent on the user's chat connection and offers its pictures, the same as
    // one handed over from the offline queue.
    toChat(to.chatClient, ePackChatMess, encodeChat(*message));
    offerPictures(to, *message);
}

// An entry that has already been trimmed announces nothing. A complete entry is announced now.
// Otherwise the user waits on the entry until announcePictures tells him.
void ChatCore::offerPictures(User& to, const ChatMessage& message) {
    if (message.picCount == 0)
        return;
    const auto entry = m_pictures.find(message.msgId);
    if (entry == m_pictures.end())
        return;
    if (entry->second.complete())
        sendPicturesReady(to.uid, message.msgId, message.picCount);
    else
        entry->second.waiting.insert(to.uid);
}

// Keeps the last historyLimit messages of each conversation in memory. A buddy conversation also
// registers each user as the other's partner.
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
    // The store is only touched when memory held the conversation.
    if (m_history.erase(key) != 0)
        m_store->eraseHistory(std::get<0>(key), std::get<1>(key), std::get<2>(key));
}

// Buddy history needs only an existing other user. Group history needs membership. Room history
// needs only an existing room.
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
    // The request type must agree with the command: a count request carrying a page command, or
    // the reverse, is malformed.
    if (kind < 0 || countAsked != (recordCountType(r.cmd) >= 0)) {
        reply(clientId, req.type, eCmdResultMalformed);
        return;
    }
    if (!mayReadHistory(*u, kind, r.chatId)) {
        reply(clientId, req.type, eCmdResultRejected);
        return;
    }
    // Buddy history is looked up with the reader as first party; groups and rooms by their id with
    // 0.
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
    // Pages count from 1, and 0 or a negative page reads as page 1. Page 3 starts at index 2 ×
    // kHistoryPageSize, and a page past the end sends nothing.
    const std::size_t page = static_cast<std::size_t>(std::max(r.page, 1));
    const std::size_t first = (page - 1) * kHistoryPageSize;
    for (std::size_t i = first; i < total && i < first + kHistoryPageSize; ++i) {
        // The held message is shared and const, so the history flag and requester are set on a
        // copy.
        ChatMessage record = *found->second[i];
        record.history = true;
        record.requester = req.requester;
        if (!answer(clientId, ePackChatMess, encodeChat(record)))
            break;
    }
}

} // namespace chatserver
