/*
 * Converts between the chat protocol's wire records and in-memory packets. A chat message travels
 * as a fixed ChatWire head followed by eight UTF-16 texts without terminators, whose unit counts
 * sit in the head. encodeChat writes that form, decodeChat checks and reads it, and toPack lays a
 * decoded message into the fixed PackChatMess layout. Each type in the rule tables has one fixed
 * size, looked up by type; after the bytes are copied, the rule forces a zero into the last unit
 * of each text field. The decoders return nullptr or false on any size or range mismatch.
 */
#include "drossel/protocol/Codec.h"

#include <algorithm>
#include <cstring>

namespace drossel {

// Stores at most units - 1 characters and zero-fills the rest, so the field always ends in a
// terminator; e.g. units 4 and "abcdef" store "abc" and then one zero. A zero-size field is left
// untouched.
void putText(char16_t* field, std::size_t units, std::u16string_view text) {
    if (units == 0)
        return;
    const std::size_t n = std::min(text.size(), units - 1);
    std::copy_n(text.data(), n, field);
    std::fill(field + n, field + units, u'\0');
}

// Stops at the first zero, or takes the whole field when none occurs within units, so it never
// reads past the field.
std::u16string_view textOf(const char16_t* field, std::size_t units) {
    return std::u16string_view(field, std::find(field, field + units, u'\0') - field);
}

// Null gives an empty view; otherwise the text must end in a zero, which is not included in the
// view.
std::u16string_view viewOf(const char16_t* text) {
    if (!text)
        return {};
    std::size_t n = 0;
    while (text[n])
        ++n;
    return std::u16string_view(text, n);
}

namespace {

// Overwrites only the last unit, so a received field ends within its array whatever the peer sent;
// earlier units keep their bytes.
template <std::size_t N> void terminate(char16_t (&field)[N]) {
    field[N - 1] = u'\0';
}

// Room of each chat text in units, terminator excluded.
constexpr std::size_t kChatTextRoom[eTextCount] = {
    kLongNameUnits - 1, kLongNameUnits - 1, kHtmlUnits - 1,     kLongNameUnits - 1,
    kLongNameUnits - 1, kLongNameUnits - 1, kLongNameUnits - 1, kLongNameUnits - 1,
};

// Texts longer than room are truncated to room units; shorter ones are returned whole.
std::u16string_view cut(std::u16string_view text, std::size_t room) {
    return text.substr(0, std::min(text.size(), room));
}

// Any kind other than these three makes decodeChat refuse the message.
bool validKind(int kind) {
    return kind == eChatMessBuddy || kind == eChatMessRoom || kind == eChatMessGroup;
}

} // namespace

// Texts go out in the order senderName, secondName, html, msgId, pictures[0..3], which decodeChat
// reads back in the same order. Each is cut to its room in kChatTextRoom.
std::string encodeChat(const ChatMessage& m) {
    const std::u16string_view texts[eTextCount] = {m.senderName,  m.secondName,  m.html,
                                                   m.msgId,       m.pictures[0], m.pictures[1],
                                                   m.pictures[2], m.pictures[3]};
    ChatWire head{};
    head.senderUid = m.senderUid;
    head.requester = m.requester;
    head.targetId = m.targetId;
    head.kind = m.kind;
    head.picCount = m.picCount;
    head.history = m.history ? 1 : 0;
    head.time = m.time;
    std::copy(m.font.begin(), m.font.end(), head.font);
    // The head is serialised while its lengths are still zero from value-initialisation. They are
    // only known after each text is cut, so they are patched into the output once every text is
    // appended.
    std::string out = bytesOf(head);
    for (int i = 0; i < eTextCount; ++i) {
        const auto text = cut(texts[i], kChatTextRoom[i]);
        // Lengths count UTF-16 units, not bytes; e.g. an html of 12 units appends 24 bytes.
        head.lengths[i] = static_cast<uint16_t>(text.size());
        out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    }
    // Overwrites the zero lengths in the serialised head at the offset the struct gives them.
    std::memcpy(out.data() + offsetof(ChatWire, lengths), head.lengths, sizeof(head.lengths));
    return out;
}

// Every check runs before out is written, so on false out keeps its old contents.
bool decodeChat(const void* bytes, std::size_t length, ChatMessage& out) {
    if (!bytes || length < sizeof(ChatWire))
        return false;
    ChatWire head;
    // Copied into a local head because the input bytes carry no alignment guarantee.
    std::memcpy(&head, bytes, sizeof head);
    std::size_t total = sizeof(ChatWire);
    for (int i = 0; i < eTextCount; ++i) {
        // Checking each length against its room before summing also bounds total.
        if (head.lengths[i] > kChatTextRoom[i])
            return false;
        total += head.lengths[i] * sizeof(char16_t);
    }
    // The sum must equal length exactly. For example, senderName of 5 units and html of 3, with
    // the rest empty, need sizeof(ChatWire) + 16 bytes; one byte more or less fails.
    if (total != length || head.picCount < 0 || head.picCount > kMaxPictures || !validKind(head.kind))
        return false;
    std::u16string* texts[eTextCount] = {&out.senderName,  &out.secondName,  &out.html,
                                         &out.msgId,       &out.pictures[0], &out.pictures[1],
                                         &out.pictures[2], &out.pictures[3]};
    const char* at = static_cast<const char*>(bytes) + sizeof(ChatWire);
    for (int i = 0; i < eTextCount; ++i) {
        texts[i]->resize(head.lengths[i]);
        std::memcpy(texts[i]->data(), at, head.lengths[i] * sizeof(char16_t));
        at += head.lengths[i] * sizeof(char16_t);
        // A zero inside a text would end it early on the client; keep what precedes it.
        texts[i]->resize(textOf(texts[i]->data(), texts[i]->size()).size());
    }
    out.senderUid = head.senderUid;
    out.requester = head.requester;
    out.targetId = head.targetId;
    out.kind = head.kind;
    out.picCount = head.picCount;
    // Any nonzero history byte reads as true.
    out.history = head.history != 0;
    out.time = head.time;
    std::copy(std::begin(head.font), std::end(head.font), out.font.begin());
    return true;
}

namespace {
// Copies a text into a field already zeroed, cut to leave the terminator.
template <std::size_t N> void copyText(char16_t (&field)[N], std::u16string_view text) {
    std::copy_n(text.data(), std::min(text.size(), N - 1), field);
}
} // namespace

// The memset must come first, because copyText writes no terminator of its own. The last unit of
// each field stays as the zero set here.
void toPack(const ChatMessage& m, PackChatMess& p) {
    std::memset(&p, 0, sizeof p);
    p.requester = m.requester;
    p.senderUid = m.senderUid;
    copyText(p.senderName, m.senderName);
    p.targetId = m.targetId;
    copyText(p.secondName, m.secondName);
    copyText(p.html, m.html);
    p.time = m.time;
    p.history = m.history ? 1 : 0;
    std::copy(m.font.begin(), m.font.end(), p.font);
    p.picCount = m.picCount;
    copyText(p.msgId, m.msgId);
    for (int i = 0; i < kMaxPictures; ++i)
        copyText(p.pictures[i], m.pictures[i]);
    p.kind = m.kind;
}

namespace {

// Fixed-size packets of the chat channel: their size and the terminating of their texts.
struct PacketRule {
    int type;
    // Exact payload length a packet of this type must have.
    std::size_t size;
    // Writes terminators into the text fields of the copied payload; noTexts serves records
    // without text.
    void (*terminateTexts)(char* payload);
};

// Adapts a function taking the typed record to the char* signature every rule shares, by
// reinterpreting the payload as T.
template <class T, void (*F)(T&)> void apply(char* payload) {
    F(*reinterpret_cast<T*>(payload));
}
void noTexts(char*) {}
void termVersion(PackServerVersion& p) {
    terminate(p.version);
    terminate(p.lowest);
}
void termTeam(PackTeam& p) {
    terminate(p.name);
}
void termRelation(PackRelation& p) {
    terminate(p.remark);
}
void termMember(PackMember& p) {
    terminate(p.name);
}
void termMsgId(PackMsgId& p) {
    terminate(p.msgId);
}
void termFriendRequest(PackFriendRequest& p) {
    terminate(p.name);
}
void termFriendAnswer(PackFriendAnswer& p) {
    terminate(p.name);
}
void termGroupRoom(PackGroupRoom& p) {
    terminate(p.ownerName);
    terminate(p.name);
    terminate(p.intro);
    terminate(p.notice);
}
void termMembership(PackMembership& p) {
    terminate(p.name);
}
void termFileResult(PackFileResult& p) {
    terminate(p.imgId);
}
void termFileImg(PackFileImg& p) {
    terminate(p.msgId);
    terminate(p.imgId);
    terminate(p.reserved0);
    terminate(p.ext);
}

// Several types share one layout, e.g. the four member in/out types all use PackMember and so need
// the same size.
const PacketRule kChatRules[] = {
    {ePackCmd, sizeof(PackCmd), noTexts},
    {ePackLogin, sizeof(PackLogin), noTexts},
    {ePackServerVersion, sizeof(PackServerVersion), apply<PackServerVersion, termVersion>},
    {ePackTeam, sizeof(PackTeam), apply<PackTeam, termTeam>},
    {ePackRelation, sizeof(PackRelation), apply<PackRelation, termRelation>},
    {ePackRoomMemberIn, sizeof(PackMember), apply<PackMember, termMember>},
    {ePackRoomMemberOut, sizeof(PackMember), apply<PackMember, termMember>},
    {ePackGroupMemberIn, sizeof(PackMember), apply<PackMember, termMember>},
    {ePackGroupMemberOut, sizeof(PackMember), apply<PackMember, termMember>},
    {ePackMuted, sizeof(PackHeadOnly), noTexts},
    {ePackBuddyState, sizeof(PackState), noTexts},
    {ePackUserState, sizeof(PackState), noTexts},
    {ePackGroupMemberState, sizeof(PackState), noTexts},
    {ePackMsgImgReady, sizeof(PackMsgId), apply<PackMsgId, termMsgId>},
    {ePackFriendRequest, sizeof(PackFriendRequest), apply<PackFriendRequest, termFriendRequest>},
    {ePackFriendAnswer, sizeof(PackFriendAnswer), apply<PackFriendAnswer, termFriendAnswer>},
    {ePackFriendRemoved, sizeof(PackUid), noTexts},
    {ePackGroupInfo, sizeof(PackGroupRoom), apply<PackGroupRoom, termGroupRoom>},
    {ePackRoomInfo, sizeof(PackGroupRoom), apply<PackGroupRoom, termGroupRoom>},
    {ePackGroupRoomNew, sizeof(PackGroupRoom), apply<PackGroupRoom, termGroupRoom>},
    {ePackRoomChange, sizeof(PackMembership), apply<PackMembership, termMembership>},
    {ePackGroupChange, sizeof(PackMembership), apply<PackMembership, termMembership>},
    {ePackGroupFind, sizeof(PackGroupRoom), apply<PackGroupRoom, termGroupRoom>},
    {ePackGroupRecordCount, sizeof(PackRecordCount), noTexts},
    {ePackBuddyRecordCount, sizeof(PackRecordCount), noTexts},
    {ePackRoomRecordCount, sizeof(PackRecordCount), noTexts},
};

// ePackFileImg is not listed here: its size depends on the picture it carries, so decodeFilePacket
// handles it on its own.
const PacketRule kFileRules[] = {
    {ePackFileDone, sizeof(PackMsgId), apply<PackMsgId, termMsgId>},
    {ePackFileLogin, sizeof(PackFileResult), apply<PackFileResult, termFileResult>},
    {ePackFileUploadAck, sizeof(PackFileResult), apply<PackFileResult, termFileResult>},
};

// Returns the first rule with this type, or nullptr when none matches.
template <std::size_t N> const PacketRule* findRule(const PacketRule (&rules)[N], int type) {
    for (const auto& rule : rules)
        if (rule.type == type)
            return &rule;
    return nullptr;
}

// Refuses a missing rule, null bytes, or any length other than the rule's exact size; e.g. a
// PackTeam with one extra byte gives nullptr. Texts are terminated in the copy, not in the input.
std::unique_ptr<NetData> fixedPacket(const PacketRule* rule, const void* bytes, std::size_t length) {
    if (!rule || !bytes || length != rule->size)
        return nullptr;
    auto packet = std::make_unique<NetData>(rule->type, static_cast<int>(length));
    std::memcpy(packet->data, bytes, length);
    rule->terminateTexts(packet->data);
    return packet;
}

} // namespace

// The chat table is searched first, then the file table; a type neither lists gives 0.
std::size_t packetSize(int type) {
    const PacketRule* rule = findRule(kChatRules, type);
    if (!rule)
        rule = findRule(kFileRules, type);
    return rule ? rule->size : 0;
}

// A chat message arrives in the variable wire form and leaves as a fixed PackChatMess, so the
// packet's size is that struct's size, not the input length. Other types are looked up only among
// the chat-channel rules.
std::unique_ptr<NetData> decodePacket(int type, const void* bytes, std::size_t length) {
    if (type == ePackChatMess) {
        ChatMessage message;
        if (!decodeChat(bytes, length, message))
            return nullptr;
        auto packet = std::make_unique<NetData>(ePackChatMess, static_cast<int>(sizeof(PackChatMess)));
        toPack(message, *reinterpret_cast<PackChatMess*>(packet->data));
        return packet;
    }
    return fixedPacket(findRule(kChatRules, type), bytes, length);
}

// An image is a PackFileImg head followed by exactly byteCount picture bytes, with byteCount from
// 1 to kMaxPictureBytes. For example, 50008 picture bytes need a length of sizeof(PackFileImg) +
// 50008.
std::unique_ptr<NetData> decodeFilePacket(int type, const void* bytes, std::size_t length) {
    if (type != ePackFileImg)
        return fixedPacket(findRule(kFileRules, type), bytes, length);
    // Checking length against the head size first keeps the subtraction below from wrapping.
    if (!bytes || length < sizeof(PackFileImg))
        return nullptr;
    PackFileImg head;
    std::memcpy(&head, bytes, sizeof head);
    if (head.byteCount <= 0 || head.byteCount > kMaxPictureBytes ||
        static_cast<std::size_t>(head.byteCount) != length - sizeof(PackFileImg))
        return nullptr;
    auto packet = std::make_unique<NetData>(ePackFileImg, static_cast<int>(length));
    std::memcpy(packet->data, bytes, length);
    auto* img = reinterpret_cast<PackFileImg*>(packet->data);
    termFileImg(*img);
    // The copy keeps the head and picture bytes as received, except for this field, which is
    // cleared.
    img->bytesSlot = 0;
    return packet;
}

namespace {

struct RequestRule {
    int type;
    std::size_t size;
    void (*terminateTexts)(char* record);
};

// site and ticket are byte arrays, so they are terminated by hand at their last byte rather than
// through terminate.
void termLogin(ReqLogin& r) {
    terminate(r.username);
    r.site[kSiteBytes - 1] = '\0';
    r.ticket[kTicketBytes - 1] = '\0';
}
void termReqTeam(ReqTeam& r) {
    terminate(r.name);
}
void termReqFriend(ReqFriend& r) {
    terminate(r.text);
}
void termRoomList(ReqRoomList& r) {
    terminate(r.name);
}
void termGroupFind(ReqGroupFind& r) {
    terminate(r.text);
}
void termGroupOpera(ReqGroupOpera& r) {
    terminate(r.name);
}
void termEditGroup(ReqEditGroup& r) {
    terminate(r.ownerName);
    terminate(r.name);
    terminate(r.intro);
    terminate(r.notice);
}
void termUpload(ReqImgUpload& r) {
    terminate(r.imgId);
    terminate(r.msgId);
    terminate(r.ext);
}
void termFetch(ReqImgFetch& r) {
    terminate(r.msgId);
}

// The chat and image-upload entries give only the fixed head; decodeRequest allows texts or bytes
// after it for those two types.
const RequestRule kRequestRules[] = {
    {eReqLogin, sizeof(ReqLogin), apply<ReqLogin, termLogin>},
    {eReqCmd, sizeof(ReqCmd), noTexts},
    {eReqChatMess, sizeof(ChatWire), noTexts}, // the fixed part; texts follow
    {eReqTeamAdd, sizeof(ReqTeam), apply<ReqTeam, termReqTeam>},
    {eReqTeamRename, sizeof(ReqTeam), apply<ReqTeam, termReqTeam>},
    {eReqTeamDelete, sizeof(ReqTeam), apply<ReqTeam, termReqTeam>},
    {eReqFriendRelation, sizeof(ReqFriend), apply<ReqFriend, termReqFriend>},
    {eReqRemark, sizeof(ReqFriend), apply<ReqFriend, termReqFriend>},
    {eReqMoveFriend, sizeof(ReqFriend), apply<ReqFriend, termReqFriend>},
    {eReqDelFriend, sizeof(ReqFriend), apply<ReqFriend, termReqFriend>},
    {eReqAddFriend, sizeof(ReqFriend), apply<ReqFriend, termReqFriend>},
    {eReqAddFriendRet, sizeof(ReqFriend), apply<ReqFriend, termReqFriend>},
    {eReqGroupList, sizeof(ReqRoomList), apply<ReqRoomList, termRoomList>},
    {eReqRoomList, sizeof(ReqRoomList), apply<ReqRoomList, termRoomList>},
    {eReqGroupFind, sizeof(ReqGroupFind), apply<ReqGroupFind, termGroupFind>},
    {eReqJoinGroup, sizeof(ReqGroupOpera), apply<ReqGroupOpera, termGroupOpera>},
    {eReqGroupOpera, sizeof(ReqGroupOpera), apply<ReqGroupOpera, termGroupOpera>},
    {eReqRoomOpera, sizeof(ReqGroupOpera), apply<ReqGroupOpera, termGroupOpera>},
    {eReqEditGroup, sizeof(ReqEditGroup), apply<ReqEditGroup, termEditGroup>},
    {eReqDelGroup, sizeof(ReqGroupOpera), apply<ReqGroupOpera, termGroupOpera>},
    {eReqRecordCount, sizeof(ReqRecord), noTexts},
    {eReqRecordPage, sizeof(ReqRecord), noTexts},
    {eReqFileLogin, sizeof(ReqFileLogin), noTexts},
    {eReqImgUpload, sizeof(ReqImgUpload), apply<ReqImgUpload, termUpload>}, // bytes follow
    {eReqImgFetch, sizeof(ReqImgFetch), apply<ReqImgFetch, termFetch>},
};

const RequestRule* findRequestRule(int type) {
    for (const auto& rule : kRequestRules)
        if (rule.type == type)
            return &rule;
    return nullptr;
}

} // namespace

// Gives 0 for a type the table does not list.
std::size_t requestSize(int type) {
    const RequestRule* rule = findRequestRule(type);
    return rule ? rule->size : 0;
}

// Copies the fixed record into out.storage, terminates its texts, and takes uid and requester from
// the first eight input bytes; then it checks the rest by type. out is written before the last
// checks, so on false it may hold part of a request.
bool decodeRequest(int type, const void* bytes, std::size_t length, Request& out) {
    const RequestRule* rule = findRequestRule(type);
    if (!rule || !bytes || length < rule->size)
        return false;
    out.type = type;
    // Rounds the record up to whole uint64_t-sized words, e.g. 13 bytes give 2 words; the words
    // start zeroed.
    out.storage.assign((rule->size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    std::memcpy(out.storage.data(), bytes, rule->size);
    rule->terminateTexts(reinterpret_cast<char*>(out.storage.data()));
    // uid is the first four bytes and requester the next four, for every request type.
    std::memcpy(&out.uid, bytes, sizeof(int32_t));
    std::memcpy(&out.requester, static_cast<const char*>(bytes) + 4, sizeof(uint32_t));
    // Cleared so that only an image upload leaves picture bytes in out.
    out.picture.clear();
    if (type == eReqChatMess)
        return decodeChat(bytes, length, out.chat);
    if (type == eReqImgUpload) {
        const auto& head = out.as<ReqImgUpload>();
        if (head.byteCount <= 0 || head.byteCount > kMaxPictureBytes ||
            static_cast<std::size_t>(head.byteCount) != length - rule->size)
            return false;
        // The picture is everything after the fixed record; byteCount had to equal that count
        // exactly.
        out.picture.assign(static_cast<const char*>(bytes) + rule->size, head.byteCount);
        return true;
    }
    // Any other type must be exactly its record size; trailing bytes are refused.
    return length == rule->size;
}

} // namespace drossel
