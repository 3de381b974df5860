#pragma once
// The chat protocol between Drossel and the chat server.
//
// Every message is one Pellith frame whose type is the packet type (server to client) or the
// request type (client to server); the body is one of the records below. Integers are 32-bit
// little-endian, texts UTF-16 in fixed fields, zero-ended (receivers terminate them again).
// Layouts are packed to 4 bytes, as the protocol's 32-bit peers lay them out, and every offset
// the client reads is checked here.
//
// Word 0 of every request is the sender's uid; the server refuses a request whose uid is not
// the one logged in on that connection. Word 1 of every record is the requester handle that
// NetNotifyManage gave the asking dialog (0: nobody), never a pointer.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

namespace drossel {

// Room of the fixed texts, in UTF-16 units (terminator included).
constexpr int kNameUnits = 50;
constexpr int kLongNameUnits = 100;
constexpr int kTeamNameUnits = 256;
constexpr int kHtmlUnits = 8192;
constexpr int kIntroUnits = 1024;
constexpr int kExtUnits = 50;
constexpr int kPathUnits = 256;
constexpr int kFontBytes = 52;
constexpr int kMaxPictures = 4;
constexpr int kTokenBytes = 16;
constexpr int kSiteBytes = 128;
// The chat login's ticket from the forum, 8-bit, terminated.
constexpr int kTicketBytes = 96;
// Largest picture the file channel carries.
constexpr int kMaxPictureBytes = 4 * 1024 * 1024;
// Records in one page of the chat history.
constexpr int kHistoryPageSize = 10;

// Packet types, server to client.
enum EnPackType : int32_t {
    ePackCmd = 0,
    ePackLogin = 2,
    ePackServerVersion = 3,
    ePackChatMess = 5,
    ePackTeam = 10,
    ePackRelation = 12,
    ePackFileImg = 13, // file channel
    ePackRoomMemberIn = 15,
    ePackRoomMemberOut = 16,
    ePackGroupMemberIn = 18,
    ePackGroupMemberOut = 19,
    ePackMuted = 21,
    ePackBuddyState = 23,
    ePackUserState = 24,
    ePackGroupMemberState = 25,
    ePackMsgImgReady = 28,
    ePackFileDone = 29, // file channel
    ePackFriendRequest = 30,
    ePackFriendAnswer = 31,
    ePackFriendRemoved = 32,
    ePackGroupInfo = 34,
    ePackRoomInfo = 37,
    ePackGroupRoomNew = 39,
    ePackRoomChange = 40,
    ePackGroupChange = 41,
    ePackGroupFind = 43,
    ePackGroupRecordCount = 45,
    ePackBuddyRecordCount = 48,
    ePackRoomRecordCount = 51,
    ePackFileLogin = 60,     // file channel, kept inside the library
    ePackFileUploadAck = 61, // file channel, kept inside the library
};

// Request types, client to server.
enum EnReqType : int32_t {
    eReqLogin = 100,
    eReqCmd = 101,
    eReqChatMess = 102,
    eReqTeamAdd = 103,
    eReqTeamRename = 104,
    eReqTeamDelete = 105,
    eReqFriendRelation = 106,
    eReqRemark = 107,
    eReqMoveFriend = 108,
    eReqDelFriend = 109,
    eReqAddFriend = 110,
    eReqAddFriendRet = 111,
    eReqGroupList = 112,
    eReqRoomList = 113,
    eReqGroupFind = 114,
    eReqJoinGroup = 115,
    eReqGroupOpera = 116,
    eReqRoomOpera = 117,
    eReqEditGroup = 118,
    eReqDelGroup = 119,
    eReqRecordCount = 120,
    eReqRecordPage = 121,
    eReqFileLogin = 130, // file channel
    eReqImgUpload = 131, // file channel
    eReqImgFetch = 132,  // file channel
};

// Result codes of a type-0 packet.
enum EnCmdResult : int32_t {
    eCmdResultDbError = 0,
    eCmdResultRefused = 1,
    eCmdResultUnknown = 2,
    eCmdResultLoginElsewhere = 11,
    eCmdResultRejected = 12,  // sender not the one logged in, not allowed, or not logged in
    eCmdResultMalformed = 13, // the request could not be read
};

// ---- server to client -------------------------------------------------------------------

struct PackCmd { // 0
    int32_t word0;
    uint32_t requester;
    int32_t request; // the request type answered
    int32_t code;    // EnCmdResult
    int32_t param;   // a chat message not kept (eCmdResultDbError): its number on the connection
};
static_assert(offsetof(PackCmd, requester) == 4 && offsetof(PackCmd, code) == 12 && sizeof(PackCmd) == 20);

struct PackLogin { // 2
    int32_t siteId;
    uint32_t requester;
    int32_t result; // not 0: accepted
    int32_t uid;
    uint8_t token[kTokenBytes]; // binds the file channels to this login
};
static_assert(offsetof(PackLogin, siteId) == 0 && offsetof(PackLogin, result) == 8);
static_assert(offsetof(PackLogin, token) == 16 && sizeof(PackLogin) == 32);

struct PackServerVersion { // 3
    int32_t word0;
    uint32_t requester;
    char16_t version[kNameUnits];
    char16_t lowest[kNameUnits];
};
static_assert(offsetof(PackServerVersion, version) == 8 && offsetof(PackServerVersion, lowest) == 108);
static_assert(sizeof(PackServerVersion) == 208);

struct PackChatMess { // 5
    int32_t word0;
    uint32_t requester;
    int32_t senderUid;
    char16_t senderName[kLongNameUnits];
    int32_t targetId; // group or room; the receiver for a buddy message
    char16_t secondName[kLongNameUnits];
    char16_t html[kHtmlUnits];
    int64_t time; // seconds since 1970, UTC
    uint8_t reserved0;
    uint8_t history; // set for a record of the chat history
    uint8_t reserved1[2];
    uint8_t font[kFontBytes];
    int32_t picCount;
    char16_t msgId[kLongNameUnits];
    char16_t pictures[kMaxPictures][kLongNameUnits];
    int32_t kind; // EnChatMessType
};
static_assert(offsetof(PackChatMess, senderUid) == 8 && offsetof(PackChatMess, senderName) == 12);
static_assert(offsetof(PackChatMess, targetId) == 212 && offsetof(PackChatMess, secondName) == 216);
static_assert(offsetof(PackChatMess, html) == 416 && offsetof(PackChatMess, time) == 16800);
static_assert(offsetof(PackChatMess, history) == 16809 && offsetof(PackChatMess, font) == 16812);
static_assert(offsetof(PackChatMess, picCount) == 16864 && offsetof(PackChatMess, msgId) == 16868);
static_assert(offsetof(PackChatMess, pictures) == 17068 && offsetof(PackChatMess, kind) == 17868);
static_assert(sizeof(PackChatMess) == 17872);

struct PackTeam { // 10, TeamRecord
    int32_t word0;
    uint32_t requester;
    int32_t ownUid;
    int32_t reserved[2];
    char16_t name[kTeamNameUnits];
    int32_t teamId;
    int32_t index;
    int32_t count;
    int32_t kind; // 0: the default team, which has no menu
};
static_assert(offsetof(PackTeam, name) == 20 && offsetof(PackTeam, teamId) == 532);
static_assert(offsetof(PackTeam, index) == 536 && offsetof(PackTeam, count) == 540);
static_assert(offsetof(PackTeam, kind) == 544 && sizeof(PackTeam) == 548);

struct PackRelation { // 12, RelationRecord
    int32_t word0;
    uint32_t requester;
    int32_t teamId;
    int32_t friendUid;
    int32_t ownUid;
    char16_t remark[kNameUnits];
    int32_t state; // EmOnlineState
    int32_t index;
    int32_t count;
};
static_assert(offsetof(PackRelation, teamId) == 8 && offsetof(PackRelation, friendUid) == 12);
static_assert(offsetof(PackRelation, ownUid) == 16 && offsetof(PackRelation, remark) == 20);
static_assert(offsetof(PackRelation, state) == 120 && offsetof(PackRelation, index) == 124);
static_assert(offsetof(PackRelation, count) == 128 && sizeof(PackRelation) == 132);

// 13, file channel: a chat picture; its bytes follow the record.
struct PackFileImg {
    int32_t word0;
    uint32_t requester;
    char16_t msgId[kLongNameUnits];
    char16_t imgId[kLongNameUnits];
    char16_t reserved0[kPathUnits];
    char16_t ext[kExtUnits]; // with its dot
    int32_t reserved1[2];
    int32_t senderUid;
    int32_t targetId;
    int32_t byteCount;
    uint32_t bytesSlot; // a 32-bit slot the layout keeps, never read; the bytes are at offset 1048
    int32_t kind;
};
static_assert(offsetof(PackFileImg, imgId) == 208 && offsetof(PackFileImg, ext) == 920);
static_assert(offsetof(PackFileImg, senderUid) == 1028 && offsetof(PackFileImg, targetId) == 1032);
static_assert(offsetof(PackFileImg, byteCount) == 1036 && offsetof(PackFileImg, bytesSlot) == 1040);
static_assert(offsetof(PackFileImg, kind) == 1044 && sizeof(PackFileImg) == 1048);

struct PackMember { // 15, 16 (room), 18, 19 (group)
    int32_t word0;
    uint32_t requester;
    int32_t uid;
    char16_t name[kNameUnits];
    int32_t id;    // room or group
    int32_t state; // 1 offline
};
static_assert(offsetof(PackMember, uid) == 8 && offsetof(PackMember, name) == 12);
static_assert(offsetof(PackMember, id) == 112 && offsetof(PackMember, state) == 116 &&
              sizeof(PackMember) == 120);

struct PackState { // 23, 24, 25
    int32_t word0;
    uint32_t requester;
    int32_t uid;
    int32_t id; // group or room of a member state, else 0
    int32_t state;
};
static_assert(offsetof(PackState, uid) == 8 && offsetof(PackState, id) == 12);
static_assert(offsetof(PackState, state) == 16 && sizeof(PackState) == 20);

struct PackHeadOnly { // 21
    int32_t word0;
    uint32_t requester;
};
static_assert(sizeof(PackHeadOnly) == 8);

struct PackMsgId { // 28; 29 on the file channel
    int32_t word0;
    uint32_t requester;
    char16_t msgId[kLongNameUnits];
    int32_t count; // pictures of the message
};
static_assert(offsetof(PackMsgId, msgId) == 8 && sizeof(PackMsgId) == 212);

struct PackFriendRequest { // 30
    int32_t word0;
    uint32_t requester;
    int32_t uid;
    char16_t name[kNameUnits];
};
static_assert(offsetof(PackFriendRequest, uid) == 8 && sizeof(PackFriendRequest) == 112);

struct PackFriendAnswer { // 31
    int32_t word0;
    uint32_t requester;
    int32_t uid;
    int32_t reserved;
    char16_t name[kNameUnits];
    int32_t answer; // EnAddFriendRet: 0 accepted
};
static_assert(offsetof(PackFriendAnswer, uid) == 8 && offsetof(PackFriendAnswer, name) == 16);
static_assert(offsetof(PackFriendAnswer, answer) == 116 && sizeof(PackFriendAnswer) == 120);

struct PackUid { // 32
    int32_t word0;
    uint32_t requester;
    int32_t uid;
};
static_assert(offsetof(PackUid, uid) == 8 && sizeof(PackUid) == 12);

struct PackGroupRoom { // 34, 37, 39, 43: GroupRoomRecord
    int32_t word0;
    uint32_t requester;
    int32_t ownerUid;
    int32_t id;
    int32_t third;
    int32_t kind; // EnGroupRoomType
    char16_t ownerName[kNameUnits];
    char16_t name[kNameUnits];
    char16_t intro[kIntroUnits];
    char16_t notice[kIntroUnits];
    uint8_t followed;
};
static_assert(offsetof(PackGroupRoom, ownerUid) == 8 && offsetof(PackGroupRoom, id) == 12);
static_assert(offsetof(PackGroupRoom, third) == 16 && offsetof(PackGroupRoom, kind) == 20);
static_assert(offsetof(PackGroupRoom, ownerName) == 24 && offsetof(PackGroupRoom, name) == 124);
static_assert(offsetof(PackGroupRoom, intro) == 224 && offsetof(PackGroupRoom, notice) == 2272);
static_assert(offsetof(PackGroupRoom, followed) == 4320 && sizeof(PackGroupRoom) == 4324);

enum EnMembershipKind : int32_t {
    eMemberJoined = 0,
    eMemberLeft = 1,
    eGroupRemoved = 2,
    eMemberRemoved = 3,
    eRoomRemoved = 4,
};

struct PackMembership { // 40, 41
    int32_t word0;
    uint32_t requester;
    int32_t uid;
    int32_t id;        // group or room
    int32_t secondUid; // the member removed
    char16_t name[kNameUnits];
    int32_t subKind; // EnMembershipKind
};
static_assert(offsetof(PackMembership, uid) == 8 && offsetof(PackMembership, id) == 12);
static_assert(offsetof(PackMembership, secondUid) == 16 && offsetof(PackMembership, name) == 20);
static_assert(offsetof(PackMembership, subKind) == 120 && sizeof(PackMembership) == 124);

struct PackRecordCount { // 45, 48, 51
    int32_t word0;
    uint32_t requester;
    int32_t chatId;
    int32_t count;
    int32_t pageSize;
};
static_assert(offsetof(PackRecordCount, count) == 12 && offsetof(PackRecordCount, pageSize) == 16);
static_assert(sizeof(PackRecordCount) == 20);

struct PackFileResult { // 60, 61 on the file channel
    int32_t word0;
    uint32_t requester;
    int32_t result; // not 0: accepted
    char16_t imgId[kLongNameUnits];
};
static_assert(offsetof(PackFileResult, imgId) == 12 && sizeof(PackFileResult) == 212);

// ---- client to server -------------------------------------------------------------------

struct ReqLogin { // 100
    int32_t uid;
    uint32_t requester;
    char16_t username[kNameUnits];
    char site[kSiteBytes];     // 8-bit, GBK
    char ticket[kTicketBytes]; // the forum's ticket for the uid; empty when it gave none
};
static_assert(offsetof(ReqLogin, username) == 8 && offsetof(ReqLogin, site) == 108 &&
              offsetof(ReqLogin, ticket) == 236 && sizeof(ReqLogin) == 332);

struct ReqCmd { // 101, EmCmdType commands
    int32_t uid;
    uint32_t requester;
    int32_t cmd;
    int32_t param;
};
static_assert(sizeof(ReqCmd) == 16);

struct ReqTeam { // 103 to 105
    int32_t uid;
    uint32_t requester;
    int32_t teamId;
    char16_t name[kNameUnits];
};
static_assert(offsetof(ReqTeam, name) == 12 && sizeof(ReqTeam) == 112);

struct ReqFriend { // 106 relation, 107 remark, 108 move, 109 delete, 110 add, 111 answer
    int32_t uid;
    uint32_t requester;
    int32_t friendUid;
    int32_t value1;            // relation: index; move: new team; answer: EnAddFriendRet
    int32_t value2;            // move: old team
    char16_t text[kNameUnits]; // remark; answer: own name
};
static_assert(offsetof(ReqFriend, friendUid) == 8 && offsetof(ReqFriend, text) == 20 &&
              sizeof(ReqFriend) == 120);

struct ReqRoomList { // 112 group list, 113 room list
    int32_t uid;
    uint32_t requester;
    int32_t defaultJoinRoom;
    char16_t name[kNameUnits];
};
static_assert(sizeof(ReqRoomList) == 112);

struct ReqGroupFind { // 114
    int32_t uid;
    uint32_t requester;
    char16_t text[kNameUnits];
};
static_assert(sizeof(ReqGroupFind) == 108);

struct ReqGroupOpera { // 115 join, 116 group operation, 117 room operation, 119 delete
    int32_t uid;
    uint32_t requester;
    int32_t id;
    int32_t op; // EnGroupOperaType
    int32_t memberUid;
    char16_t name[kNameUnits];
};
static_assert(offsetof(ReqGroupOpera, name) == 20 && sizeof(ReqGroupOpera) == 120);

struct ReqEditGroup { // 118
    int32_t uid;
    uint32_t requester;
    int32_t id;
    int32_t kind;
    int32_t create;
    char16_t ownerName[kNameUnits];
    char16_t name[kNameUnits];
    char16_t intro[kIntroUnits];
    char16_t notice[kIntroUnits];
};
static_assert(offsetof(ReqEditGroup, ownerName) == 20 && sizeof(ReqEditGroup) == 4316);

struct ReqRecord { // 120 count, 121 page
    int32_t uid;
    uint32_t requester;
    int32_t chatId;
    int32_t cmd;
    int32_t page; // from 1
};
static_assert(sizeof(ReqRecord) == 20);

struct ReqFileLogin { // 130
    int32_t uid;
    uint32_t requester;
    uint8_t token[kTokenBytes];
};
static_assert(sizeof(ReqFileLogin) == 24);

struct ReqImgUpload { // 131; the picture's bytes follow the record
    int32_t uid;
    uint32_t requester;
    int32_t chatId;
    int32_t kind;
    int32_t byteCount;
    char16_t imgId[kLongNameUnits];
    char16_t msgId[kLongNameUnits];
    char16_t ext[kExtUnits];
};
static_assert(offsetof(ReqImgUpload, imgId) == 20 && sizeof(ReqImgUpload) == 520);

struct ReqImgFetch { // 132
    int32_t uid;
    uint32_t requester;
    char16_t msgId[kLongNameUnits];
};
static_assert(sizeof(ReqImgFetch) == 208);

// 102, and the wire form of a type-5 packet: the fixed part, then the texts one after the
// other, each as `lengths[i]` UTF-16 units without terminator, in the order of EnChatText.
enum EnChatText {
    eTextSenderName,
    eTextSecondName,
    eTextHtml,
    eTextMsgId,
    eTextPic0,
    eTextCount = eTextPic0 + kMaxPictures
};

struct ChatWire {
    int32_t senderUid;
    uint32_t requester;
    int32_t targetId;
    int32_t kind;
    int32_t picCount;
    int32_t history;
    int64_t time;
    uint8_t font[kFontBytes];
    uint16_t lengths[eTextCount];
};
static_assert(offsetof(ChatWire, time) == 24 && sizeof(ChatWire) == 100);

} // namespace drossel

#pragma pack(pop)
