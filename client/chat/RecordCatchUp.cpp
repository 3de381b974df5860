/*
 * Runs the record search as a chain of network answers. start registers for packets, starts the
 * deadline and asks for the record count. The first count answer, routed by net_notify_resp to
 * onCount, fixes the page size and starting page, then calls askPage. Every later count answer
 * closes the page asked before it: takePage scans that page for the mark and keeps what follows,
 * and the search steps back a page until it finds the mark, reaches page 1 or hits kMaxRecords.
 * finish runs once; it stops the timer, unregisters and emits sig_done.
 */
#include "chat/RecordCatchUp.h"

#include "chat/ChatRecordDialog.h"
#include "chat/MessageDelivery.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Packets.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

ChatMark ChatMark::of(const ChatMessItem& item) {
    ChatMark mark;
    mark.senderUid = item.senderUid;
    mark.msgUuid = item.msgUuid;
    mark.time = item.time;
    mark.html = item.html;
    return mark;
}

ChatMark ChatMark::openedAt(int64_t time) {
    ChatMark mark;
    mark.time = time;
    mark.openedOnly = true;
    return mark;
}

bool ChatMark::isMessage(const ChatMessItem& item) const {
    // All four fields must agree; an openedOnly mark never equals a message, so takePage compares
    // times instead.
    return !openedOnly && item.senderUid == senderUid && item.msgUuid == msgUuid && item.time == time &&
           item.html == html;
}

RecordCatchUp::RecordCatchUp(EnChatMessType kind, int chatId, ChatMark mark, int ownUid, QObject* parent)
    : QObject(parent), m_kind(kind), m_chatId(chatId), m_mark(std::move(mark)), m_ownUid(ownUid) {
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(kAnswerDeadlineMs);
    // Restarted on every request, so the deadline bounds each wait, not the whole search.
    connect(m_deadline, &QTimer::timeout, this, [this] { finish(false); });
}

RecordCatchUp::~RecordCatchUp() {
    // Unregistering here also covers an object destroyed before finish ran.
    NetNotifyManage::inst()->delDialog(this);
}

void RecordCatchUp::start() {
    // Registered before the request goes out, so its answer cannot arrive unseen.
    NetNotifyManage::inst()->addDialog(this);
    m_deadline->start();
    if (!NetServiceG::inst()->sendGetRecordCount(m_chatId, ChatRecordDialog::countCommandFor(m_kind), this))
        finish(false);
}

void RecordCatchUp::askPage() {
    // The previous page's records are dropped, since takePage has already used them.
    m_pageRecords.clear();
    m_deadline->start();
    // The count after the page marks its end.
    const bool asked =
        NetServiceG::inst()->sendGetChatMessRecord(m_chatId, 0, m_page,
                                                   ChatRecordDialog::pageCommandFor(m_kind), this) &&
        NetServiceG::inst()->sendGetRecordCount(m_chatId, ChatRecordDialog::countCommandFor(m_kind), this);
    if (!asked)
        finish(false);
}

void RecordCatchUp::net_notify_resp(NetData* packet) {
    if (m_done || !packet)
        return;
    switch (packet->type) {
    case drossel::ePackGroupRecordCount:
    case drossel::ePackBuddyRecordCount:
    case drossel::ePackRoomRecordCount:
        if (const auto* p = packet->as<drossel::PackRecordCount>())
            onCount(p->count, p->pageSize);
        return;
    case drossel::ePackChatMess: {
        ChatMessItem item;
        // Only what this conversation's page can hold: a peer cannot stretch it.
        if (m_page > 0 && m_pageRecords.size() < m_pageSize && MessageDelivery::messageOf(packet, item))
            m_pageRecords.append(item);
        return;
    }
    default:
        return;
    }
}

void RecordCatchUp::onCount(int count, int pageSize) {
    if (m_page > 0) { // the end of the page asked for
        // The mark was on this page, so the search is over.
        if (takePage())
            finish(true);
        else if (m_page <= 1)
            finish(m_mark.openedOnly); // every record is newer than the chat's opening
        else if (m_read >= kMaxRecords)
            finish(false);
        else {
            --m_page;
            askPage();
        }
        return;
    }
    // The page size comes from the server, capped at kMaxRecords; a size below 1 falls back to the
    // protocol default.
    m_pageSize = pageSize >= 1 ? std::min(pageSize, kMaxRecords) : drossel::kHistoryPageSize;
    if (count <= 0) {
        finish(m_mark.openedOnly);
        return;
    }
    // Reading starts at the last page: 45 records at 20 a page give page 3, then 2, then 1.
    m_page = (count + m_pageSize - 1) / m_pageSize;
    askPage();
}

bool RecordCatchUp::takePage() {
    m_read += m_pageRecords.size();
    int from = 0; // the first record after the mark
    bool found = false;
    // The page is walked from its end back to the first match: with records [a, b, M, c, d] and
    // the mark at M (index 2), from becomes 3.
    for (int i = m_pageRecords.size() - 1; i >= 0 && !found; --i) {
        const ChatMessItem& record = m_pageRecords[i];
        // With no message to match, the newest record older than the opening time marks where the
        // new ones begin.
        found = m_mark.openedOnly ? record.time < m_mark.time : m_mark.isMessage(record);
        if (found)
            from = i + 1;
    }
    // A record met twice (the oldest went from the history between two pages, moving the pages
    // by one) is kept once: it can only be among the oldest found so far.
    const int oldestKept = m_found.size();
    const auto seen = [&](const ChatMessItem& record) {
        for (int i = oldestKept - 1; i >= 0 && i >= oldestKept - m_pageSize; --i)
            if (ChatMark::of(m_found[i]).isMessage(record))
                return true;
        return false;
    };
    // Newest first, from the page's end down to just after the mark (d, then c in the example
    // above), leaving out the own messages.
    for (int i = m_pageRecords.size() - 1; i >= from; --i) {
        const ChatMessItem& record = m_pageRecords[i];
        if (record.senderUid != m_ownUid && !seen(record))
            m_found.append(record);
    }
    return found;
}

void RecordCatchUp::finish(bool found) {
    // Only the first call gets through; a late answer or the deadline after that does nothing.
    if (std::exchange(m_done, true))
        return;
    m_deadline->stop();
    NetNotifyManage::inst()->delDialog(this);
    QList<ChatMessItem> missed;
    // Without the mark nothing is reported, because the start of the gap is unknown.
    if (found)
        std::reverse_copy(m_found.begin(), m_found.end(), std::back_inserter(missed));
    emit sig_done(this, missed, found);
}
