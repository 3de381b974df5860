#pragma once
// Hands received chat messages and peer pictures to their windows. A message for a chat with
// no visible window waits in the pending cache with a tray notice (a buddy's also flashes its
// row on the panel); opening the chat hands over what waited, messages first, then pictures,
// each in arrival order, a long backlog in slices so that the GUI thread never stalls on it.
// Of what waited for a closed chat, more than a page holds, only the newest are shown; what
// comes for an open chat is all shown, in order, however far the window falls behind, unless
// more than kQueueLimit wait to be shown. Where messages are left out, the page says how many
// and that the chat records have them.
// A lost connection takes with it what its socket held: after the chat login that follows, each
// chat that had messages (or stands open) is brought up to date from the chat server's records
// (RecordCatchUp), in order and once; meanwhile its new messages wait behind. Where the records
// cannot tell what is missing, the page says at the gap that messages may be missing.
// Owned by the controller; GUI thread only.
#include "chat/ChatPageBridge.h"
#include "chat/PendingMessageCache.h"
#include "chat/RecordCatchUp.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class ChatBaseManage;
class QTimer;
namespace drossel {
struct PackFileImg;
}

class MessageDelivery : public QObject {
    Q_OBJECT
public:
    // The processor time the GUI thread has spent, in ns: what showing messages at once costs
    // is counted in it. By default the thread's own clock.
    using CpuClock = std::function<qint64()>;
    // Messages of an open chat that may wait to be shown; beyond it the oldest are left out: the
    // window would take minutes to catch up, and the queue holds them all in memory.
    static constexpr int kQueueLimit = 20000;
    // The newest of what waited for a closed chat that its page shows: the page's room less
    // the note of what was left out.
    static constexpr int kBacklogShown = kChatPageMessages - 1;

    explicit MessageDelivery(QObject* parent = nullptr, CpuClock cpuClock = {});
    ~MessageDelivery() override;

    // The registry of the open windows of a chat kind; the buddy registry for another kind.
    static ChatBaseManage* registryFor(EnChatMessType kind);
    // The message of a chat packet, rewritten for display; false when the packet is too short
    // or names no chat kind.
    static bool messageOf(const NetData* packet, ChatMessItem& out);

    // A new message: to its visible window (at once, or in a flood from the next turn on with
    // what else arrives meanwhile), else it waits, announced.
    void deliver(const ChatMessItem& item);
    // An opened chat takes what waited for it.
    void handOver(EnChatMessType kind, int id);
    // A picture from the download channel: written into the account's picture folder under
    // its sender, then shown in its window (in that sender's messages only) or kept waiting.
    void receivePicture(const NetData* packet);
    // After a chat login that follows a lost connection: every chat that had a message or
    // stands open takes what the records hold after its last message. A search still running
    // from before starts again; what waits behind it keeps waiting.
    void catchUp();
    // Forgets whatever waits, stops handing over and catching up: at log-out, so that the next
    // account never reads it.
    void clear();
    // Whether a chat is being brought up to date from the records.
    bool isCatchingUp(EnChatMessType kind, int id) const { return m_catchUps.count({kind, id}) != 0; }
    // Whether messages are still on their way into an open chat window.
    bool isHandingOver() const { return !m_handovers.empty(); }

signals:
    // A buddy's row on the panel starts flashing: a message of theirs waits.
    void sig_buddy_flash(int uid, bool flash);

private:
    struct Handover;
    using ChatKey = std::pair<EnChatMessType, int>; // kind, chat id
    struct CatchingUp {
        std::unique_ptr<RecordCatchUp> search;
        QList<ChatMessItem> held; // arrived meanwhile, in order
    };

    // A message on its way, once it is known to be new: to the window, its hand-over or the
    // cache; it becomes the chat's mark.
    void route(ChatMessItem item);
    void onCatchUpDone(RecordCatchUp* search, const QList<ChatMessItem>& missed, bool found);

    Handover* handoverOf(ChatBaseManage* registry, int id);
    // Messages on their way into the open window of a chat, shown from the next turn on.
    void startHandover(ChatBaseManage* registry, EnChatMessType kind, int id, QList<ChatMessItem> messages);
    void onHandoverStep();
    // Puts a waiting message in the cache with its tray notice (and flash, for a buddy).
    void keepWaiting(const ChatMessItem& item, int chatId);
    // The file a peer's picture was written to, kept by sender and id; empty when its names
    // or size are not sound or it could not be written.
    static QString savePeerPicture(const NetData* packet, const drossel::PackFileImg& img);
    static void takeWaitingMessages(EnChatMessType kind, int id, QList<ChatMessItem>& out);
    static void takeWaitingImages(EnChatMessType kind, int id, QList<ChatImgItem>& out);
    // Gives a window the pictures that waited for it, once its messages are shown.
    static void handOverImages(ChatBaseManage* registry, EnChatMessType kind, int id);

    // Whether this event-loop turn may still show a new message at once: what it showed so far
    // cost the GUI thread less than the turn's budget of processor time.
    bool turnHasTime();

    // The last message of each chat that had one, else when it opened.
    std::map<ChatKey, ChatMark> m_marks;
    std::map<ChatKey, CatchingUp> m_catchUps;
    // What the last catch-up of a chat brought from the records: the same arriving later is
    // not shown again.
    std::map<ChatKey, QSet<QString>> m_filled;
    // Chats whose next message shows the note of messages that may be missing before it.
    std::set<ChatKey> m_gapBeforeNext;
    CpuClock m_cpuClock;
    std::vector<std::unique_ptr<Handover>> m_handovers;
    QTimer* m_handoverTimer = nullptr;
    bool m_turnOpen = false;
    qint64 m_turnSpentNs = 0;
};
