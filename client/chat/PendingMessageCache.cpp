/*
 * A single process-wide store holds waiting messages and pictures in two lists. Each take method
 * moves out the records of one kind that match an id: buddy records are matched by sender, group
 * and room records by target. The other records stay where they are, in order.
 */
#include "chat/PendingMessageCache.h"

namespace {
// Moves the records of that kind whose key is `id` to `out`, both lists keeping their order.
template <class T, class Key> void take(QList<T>& from, QList<T>& out, EnChatMessType kind, int id, Key key) {
    // erase returns the next element, so no record is skipped. When nothing matches, out is left
    // unchanged.
    for (auto it = from.begin(); it != from.end();) {
        if (it->kind == kind && key(*it) == id) {
            out.append(*it);
            it = from.erase(it);
        } else {
            ++it;
        }
    }
}
} // namespace

PendingMessageCache* PendingMessageCache::instance() {
    // A function-local static, created on the first call and shared by all callers.
    static PendingMessageCache cache;
    return &cache;
}

void PendingMessageCache::takeBuddyMess(int uid, QList<ChatMessItem>& out) {
    // A buddy's waiting messages are matched by sender, not by targetId, which holds the receiver.
    take(m_messages, out, eChatMessBuddy, uid, [](const ChatMessItem& m) { return m.senderUid; });
}

void PendingMessageCache::takeRoomMess(int roomId, QList<ChatMessItem>& out) {
    take(m_messages, out, eChatMessRoom, roomId, [](const ChatMessItem& m) { return m.targetId; });
}

void PendingMessageCache::takeGroupMess(int groupId, QList<ChatMessItem>& out) {
    take(m_messages, out, eChatMessGroup, groupId, [](const ChatMessItem& m) { return m.targetId; });
}

void PendingMessageCache::takeBuddyImg(int uid, QList<ChatImgItem>& out) {
    take(m_images, out, eChatMessBuddy, uid, [](const ChatImgItem& m) { return m.senderUid; });
}

void PendingMessageCache::takeRoomImg(int roomId, QList<ChatImgItem>& out) {
    take(m_images, out, eChatMessRoom, roomId, [](const ChatImgItem& m) { return m.targetId; });
}

void PendingMessageCache::takeGroupImg(int groupId, QList<ChatImgItem>& out) {
    take(m_images, out, eChatMessGroup, groupId, [](const ChatImgItem& m) { return m.targetId; });
}

void PendingMessageCache::clear() {
    // Both lists are emptied, so no take call finds anything until new records are added.
    m_messages.clear();
    m_images.clear();
}
