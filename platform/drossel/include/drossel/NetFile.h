#pragma once
// The two file channels: pictures of chat messages go up on NetFileSend and come down on
// NetFileRecv. Each connects when setSite follows an accepted chat login, and binds itself to
// that login (attach names the chat channel; the process-wide objects use NetService::inst).
//
// NetFileSend messages: kick (wParam eQueueKickSend) when the next upload may go (call its
// check_and_send). NetFileRecv messages: file data (wParam = NetData*, type 13 picture or 29 end
// of a message's pictures; give it back through deleteNetData) and kick (wParam eQueueKickRecv).
// Both channels may share one kick message: its wParam names the channel.
// The process-wide channels are started by the chat login and stopped by the chat session;
// chat windows queue uploads; all on the GUI thread, the receive threads only post.
#include "drossel/DrosselTypes.h"

#include <memory>

class NetService;

enum EnQueueKick { eQueueKickSend = 0, eQueueKickRecv = 1 };

class NetFileSend {
public:
    NetFileSend();
    ~NetFileSend();
    NetFileSend(const NetFileSend&) = delete;
    NetFileSend& operator=(const NetFileSend&) = delete;
    static NetFileSend* inst();

    void attach(NetService* chat);
    void setNotify(HWND window, UINT msgA, UINT msgB, UINT msgKick);
    bool init(const char* address, int port);
    // Connects (or binds a standing connection again) for the current chat login.
    void setSite(int siteId);
    bool stop();
    // Sends the next queued picture when the channel is ready and none is on its way.
    void check_and_send();

    // Queues one picture of message `msgId`; takes the buffer (allocated with new[]).
    bool queueImage(const WCHAR* imgId, const WCHAR* msgId, const WCHAR* ext, int ownUid, int chatId,
                    char* buffer, int size, int kind);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class NetFileSendG {
public:
    static NetFileSendG* inst();
    void init(NetFileSend* channel);
    // Takes over `buffer` (allocated with new[]) whatever the result. `path` is the sender's
    // local file and is not sent.
    bool qt_sendPackImg(const WCHAR* imgId, const WCHAR* msgId, int reserved, const WCHAR* ext,
                        const WCHAR* path, int ownUid, int chatId, char* buffer, int size, int kind);

private:
    NetFileSend* m_channel = nullptr;
};

class NetFileRecv {
public:
    NetFileRecv();
    ~NetFileRecv();
    NetFileRecv(const NetFileRecv&) = delete;
    NetFileRecv& operator=(const NetFileRecv&) = delete;
    static NetFileRecv* inst();

    void attach(NetService* chat);
    void setNotify(HWND window, UINT msgFileData, UINT msgKick);
    bool init(const char* address, int port);
    void setSite(int siteId);
    bool stop();
    // Queues the pictures of a message for download.
    void addMsgId(const WCHAR* msgId);
    // Asks for the next queued message's pictures when the channel is ready and idle.
    void check_and_send();
    void deleteNetData(NetData* packet);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
