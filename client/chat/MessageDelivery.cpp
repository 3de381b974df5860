#include "chat/MessageDelivery.h"

#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/ChatPictureStore.h"
#include "chat/GroupDlgMange.h"
#include "core/PacketText.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "core/TrayIconManager.h"
#include "drossel/InfoManage.h"
#include "drossel/protocol/Packets.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

const QString kGroupHead = QStringLiteral("Skins/DefGroupHeadPic.jpg");
const QString kBuddyHead = QStringLiteral("Skins/DefBuddyHeadPic.png");
const QString kMsgSound = QStringLiteral("sound/msg.wav");

// Messages handed to a window in one go; a longer backlog goes in slices of about this time.
constexpr int kHandoverSlice = 200;
constexpr int kHandoverBudgetMs = 12;
constexpr int kHandoverStep = 10;
// What one turn spends showing new messages at once before the rest goes to the hand-over.
constexpr qint64 kDirectBudgetNs = 5000000;

// The GUI thread's processor time. What showing messages costs is counted in it: a thread that
// the rest of the machine kept from running has spent none of its turn's budget meanwhile.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool isChatKind(int kind) {
    return kind == eChatMessBuddy || kind == eChatMessGroup || kind == eChatMessRoom;
}

// A buddy chat is the sender's; a group or room chat is the target's.
int chatIdOf(const ChatMessItem& item) {
    return item.kind == eChatMessBuddy ? item.senderUid : item.targetId;
}

// The picture of a waiting message's notice. A sender who is no buddy is announced like one,
// with the default head picture.
QString noticePicture(const ChatMessItem& item) {
    if (item.kind != eChatMessBuddy)
        return kGroupHead;
    if (const BUDDY_INFO* buddy = BuddyInfoManage::inst()->getInfo(item.senderUid);
        buddy && !buddy->headpath.empty())
        return QString::fromStdU16String(buddy->headpath);
    return kBuddyHead;
}

TrayNoticeKind noticeKind(EnChatMessType chatKind) {
    switch (chatKind) {
    case eChatMessRoom:
        return eTrayNoticeRoomMess;
    case eChatMessGroup:
        return eTrayNoticeGroupMess;
    default:
        return eTrayNoticeBuddyMess;
    }
}

// What tells a message from another, as the live channel and the records both carry it.
QString identityOf(const ChatMessItem& item) {
    return QStringLiteral("%1|%2|%3|%4")
        .arg(item.senderUid)
        .arg(item.time)
        .arg(qHash(item.html))
        .arg(item.msgUuid);
}

// Leaves the newest `limit` of `messages`; returns how many older ones went.
int keepNewest(QList<ChatMessItem>& messages, int limit) {
    const int extra = messages.size() - limit;
    if (extra <= 0)
        return 0;
    messages.erase(messages.begin(), messages.begin() + extra);
    return extra;
}

void keepInCache(const QList<ChatMessItem>& messages) {
    for (const auto& item : messages)
        PendingMessageCache::instance()->addChatMess(item);
}

} // namespace

struct MessageDelivery::Handover {
    ChatBaseManage* registry = nullptr;
    EnChatMessType kind = eChatMessBuddy;
    int id = 0;
    QList<ChatMessItem> queue;
};

MessageDelivery::MessageDelivery(QObject* parent, CpuClock cpuClock)
    : QObject(parent), m_cpuClock(cpuClock ? std::move(cpuClock) : threadCpuNs) {
    m_handoverTimer = new QTimer(this);
    m_handoverTimer->setSingleShot(true);
    connect(m_handoverTimer, &QTimer::timeout, this, &MessageDelivery::onHandoverStep);
}

MessageDelivery::~MessageDelivery() = default;

ChatBaseManage* MessageDelivery::registryFor(EnChatMessType kind) {
    switch (kind) {
    case eChatMessRoom:
        return RoomDlgManage::instance();
    case eChatMessGroup:
        return GroupDlgMange::instance();
    default:
        return BuddyDlgManage::instance();
    }
}

bool MessageDelivery::messageOf(const NetData* packet, ChatMessItem& out) {
    const auto* m = packet->as<drossel::PackChatMess>();
    if (!m || !isChatKind(m->kind))
        return false;
    out.senderUid = m->senderUid;
    out.senderName = packetText(m->senderName);
    out.targetId = m->targetId;
    out.targetName = packetText(m->secondName);
    out.html = fromChatMessageHtml(packetText(m->html));
    std::copy(std::begin(m->font), std::end(m->font), out.font.begin());
    out.time = m->time;
    out.pictureCount = std::clamp(m->picCount, 0, drossel::kMaxPictures);
    out.msgUuid = packetText(m->msgId);
    for (int i = 0; i < drossel::kMaxPictures; ++i)
        out.pictureIds[i] = packetText(m->pictures[i]);
    out.kind = static_cast<EnChatMessType>(m->kind);
    return true;
}

void MessageDelivery::takeWaitingMessages(EnChatMessType kind, int id, QList<ChatMessItem>& out) {
    PendingMessageCache* cache = PendingMessageCache::instance();
    if (kind == eChatMessBuddy)
        cache->takeBuddyMess(id, out);
    else if (kind == eChatMessGroup)
        cache->takeGroupMess(id, out);
    else
        cache->takeRoomMess(id, out);
}

void MessageDelivery::takeWaitingImages(EnChatMessType kind, int id, QList<ChatImgItem>& out) {
    PendingMessageCache* cache = PendingMessageCache::instance();
    if (kind == eChatMessBuddy)
        cache->takeBuddyImg(id, out);
    else if (kind == eChatMessGroup)
        cache->takeGroupImg(id, out);
    else
        cache->takeRoomImg(id, out);
}

// ---- new messages ----------------------------------------------------------------------------

void MessageDelivery::deliver(const ChatMessItem& item) {
    if (!isChatKind(item.kind))
        return;
    const ChatKey key{item.kind, chatIdOf(item)};
    // A buddy's message always sounds; a group's or room's only when it waits.
    if (item.kind == eChatMessBuddy)
        WavePlayer::instance()->play(kMsgSound);
    if (const auto catching = m_catchUps.find(key); catching != m_catchUps.end()) {
        catching->second.held.append(item); // behind what the records bring
        return;
    }
    if (const auto filled = m_filled.find(key);
        filled != m_filled.end() && filled->second.contains(identityOf(item)))
        return; // the records brought it already
    route(item);
}

void MessageDelivery::route(ChatMessItem item) {
    const int chatId = chatIdOf(item);
    const ChatKey key{item.kind, chatId};
    m_marks[key] = ChatMark::of(item);
    if (m_gapBeforeNext.erase(key))
        item.missingBefore = true;
    ChatBaseManage* registry = registryFor(item.kind);
    if (Handover* running = handoverOf(registry, chatId)) {
        running->queue.append(item); // behind what is on its way into the window
        return;
    }
    if (!registry->isDlgVisible(chatId)) {
        keepWaiting(item, chatId);
        return;
    }
    // Shown at once while this turn has time for it; in a flood, from the next turn on with
    // whatever else arrives meanwhile, so that each message costs the GUI thread little and the
    // window takes them a slice a turn.
    if (turnHasTime()) {
        const qint64 start = m_cpuClock();
        registry->appendMess(chatId, {item});
        m_turnSpentNs += m_cpuClock() - start;
    } else {
        startHandover(registry, item.kind, chatId, {item});
    }
}

// ---- catching up after a lost connection -----------------------------------------------------

void MessageDelivery::catchUp() {
    const int own = SessionInfo::instance()->getUid();
    std::vector<RecordCatchUp*> searches;
    for (const auto& [key, mark] : m_marks) {
        // One from before the loss asked on a connection that is gone: its answers never come.
        CatchingUp& entry = m_catchUps[key];
        entry.search = std::make_unique<RecordCatchUp>(key.first, key.second, mark, own);
        connect(entry.search.get(), &RecordCatchUp::sig_done, this, &MessageDelivery::onCatchUpDone);
        searches.push_back(entry.search.get());
    }
    // Started once all are listed: one that ends at once changes the marks and the list, and
    // goes only later (deleteLater).
    for (RecordCatchUp* search : searches)
        search->start();
}

void MessageDelivery::onCatchUpDone(RecordCatchUp* search, const QList<ChatMessItem>& missed, bool found) {
    // Found by its address only: a search that was replaced or forgotten meanwhile is gone.
    const auto entry = std::find_if(m_catchUps.begin(), m_catchUps.end(),
                                    [search](const auto& e) { return e.second.search.get() == search; });
    if (entry == m_catchUps.end())
        return;
    const ChatKey key = entry->first;
    const QList<ChatMessItem> held = std::move(entry->second.held);
    entry->second.search.release()->deleteLater(); // it is still emitting
    m_catchUps.erase(entry);
    QSet<QString>& filled = m_filled[key];
    filled.clear();
    QList<ChatMessItem> items = missed;
    for (const auto& item : missed)
        filled.insert(identityOf(item));
    // What arrived meanwhile and was not yet in the records came after them.
    for (const auto& item : held)
        if (!filled.contains(identityOf(item)))
            items.append(item);
    if (!found) {
        if (!items.isEmpty())
            items.first().missingBefore = true;
        else if (!registryFor(key.first)->appendSkipped(key.second, kGapUnknown))
            m_gapBeforeNext.insert(key);
    }
    for (const auto& item : items)
        route(item);
}

bool MessageDelivery::turnHasTime() {
    if (!m_turnOpen) {
        m_turnOpen = true;
        m_turnSpentNs = 0;
        QTimer::singleShot(0, this, [this] { m_turnOpen = false; });
    }
    return m_turnSpentNs < kDirectBudgetNs;
}

void MessageDelivery::keepWaiting(const ChatMessItem& item, int chatId) {
    const bool buddy = item.kind == eChatMessBuddy;
    if (buddy)
        emit sig_buddy_flash(chatId, true);
    PendingMessageCache::instance()->addChatMess(item);
    TrayIconManager::instance()->addNotice(chatId, item.senderName, noticePicture(item),
                                           noticeKind(item.kind));
    if (!buddy)
        WavePlayer::instance()->play(kMsgSound);
}

// ---- what waited -----------------------------------------------------------------------------

MessageDelivery::Handover* MessageDelivery::handoverOf(ChatBaseManage* registry, int id) {
    for (const auto& h : m_handovers)
        if (h->registry == registry && h->id == id)
            return h.get();
    return nullptr;
}

void MessageDelivery::handOverImages(ChatBaseManage* registry, EnChatMessType kind, int id) {
    QList<ChatImgItem> pictures;
    takeWaitingImages(kind, id, pictures);
    registry->updateImgList(id, pictures);
}

void MessageDelivery::handOver(EnChatMessType kind, int id) {
    if (isChatKind(kind))
        m_marks.try_emplace({kind, id}, ChatMark::openedAt(QDateTime::currentSecsSinceEpoch()));
    ChatBaseManage* registry = registryFor(kind);
    QList<ChatMessItem> messages;
    takeWaitingMessages(kind, id, messages);
    if (Handover* running = handoverOf(registry, id)) {
        running->queue.append(messages);
        return;
    }
    if (!registry->isDlgVisible(id)) {
        keepInCache(messages); // no window could be shown: nothing that waited is lost
        return;
    }
    // A page holds the newest of a long backlog, below the note of what it left out.
    if (const int skipped = keepNewest(messages, kBacklogShown))
        registry->appendSkipped(id, skipped);
    if (messages.size() <= kHandoverSlice) {
        registry->appendMess(id, messages);
        handOverImages(registry, kind, id);
        return;
    }
    startHandover(registry, kind, id, std::move(messages));
}

void MessageDelivery::startHandover(ChatBaseManage* registry, EnChatMessType kind, int id,
                                    QList<ChatMessItem> messages) {
    auto handover = std::make_unique<Handover>();
    handover->registry = registry;
    handover->kind = kind;
    handover->id = id;
    handover->queue = std::move(messages);
    m_handovers.push_back(std::move(handover));
    if (!m_handoverTimer->isActive())
        m_handoverTimer->start(0); // the window is drawn first, then its messages come
}

void MessageDelivery::onHandoverStep() {
    QElapsedTimer clock;
    clock.start();
    for (auto it = m_handovers.begin(); it != m_handovers.end();) {
        Handover& h = **it;
        if (h.registry->isDlgVisible(h.id))
            if (const int skipped = keepNewest(h.queue, kQueueLimit))
                h.registry->appendSkipped(h.id, skipped);
        bool done = false;
        while (!h.queue.isEmpty() && clock.elapsed() < kHandoverBudgetMs) {
            const QList<ChatMessItem> slice = h.queue.mid(0, kHandoverStep);
            if (!h.registry->appendMess(h.id, slice)) {
                // The window went away meanwhile: what was not shown waits again.
                keepInCache(h.queue);
                h.queue.clear();
                done = true;
                break;
            }
            h.queue.erase(h.queue.begin(), h.queue.begin() + slice.size());
        }
        if (!done && h.queue.isEmpty()) {
            handOverImages(h.registry, h.kind, h.id);
            done = true;
        }
        it = done ? m_handovers.erase(it) : it + 1;
    }
    if (!m_handovers.empty())
        m_handoverTimer->start(0);
}

void MessageDelivery::clear() {
    m_catchUps.clear();
    m_marks.clear();
    m_filled.clear();
    m_gapBeforeNext.clear();
    m_handovers.clear();
    m_handoverTimer->stop();
    PendingMessageCache::instance()->clear();
}

// ---- pictures --------------------------------------------------------------------------------

QString MessageDelivery::savePeerPicture(const NetData* packet, const drossel::PackFileImg& img) {
    // The count and the names come from a peer: the bytes must lie inside the payload, and
    // the file is kept under its sender (the server's word, not the peer's).
    const int available = packet->size - static_cast<int>(sizeof(drossel::PackFileImg));
    if (img.byteCount < 0 || img.byteCount > available)
        return {};
    return saveChatPicture(img.senderUid, packetText(img.imgId), packetText(img.ext),
                           packet->data + sizeof(drossel::PackFileImg), img.byteCount);
}

void MessageDelivery::receivePicture(const NetData* packet) {
    const auto* img = packet->as<drossel::PackFileImg>();
    if (!img)
        return;
    const QString path = savePeerPicture(packet, *img);
    if (path.isEmpty() || !isChatKind(img->kind))
        return;
    const auto kind = static_cast<EnChatMessType>(img->kind);
    // A picture the user sent from another place belongs to the chat with its receiver.
    const int own = SessionInfo::instance()->getUid();
    const int chatId = kind == eChatMessBuddy && img->senderUid != own ? img->senderUid : img->targetId;
    const QString imgId = packetText(img->imgId);
    ChatBaseManage* registry = registryFor(kind);
    // A picture for a chat still taking its backlog waits until its message is shown.
    const bool taken =
        !handoverOf(registry, chatId) && registry->updateImg(chatId, img->senderUid, wide(imgId), wide(path));
    if (taken)
        return;
    ChatImgItem item;
    item.imgId = imgId.left(drossel::kLongNameUnits - 1);
    item.senderUid = img->senderUid;
    item.targetId = img->targetId;
    item.localPath = path;
    item.kind = kind;
    PendingMessageCache::instance()->addChatImg(item);
}
