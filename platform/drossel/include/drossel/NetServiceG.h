#pragma once
// Requests over a chat channel (init binds it; the process-wide object binds NetService::inst).
// Answers arrive as packets on that channel. A dialog named as requester must be registered
// with NetNotifyManage; otherwise nothing is sent. False when nothing was sent.
// The process-wide object is stateless past its binding; called from the GUI thread.
#include "drossel/DrosselTypes.h"

class NetService;

class NetServiceG {
public:
    NetServiceG();
    ~NetServiceG();
    static NetServiceG* inst();
    void init(NetService* service);

    // The message's number on the connection (NetService::sendChatMessage), 0 when not sent.
    int sendPackChatMess(const NetParamChatMess* message);
    bool sendGetRecordCount(int chatId, int cmd, INetNotifyDialog* dialog);
    bool sendGetChatMessRecord(int chatId, int reserved, int page, int cmd, INetNotifyDialog* dialog);
    bool sendGetGroupFindList(const WCHAR* text, INetNotifyDialog* dialog);
    bool sendJoinGroup(int ownUid, int groupId, const WCHAR* ownName);
    bool sendGroupOpera(int ownUid, int groupId, const WCHAR* ownName, int op, int memberUid);
    bool sendRoomOpera(int ownUid, int roomId, const WCHAR* ownName, int op, int memberUid);
    // uid 0 (as the edit dialogs pass it) stands for the uid logged in on the channel.
    bool sendEditGroup(int uid, const WCHAR* owner, const WCHAR* name, const WCHAR* intro,
                       const WCHAR* notice, bool create, int kind, int id);
    bool sendDelGroup(int ownUid, int groupId);
    bool sendGetGroupList(int ownUid);
    bool sendGetRoomList(int ownUid, int defaultJoinRoom, const WCHAR* ownName);
    bool sendFriendRelation(int ownUid, int friendUid, int index, int reserved);
    bool sendCmd(int ownUid, int cmd, int param);
    bool sendRemarkName(int ownUid, int friendUid, const WCHAR* remark);
    // The friend's uid first, then the own uid, the new team and the old one.
    bool sendPackMoveItem(int friendUid, int ownUid, int newTeam, int oldTeam);
    bool sendDelFriend(int ownUid, int friendUid);
    bool sendPackRenameTeam(int ownUid, int teamId, const WCHAR* name);
    bool sendPackBuddyDelTeam(int ownUid, int teamId);
    bool sendAddFriend(int ownUid, int uid);
    bool sendAddFriendRet(int ownUid, int friendUid, const WCHAR* ownName, int answer);

private:
    bool sendRecordRequest(int type, int chatId, int page, int cmd, INetNotifyDialog* dialog);
    bool sendFriend(int type, int ownUid, int friendUid, int value1, int value2, const WCHAR* text);
    bool sendGroupRequest(int type, int ownUid, int id, const WCHAR* name, int op, int memberUid);

    NetService* m_service = nullptr;
};
