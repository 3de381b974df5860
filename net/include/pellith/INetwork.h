#pragma once
// Callbacks of the TCP server, called on the server's own threads.
#include <string>
#include <utility>
#include <vector>

struct ClientInfo {
    int id = 0;
    std::string name; // the peer's dotted IPv4 address
};

// A frame queued for a client that its socket did not wholly take (none of it, or only its
// start) before the connection ended. The body is valid only during the call that shows it.
struct UnsentFrame {
    int type = 0;
    const void* body = nullptr;
    int bodyLength = 0;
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
    // The same report with the frames queued for the client that were not written, in the order
    // they were sent (heartbeats left out), in one call: an owner that keeps what it owed the
    // client learns the loss and the frames in one step, so that nothing of its own falls
    // between them. The server calls this one; by default it reports the loss alone. Frames
    // sent once the connection broke never come here: send() refused them at once.
    virtual void onClientGone(ClientInfo client, const std::vector<UnsentFrame>& /*unsent*/) {
        onClientDisconnect(std::move(client));
    }
    // Everything that had to wait in the client's queue has gone to its socket (the server's
    // send thread, no lock of the server held). Not called for a frame that went at once.
    virtual void onClientDrained(int /*clientId*/) {}

protected:
    ~INetwork() = default;
};
