#pragma once
// The chat channel. The process-wide object is reached by inst(); further objects can be
// made for programs that keep several sessions at once (tests, the load benchmark).
// Results reach the window given to setNotify as posted messages:
//   data:       wParam = NetData* (give it back through deleteNetData)
//   connect:    wParam != 0 connected, 0 failed
//   disconnect: wParam = EnNetworkError (0: closed on this side)
// The process-wide channel is started and stopped by the client's chat session and sent on by
// the windows, all on the GUI thread; its receive thread only posts the results.
#include "drossel/DrosselTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class NetService {
public:
    NetService();
    ~NetService();
    NetService(const NetService&) = delete;
    NetService& operator=(const NetService&) = delete;
    static NetService* inst();

    void setNotify(HWND window, UINT msgData, UINT msgConnect, UINT msgDisconnect, UINT reserved);
    HWND notifyWindow() const;
    // Prepares the channel; connects later, on start().
    bool init(const char* address, int port);
    // One connect attempt; its result arrives as the connect message.
    bool start();
    // Ends the connection; a disconnect message with reason 0 follows when one stood.
    bool stop();
    void setSite(int siteId);
    int getSite() const;

    // Requests. A dialog named as requester must be registered with NetNotifyManage;
    // otherwise nothing is sent. False when nothing was sent.
    bool sendPackCmd(int ownUid, int cmd, int param, INetNotifyDialog* dialog = nullptr);
    // `password` is the forum's chat ticket for the uid (empty when the forum gave none); a
    // longer text than the login's field takes is sent empty.
    bool sendPackLogin(const WCHAR* username, const char* password, int uid, const char* site);
    bool sendPackBuddyTeamInfo(int ownUid, int teamId, const WCHAR* name);
    void deleteNetData(NetData* packet);

    // For the library's other channels: one request frame, and the login they bind to.
    bool sendRequest(int type, const std::string& body);
    // A chat message: its number on the standing connection, from 1 (the chat server names a
    // message it could not keep by it), or 0 when it was not sent.
    int sendChatMessage(const std::string& body);
    // The uid that sendPackLogin named on the standing connection, 0 when none.
    int loginUid() const;
    // The uid and token of an accepted login; false while there is none.
    bool loginToken(int& uid, uint8_t* token) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
