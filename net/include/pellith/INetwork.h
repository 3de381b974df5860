#pragma once
// Callbacks of the TCP server, called on the server's own threads.
#include <string>

struct ClientInfo {
    int id = 0;
    std::string name; // the peer's dotted IPv4 address
};

class INetwork {
public:
    // A data frame arrived from the client (its receive thread); the body is valid only during the call.
    virtual void onRecvData(const void* body, int bodyLength, int type, ClientInfo client) = 0;
    // Never called by the library.
    virtual void onReserved() = 0;
    // A client was accepted and recorded (accept thread, no lock held); no frame of it came yet.
    virtual void onClientConnect(ClientInfo client) = 0;
    // A client was removed; its socket is already shut. Called with the client table's lock held,
    // on the client's receive thread, the heartbeat thread (silence, a frame too slow, data not
    // taken) or the thread calling stop(). The record goes after the call: getOnLineCount()
    // still counts it there.
    virtual void onClientDisconnect(ClientInfo client) = 0;

protected:
    ~INetwork() = default;
};
