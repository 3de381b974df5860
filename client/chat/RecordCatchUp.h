#pragma once
// Finds in the chat server's records of one conversation what came after the last message this
// client had from it: what a lost connection took with it (frames the socket had taken when it
// was reset) never reaches the client otherwise, as the protocol has no acknowledgement. Pages
// are read from the newest back until the page with that message; each page is followed by a
// count request, whose answer marks the page's end (the server answers in order). The own
// messages are left out: the window showed them as they were sent.
// Made by message delivery for each chat after a chat login that follows a lost connection;
// GUI thread only.
#include "chat/PendingMessageCache.h"
#include "drossel/DrosselTypes.h"

#include <QList>
#include <QObject>

#include <cstdint>

class QTimer;

// The last message a chat showed (or keeps waiting): what the records are read back to.
struct ChatMark {
    int senderUid = 0;
    QString msgUuid;
    int64_t time = 0;
    QString html;
    // No message yet: the chat opened at `time` (this machine's clock), and what the records
    // hold from then on is new to it.
    bool openedOnly = false;

    static ChatMark of(const ChatMessItem& item);
    static ChatMark openedAt(int64_t time);
    bool isMessage(const ChatMessItem& item) const;
};

class RecordCatchUp : public QObject, public INetNotifyDialog {
    Q_OBJECT
public:
    // Records read back at most: more would take the window minutes, and the page shows a
    // note where it stops.
    static constexpr int kMaxRecords = 20000;
    // No answer for this long ends the search as not found: a refused request has none.
    static constexpr int kAnswerDeadlineMs = 60000;

    RecordCatchUp(EnChatMessType kind, int chatId, ChatMark mark, int ownUid, QObject* parent = nullptr);
    ~RecordCatchUp() override;

    EnChatMessType kind() const { return m_kind; }
    int chatId() const { return m_chatId; }
    // Asks for the record count; sig_done follows once.
    void start();
    void net_notify_resp(NetData* packet) override;

signals:
    // What the records hold after the mark, oldest first, without the own messages; `found`
    // false when the mark was not among the records read (the gap is not known).
    void sig_done(RecordCatchUp* self, const QList<ChatMessItem>& missed, bool found);

private:
    void onCount(int count, int pageSize);
    void askPage();
    // The page that just ended: whether it held the mark; what lies after it is kept.
    bool takePage();
    void finish(bool found);

    EnChatMessType m_kind;
    int m_chatId;
    ChatMark m_mark;
    int m_ownUid;
    int m_page = 0; // the page asked for; 0 while the count is asked
    int m_pageSize = 0;
    QList<ChatMessItem> m_pageRecords;
    QList<ChatMessItem> m_found; // after the mark, newest first
    int m_read = 0;
    bool m_done = false;
    QTimer* m_deadline = nullptr;
};
