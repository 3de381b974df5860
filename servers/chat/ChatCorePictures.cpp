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
    // Rejects empty text, any "..", path separators, the colon and control characters below 0x20.
    // "a.png" passes, while "../x" and "c:x" do not.
    if (text.empty() || text.find(u"..") != std::u16string_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c < 0x20; });
}

} // namespace

// An empty msgId is malformed. An entry already bound to a message, or owned by another sender, is
// rejected. A missing entry is created here and owned by the sender.
ChatCore::MessagePictures* ChatCore::claimPictures(int clientId, const User& sender, ChatMessage& m) {
    if (m.msgId.empty()) {
        reply(clientId, eReqChatMess, eCmdResultMalformed);
        return nullptr;
    }
    MessagePictures* entry = &picturesOf(m.msgId, sender.uid);
    if (entry->message || entry->owner != sender.uid) {
        reply(clientId, eReqChatMess, eCmdResultRejected);
        return nullptr;
    }
    // Copies the uploaded ids in upload order; slots beyond those uploaded stay blank from onChat.
    for (std::size_t i = 0; i < entry->pictures.size() && i < m.pictures.size(); ++i)
        m.pictures[i] = entry->pictures[i].imgId;
    return entry;
}

// The entry an upload may add its picture to; null when the names are unsafe, or the message
// is another sender's, full or has that picture already.
ChatCore::MessagePictures* ChatCore::uploadTarget(const Request& req) {
    const auto& up = req.as<ReqImgUpload>();
    const std::u16string msgId(textOf(up.msgId));
    const std::u16string_view imgId = textOf(up.imgId);
    const std::u16string_view ext = textOf(up.ext);
    if (msgId.empty() || !safeFileText(imgId) || !safeFileText(ext) || ext.front() != u'.')
        return nullptr;
    MessagePictures* entry = &picturesOf(msgId, req.uid);
    // Before a message claims the entry, any number of pictures up to kMaxPictures may arrive.
    // Afterwards only as many as the message's picCount may arrive.
    const bool room = !entry->message || static_cast<int>(entry->pictures.size()) < entry->message->picCount;
    const bool fresh = std::none_of(entry->pictures.begin(), entry->pictures.end(),
                                    [&](const Picture& p) { return p.imgId == imgId; });
    return entry->owner == req.uid && room && fresh &&
                   entry->pictures.size() < static_cast<std::size_t>(kMaxPictures)
               ? entry
               : nullptr;
}

void ChatCore::onUpload(int clientId, const Request& req) {
    const auto& up = req.as<ReqImgUpload>();
    // The ack always goes out. Its result stays 0 from value-initialisation unless the picture is
    // accepted.
    PackFileResult ack{};
    putText(ack.imgId, textOf(up.imgId));
    const std::u16string msgId(textOf(up.msgId));
    MessagePictures* entry = uploadTarget(req);
    if (entry) {
        entry->pictures.push_back(
            Picture{std::u16string(textOf(up.imgId)), std::u16string(textOf(up.ext)), req.picture});
        // The bytes are charged to the sender's share and to the global total, then trimPictures
        // runs while keeping this message.
        m_pictureShares[req.uid].bytes += req.picture.size();
        m_pictureBytes += req.picture.size();
        trimPictures(msgId);
        ack.result = 1;
    }
    m_outbox.send(Side::File, clientId, ePackFileUploadAck, bytesOf(ack));
    if (entry) {
        // The entry is looked up again by id after trimming. Waiting users are told once a claimed
        // message's entry reports complete().
        auto it = m_pictures.find(msgId);
        if (it != m_pictures.end() && it->second.complete())
            announcePictures(it->second);
    }
}

// Returns the entry for msgId, creating it for sender with the next order number. An existing
// entry is returned whoever owns it, so callers check owner.
ChatCore::MessagePictures& ChatCore::picturesOf(const std::u16string& msgId, int sender) {
    const auto [entry, made] = m_pictures.try_emplace(msgId);
    if (made) {
        entry->second.owner = sender;
        entry->second.order = m_nextPictureOrder++;
        m_pictureShares[sender].messages.emplace(entry->second.order, msgId);
        // A new entry may push the count over pendingPicturesLimit; trimming never drops this one.
        trimPictures(msgId);
    }
    return entry->second;
}

// Takes the entry's bytes off the global and share totals and its order off the share. It removes
// the share when it holds nothing more, then erases the entry.
void ChatCore::dropPictures(std::map<std::u16string, MessagePictures>::iterator entry) {
    const auto share = m_pictureShares.find(entry->second.owner);
    for (const auto& p : entry->second.pictures) {
        m_pictureBytes -= p.bytes.size();
        share->second.bytes -= p.bytes.size();
    }
    share->second.messages.erase(entry->second.order);
    if (share->second.messages.empty())
        m_pictureShares.erase(share);
    m_pictures.erase(entry);
}

// Drops whole messages until both limits hold. While over the count limit, the sender with the
// most messages loses its oldest; otherwise the sender with the most bytes does. Example: with A
// holding 3 messages and B 1, over the count, A's oldest goes. For keep, that sender's next oldest
// is taken instead, and ties go to the first share met.
void ChatCore::trimPictures(const std::u16string& keep) {
    for (;;) {
        const bool overCount = m_pictures.size() > m_options.pendingPicturesLimit;
        if (!overCount && m_pictureBytes <= m_options.pictureBytesLimit)
            return;
        const auto held = [&](const PictureShare& share) {
            return overCount ? share.messages.size() : share.bytes;
        };
        const std::u16string* victim = nullptr;
        std::size_t most = 0;
        for (const auto& [sender, share] : m_pictureShares) {
            const auto oldest = share.messages.begin();
            const auto candidate = oldest->second != keep ? oldest : std::next(oldest);
            if (candidate != share.messages.end() && held(share) > most) {
                most = held(share);
                victim = &candidate->second;
            }
        }
        if (!victim)
            return; // the message being kept is all there is
        dropPictures(m_pictures.find(*victim));
    }
}

void ChatCore::announcePictures(MessagePictures& entry) {
    // exchange empties waiting first, so each waiting user is told only once.
    for (int uid : std::exchange(entry.waiting, {}))
        sendPicturesReady(uid, entry.message->msgId, entry.message->picCount);
}

void ChatCore::sendPicturesReady(int uid, const std::u16string& msgId, int count) {
    PackMsgId ready{};
    putText(ready.msgId, msgId);
    ready.count = count;
    toUser(uid, ePackMsgImgReady, bytesOf(ready));
}

// The sender always sees the pictures. For a buddy message only the target does, and for a group
// message only the current members.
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

// Sends each picture as a header followed by its raw bytes, then a done record. Its count is the
// number of pictures sent, or 0 when the message is unknown, unclaimed or not visible to the uid.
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
