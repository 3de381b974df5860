/*
 * Builds the chat, record, group, room, friend and team requests from plain parameters and sends
 * them through the bound NetService; inst() binds the process-wide one. Each method fills a zeroed
 * request struct, copies text with putText, serialises it with bytesOf and returns whether the
 * channel took the frame. Every method gives false or 0 while no service is bound. Requests tied
 * to a dialog carry its handle, so the answer is routed back to that dialog. Requests that take no
 * uid use the service's login uid.
 */
#include "drossel/NetServiceG.h"

#include "Requester.h"
#include "drossel/NetService.h"
#include "drossel/protocol/Codec.h"

#include <algorithm>

using namespace drossel;

NetServiceG::NetServiceG() = default;
NetServiceG::~NetServiceG() = default;

NetServiceG* NetServiceG::inst() {
    // The lambda runs once: the static is made from a local already bound, so any caller of inst()
    // finds it bound.
    static NetServiceG instance = [] {
        NetServiceG bound;
        bound.init(NetService::inst());
        return bound;
    }();
    return &instance;
}

void NetServiceG::init(NetService* service) {
    m_service = service;
}

// Returns the number sendChatMessage assigns, or 0 when nothing was sent. picCount is clamped to
// 0..kMaxPictures, so -3 becomes 0 and kMaxPictures+5 becomes kMaxPictures.
int NetServiceG::sendPackChatMess(const NetParamChatMess* m) {
    if (!m_service || !m)
        return 0;
    ChatMessage message;
    message.senderUid = m->ownUid;
    message.senderName = m->ownName;
    message.targetId = m->peerId;
    message.secondName = m->secondName;
    message.html = m->message;
    message.time = m->time;
    std::copy(std::begin(m->font), std::end(m->font), message.font.begin());
    message.picCount = std::clamp(m->picCount, 0, kMaxPictures);
    message.msgId = m->msgId;
    message.kind = m->kind;
    return m_service->sendChatMessage(encodeChat(message));
}

// Page 0 goes out, since a count request has no page.
bool NetServiceG::sendGetRecordCount(int chatId, int cmd, INetNotifyDialog* dialog) {
    return sendRecordRequest(eReqRecordCount, chatId, 0, cmd, dialog);
}

bool NetServiceG::sendGetChatMessRecord(int chatId, int /*reserved*/, int page, int cmd,
                                        INetNotifyDialog* dialog) {
    return sendRecordRequest(eReqRecordPage, chatId, page, cmd, dialog);
}

// Shared by both record requests. The uid is the service's requested login uid rather than a
// parameter, and the request is refused when the dialog yields no requester handle.
bool NetServiceG::sendRecordRequest(int type, int chatId, int page, int cmd, INetNotifyDialog* dialog) {
    const auto requester = requesterHandle(dialog);
    if (!m_service || !requester)
        return false;
    ReqRecord req{};
    req.uid = m_service->loginUid();
    req.requester = *requester;
    req.chatId = chatId;
    req.cmd = cmd;
    req.page = page;
    return m_service->sendRequest(type, bytesOf(req));
}

// As with records, the uid comes from the service and a dialog without a handle means nothing is
// sent.
bool NetServiceG::sendGetGroupFindList(const WCHAR* text, INetNotifyDialog* dialog) {
    const auto requester = requesterHandle(dialog);
    if (!m_service || !requester)
        return false;
    ReqGroupFind req{};
    req.uid = m_service->loginUid();
    req.requester = *requester;
    putText(req.text, viewOf(text));
    return m_service->sendRequest(eReqGroupFind, bytesOf(req));
}

// Shared by the join, group, room and delete requests; they differ only in type and in which of
// name, op and memberUid stay zero.
bool NetServiceG::sendGroupRequest(int type, int ownUid, int id, const WCHAR* name, int op, int memberUid) {
    if (!m_service)
        return false;
    ReqGroupOpera req{};
    req.uid = ownUid;
    req.id = id;
    req.op = op;
    req.memberUid = memberUid;
    putText(req.name, viewOf(name));
    return m_service->sendRequest(type, bytesOf(req));
}

bool NetServiceG::sendJoinGroup(int ownUid, int groupId, const WCHAR* ownName) {
    return sendGroupRequest(eReqJoinGroup, ownUid, groupId, ownName, 0, 0);
}

bool NetServiceG::sendGroupOpera(int ownUid, int groupId, const WCHAR* ownName, int op, int memberUid) {
    return sendGroupRequest(eReqGroupOpera, ownUid, groupId, ownName, op, memberUid);
}

bool NetServiceG::sendRoomOpera(int ownUid, int roomId, const WCHAR* ownName, int op, int memberUid) {
    return sendGroupRequest(eReqRoomOpera, ownUid, roomId, ownName, op, memberUid);
}

bool NetServiceG::sendDelGroup(int ownUid, int groupId) {
    return sendGroupRequest(eReqDelGroup, ownUid, groupId, nullptr, 0, 0);
}

// A uid of 0 falls back to the service's login uid; create goes out as 1 or 0.
bool NetServiceG::sendEditGroup(int uid, const WCHAR* owner, const WCHAR* name, const WCHAR* intro,
                                const WCHAR* notice, bool create, int kind, int id) {
    if (!m_service)
        return false;
    ReqEditGroup req{};
    req.uid = uid != 0 ? uid : m_service->loginUid();
    req.id = id;
    req.kind = kind;
    req.create = create ? 1 : 0;
    putText(req.ownerName, viewOf(owner));
    putText(req.name, viewOf(name));
    putText(req.intro, viewOf(intro));
    putText(req.notice, viewOf(notice));
    return m_service->sendRequest(eReqEditGroup, bytesOf(req));
}

bool NetServiceG::sendGetGroupList(int ownUid) {
    if (!m_service)
        return false;
    // Reuses the room-list struct with only uid set; defaultJoinRoom and name stay zero.
    ReqRoomList req{};
    req.uid = ownUid;
    return m_service->sendRequest(eReqGroupList, bytesOf(req));
}

bool NetServiceG::sendGetRoomList(int ownUid, int defaultJoinRoom, const WCHAR* ownName) {
    if (!m_service)
        return false;
    ReqRoomList req{};
    req.uid = ownUid;
    req.defaultJoinRoom = defaultJoinRoom;
    putText(req.name, viewOf(ownName));
    return m_service->sendRequest(eReqRoomList, bytesOf(req));
}

// Shared by the friend requests: value1 and value2 carry what each one needs, such as the relation
// index, the answer, or the new and old team.
bool NetServiceG::sendFriend(int type, int ownUid, int friendUid, int value1, int value2, const WCHAR* text) {
    if (!m_service)
        return false;
    ReqFriend req{};
    req.uid = ownUid;
    req.friendUid = friendUid;
    req.value1 = value1;
    req.value2 = value2;
    putText(req.text, viewOf(text));
    return m_service->sendRequest(type, bytesOf(req));
}

bool NetServiceG::sendFriendRelation(int ownUid, int friendUid, int index, int /*reserved*/) {
    return sendFriend(eReqFriendRelation, ownUid, friendUid, index, 0, nullptr);
}

// Passes no dialog, so whether anything is sent rests on what requesterHandle returns for null.
bool NetServiceG::sendCmd(int ownUid, int cmd, int param) {
    return m_service && m_service->sendPackCmd(ownUid, cmd, param, nullptr);
}

bool NetServiceG::sendRemarkName(int ownUid, int friendUid, const WCHAR* remark) {
    return sendFriend(eReqRemark, ownUid, friendUid, 0, 0, remark);
}

// friendUid comes first here but second to sendFriend; value1 is the new team and value2 the old
// one.
bool NetServiceG::sendPackMoveItem(int friendUid, int ownUid, int newTeam, int oldTeam) {
    return sendFriend(eReqMoveFriend, ownUid, friendUid, newTeam, oldTeam, nullptr);
}

bool NetServiceG::sendDelFriend(int ownUid, int friendUid) {
    return sendFriend(eReqDelFriend, ownUid, friendUid, 0, 0, nullptr);
}

bool NetServiceG::sendAddFriend(int ownUid, int uid) {
    return sendFriend(eReqAddFriend, ownUid, uid, 0, 0, nullptr);
}

// The answer travels in value1 and ownName in the text field.
bool NetServiceG::sendAddFriendRet(int ownUid, int friendUid, const WCHAR* ownName, int answer) {
    return sendFriend(eReqAddFriendRet, ownUid, friendUid, answer, 0, ownName);
}

bool NetServiceG::sendPackRenameTeam(int ownUid, int teamId, const WCHAR* name) {
    if (!m_service)
        return false;
    ReqTeam req{};
    req.uid = ownUid;
    req.teamId = teamId;
    putText(req.name, viewOf(name));
    return m_service->sendRequest(eReqTeamRename, bytesOf(req));
}

// The name is left zeroed; only uid and teamId are set.
bool NetServiceG::sendPackBuddyDelTeam(int ownUid, int teamId) {
    if (!m_service)
        return false;
    ReqTeam req{};
    req.uid = ownUid;
    req.teamId = teamId;
    return m_service->sendRequest(eReqTeamDelete, bytesOf(req));
}
