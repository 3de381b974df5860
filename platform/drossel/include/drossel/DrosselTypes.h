#pragma once
// Records, enumerations and the notify interface shared by Drossel and its callers.
// Texts are UTF-16 (WCHAR = char16_t).
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

enum EnChatMessType { eChatMessBuddy = 0, eChatMessRoom = 1, eChatMessGroup = 2 };
enum EnGroupRoomType { eGroupRoomGroup = 1, eGroupRoomRoom = 2 };
enum EnGroupOperaType {
    eGroupOperaQuit = 1,
    eGroupOperaRemoveMember = 3,
    eRoomOperaEnter = 5,
    eRoomOperaLeave = 6
};
enum EmOnlineState { eOnlineStateOnline = 0, eOnlineStateOffline = 1 };
enum EnAddFriendRet { eAddFriendAccepted = 0, eAddFriendRefused = 1 };
enum EmCmdType {
    eCmdServerVersion = 3,
    eCmdBuddyTeams = 4,
    eCmdNewFriend = 5,
    eCmdRelations = 6,
    eCmdRelationsApplied = 7,
    eCmdRoomMembers = 9,
    eCmdGroupMembers = 10,
    eCmdGroupRecordCount = 44,
    eCmdGroupRecordPage = 46,
    eCmdBuddyRecordCount = 47,
    eCmdBuddyRecordPage = 49,
    eCmdRoomRecordCount = 50,
    eCmdRoomRecordPage = 52,
};

// One packet as the library hands it out: `size` bytes of payload at `data`, laid out as the
// record of its `type` (platform/drossel/protocol/Packets.h). Every read stays below `size`.
// Word 1 of the payload is the requester handle (see NetNotifyManage), 0 for none.
// A packet is released once, through the channel that delivered it (deleteNetData), or by
// NetNotifyManage::notify when it was handed there.
struct NetData {
    char* data = nullptr;
    int reserved = 0; // never read
    int type = 0;
    int size = 0;

    NetData() : NetData(0, 0) {}
    NetData(int type, int size);
    ~NetData();
    NetData(const NetData&) = delete;
    NetData& operator=(const NetData&) = delete;

    uint32_t requester() const;
    // Packets made and not yet released, in the whole process: shows that none leaks.
    static int liveCount();
    // The payload as record T, or null when the payload is shorter than T.
    template <class T> const T* as() const {
        return size >= static_cast<int>(sizeof(T)) ? reinterpret_cast<const T*>(data) : nullptr;
    }
};

// A dialog that asks the server for something and takes the answers naming it.
class INetNotifyDialog {
public:
    // The packet is the library's: read it during the call only.
    virtual void net_notify_resp(NetData* packet) = 0;

protected:
    virtual ~INetNotifyDialog() = default;
};

struct BUDDY_INFO {
    int uid = 0;
    std::u16string username;
    int groupid = 0;
    std::u16string grouptitle;
    std::u16string qq;
    std::u16string sightml;
    std::u16string headpath;
    std::u16string avatar;
    int state = eOnlineStateOffline; // EmOnlineState
    std::u16string remark;
};

struct TGroupInfo {
    int id = 0;
    int ownerUid = 0;
    int third = 0;              // carried unchanged
    int kind = eGroupRoomGroup; // EnGroupRoomType
    std::u16string ownerName;
    std::u16string name;
    std::u16string intro;
    std::u16string notice;
    bool followed = false;
};

// An outgoing chat message; sendPackChatMess copies it.
struct NetParamChatMess {
    int ownUid = 0;
    std::u16string ownName;
    int peerId = 0; // buddy uid, group or room id
    std::u16string secondName;
    std::u16string message; // ChatMessageHtml
    int64_t time = 0;       // seconds since 1970, UTC
    unsigned char flag = 0;
    unsigned char font[52] = {};
    int picCount = 0; // pictures sent after it on the file channel, 0 to 4
    std::u16string msgId;
    int kind = eChatMessBuddy; // EnChatMessType
};
