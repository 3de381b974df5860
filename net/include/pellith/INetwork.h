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
    // A client was removed; its socket is already shut. Called with no lock of the server held,
    // on the client's receive thread, the heartbeat thread (silence, a frame too slow, data not
    // taken) or the thread calling stop(); other clients are accepted, served and removed
    // meanwhile. The record goes after the call: getOnLineCount() still counts it there, and
    // no new client gets its id before.
    virtual void onClientDisconnect(ClientInfo client) = 0;
    // A frame queued for the client that the socket did not wholly take before the connection
    // ended (none of it, or only its start). Called right after onClientDisconnect for that
    // client, on the same thread, once per frame in the order they were sent; heartbeats are
    // not reported. The body is valid only during the call. Frames sent after the connection
    // broke never come here: send() refused them at once.
    virtual void onUnsent(ClientInfo /*client*/, int /*type*/, const void* /*body*/, int /*bodyLength*/) {}

protected:
    ~INetwork() = default;
};
