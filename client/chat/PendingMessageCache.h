#pragma once
// Chat messages and pictures that arrived while no window of their conversation was visible,
// kept in arrival order until the conversation opens and takes them.
// Process-wide (instance()): written only by the message delivery, on the GUI thread; emptied
// at log-out.
#include "drossel/DrosselTypes.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>

struct ChatMessItem {
    int senderUid = 0;
    QString senderName;
    int targetId = 0; // group or room; the receiver for a buddy message
    QString targetName;
    QString html; // already rewritten for display
    std::array<unsigned char, 52> font{};
    int64_t time = 0;
    int pictureCount = 0;
    QString msgUuid;
    std::array<QString, 4> pictureIds;
    EnChatMessType kind = eChatMessBuddy;
    // Messages may be missing right before this one: the page says so there.
    bool missingBefore = false;
};

struct ChatImgItem {
    QString imgId;
    int senderUid = 0;
    int targetId = 0;
    QString localPath;
    EnChatMessType kind = eChatMessBuddy;
};

class PendingMessageCache {
public:
    static PendingMessageCache* instance();

    void addChatMess(const ChatMessItem& item) { m_messages.append(item); }
    void addChatImg(const ChatImgItem& item) { m_images.append(item); }
    void takeBuddyMess(int uid, QList<ChatMessItem>& out);
    void takeRoomMess(int roomId, QList<ChatMessItem>& out);
    void takeGroupMess(int groupId, QList<ChatMessItem>& out);
    void takeBuddyImg(int uid, QList<ChatImgItem>& out);
    void takeRoomImg(int roomId, QList<ChatImgItem>& out);
    void takeGroupImg(int groupId, QList<ChatImgItem>& out);
    // Forgets every waiting record: at log-out, so that the next account never sees them.
    void clear();
    int messageCount() const { return m_messages.size(); }
    int imageCount() const { return m_images.size(); }

private:
    PendingMessageCache() = default;
    QList<ChatMessItem> m_messages;
    QList<ChatImgItem> m_images;
};
