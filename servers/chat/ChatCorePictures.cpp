// Pictures of messages: uploads on the file channel, the store and its bound, announcing and
// fetching.
#include "chatserver/ChatCore.h"

#include "win32/Text.h"

#include <algorithm>

using namespace drossel;

namespace chatserver {

namespace {

// A picture name or extension becomes part of a file name on the receiving side.
bool safeFileText(std::u16string_view text) {
    if (text.empty() || text.find(u"..") != std::u16string_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c < 0x20; });
}

} // namespace

ChatCore::MessagePictures* ChatCore::claimPictures(int clientId, const User& sender, ChatMessage& m) {
    if (m.msgId.empty()) {
        reply(clientId, eReqChatMess, eCmdResultMalformed);
        return nullptr;
    }
    MessagePictures* entry = &picturesOf(m.msgId);
    if (entry->message || (entry->owner != 0 && entry->owner != sender.uid)) {
        reply(clientId, eReqChatMess, eCmdResultRejected);
        return nullptr;
    }
    entry->owner = sender.uid;
    for (std::size_t i = 0; i < entry->pictures.size() && i < m.pictures.size(); ++i)
        m.pictures[i] = entry->pictures[i].imgId;
    return entry;
}

// The entry an upload may add its picture to; null when the names are unsafe, the picture id
// is another sender's, or the message is another's, full or has that picture already.
ChatCore::MessagePictures* ChatCore::uploadTarget(const Request& req) {
    const auto& up = req.as<ReqImgUpload>();
    const std::u16string msgId(textOf(up.msgId));
    const std::u16string_view imgId = textOf(up.imgId);
    const std::u16string_view ext = textOf(up.ext);
    if (msgId.empty() || !safeFileText(imgId) || !safeFileText(ext) || ext.front() != u'.')
        return nullptr;
    const auto holder = m_pictureHolders.find(std::u16string(imgId));
    if (holder != m_pictureHolders.end() && holder->second.uid != req.uid)
        return nullptr;
    MessagePictures* entry = &picturesOf(msgId);
    const bool mine = entry->owner == 0 || entry->owner == req.uid;
    const bool room = !entry->message || static_cast<int>(entry->pictures.size()) < entry->message->picCount;
    const bool fresh = std::none_of(entry->pictures.begin(), entry->pictures.end(),
                                    [&](const Picture& p) { return p.imgId == imgId; });
    return mine && room && fresh && entry->pictures.size() < static_cast<std::size_t>(kMaxPictures) ? entry
                                                                                                    : nullptr;
}

void ChatCore::onUpload(int clientId, const Request& req) {
    const auto& up = req.as<ReqImgUpload>();
    PackFileResult ack{};
    putText(ack.imgId, textOf(up.imgId));
    const std::u16string msgId(textOf(up.msgId));
    MessagePictures* entry = uploadTarget(req);
    if (entry) {
        entry->owner = req.uid;
        entry->pictures.push_back(
            Picture{std::u16string(textOf(up.imgId)), std::u16string(textOf(up.ext)), req.picture});
        PictureHolder& holder = m_pictureHolders[entry->pictures.back().imgId];
        holder.uid = req.uid;
        ++holder.pictures;
        m_pictureBytes += req.picture.size();
        storePicture(msgId, *entry);
        ack.result = 1;
    }
    m_outbox.send(Side::File, clientId, ePackFileUploadAck, bytesOf(ack));
    if (entry) {
        auto it = m_pictures.find(msgId);
        if (it != m_pictures.end() && it->second.complete())
            announcePictures(it->second);
    }
}

ChatCore::MessagePictures& ChatCore::picturesOf(const std::u16string& msgId) {
    const auto [entry, made] = m_pictures.try_emplace(msgId);
    if (made) {
        entry->second.order = m_nextPictureOrder++;
        m_pictureOrder.emplace(entry->second.order, msgId);
        // Messages whose pictures never come go, oldest first; never the new one.
        while (m_pictures.size() > m_options.pendingPicturesLimit && m_pictureOrder.size() > 1)
            dropPictures(m_pictures.find(m_pictureOrder.begin()->second));
    }
    return entry->second;
}

void ChatCore::dropPictures(std::map<std::u16string, MessagePictures>::iterator entry) {
    for (const auto& p : entry->second.pictures) {
        m_pictureBytes -= p.bytes.size();
        const auto holder = m_pictureHolders.find(p.imgId);
        if (holder != m_pictureHolders.end() && --holder->second.pictures == 0)
            m_pictureHolders.erase(holder);
    }
    m_pictureOrder.erase(entry->second.order);
    m_pictures.erase(entry);
}

void ChatCore::storePicture(const std::u16string& msgId, MessagePictures&) {
    // Oldest messages' pictures go first when the store grows too big; never the newest.
    for (auto next = m_pictureOrder.begin();
         m_pictureBytes > m_options.pictureBytesLimit && next != m_pictureOrder.end();) {
        const auto victim = m_pictures.find((next++)->second);
        if (victim->first != msgId)
            dropPictures(victim);
    }
}

void ChatCore::announcePictures(MessagePictures& entry) {
    for (int uid : std::exchange(entry.waiting, {}))
        sendPicturesReady(uid, entry.message->msgId, entry.message->picCount);
}

void ChatCore::sendPicturesReady(int uid, const std::u16string& msgId, int count) {
    PackMsgId ready{};
    putText(ready.msgId, msgId);
    ready.count = count;
    toUser(uid, ePackMsgImgReady, bytesOf(ready));
}

bool ChatCore::maySeePictures(int uid, const ChatMessage& m) const {
    if (uid == m.senderUid)
        return true;
    switch (m.kind) {
    case eChatMessBuddy:
        return uid == m.targetId;
    case eChatMessGroup: {
        const auto g = m_groups.find(m.targetId);
        return g != m_groups.end() && g->second.members.count(uid);
    }
    default:
        return m_groups.count(m.targetId) != 0; // rooms are open to everybody
    }
}

void ChatCore::onFetch(int clientId, const Request& req) {
    const std::u16string msgId(textOf(req.as<ReqImgFetch>().msgId));
    PackMsgId done{};
    putText(done.msgId, msgId);
    const auto entry = m_pictures.find(msgId);
    if (entry != m_pictures.end() && entry->second.message &&
        maySeePictures(req.uid, *entry->second.message)) {
        const ChatMessage& m = *entry->second.message;
        for (const Picture& p : entry->second.pictures) {
            PackFileImg head{};
            putText(head.msgId, msgId);
            putText(head.imgId, p.imgId);
            putText(head.ext, p.ext);
            head.senderUid = m.senderUid;
            head.targetId = m.targetId;
            head.byteCount = static_cast<int32_t>(p.bytes.size());
            head.kind = m.kind;
            m_outbox.send(Side::File, clientId, ePackFileImg, bytesOf(head) + p.bytes);
        }
        done.count = static_cast<int32_t>(entry->second.pictures.size());
    }
    m_outbox.send(Side::File, clientId, ePackFileDone, bytesOf(done));
}

} // namespace chatserver
