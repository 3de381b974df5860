#pragma once
// Callbacks of the TCP client, called on the client's own threads.

// Why a connection was lost.
enum EnNetworkError {
    eNetworkErrorClientClose = 0,  // closed on this side (stop, heartbeat time-out): no reconnect
    eNetworkErrorServerClose = 1,  // the peer closed the connection, or no socket error stands
    eNetworkErrorHeartTimeout = 6, // nothing received for the silence limit
    eNetworkErrorSocket = 7        // any other socket error
};

class INetworkClient {
public:
    // A data frame arrived (receive thread); the body is valid only during the call.
    virtual void onRecvData(const void* body, int bodyLength, int type) = 0;
    // The connection is lost: reasons 0, 1 and 7 on the receive thread, 6 on the heartbeat thread.
    virtual void onDisconnect(EnNetworkError reason) = 0;
    // Result of a connect attempt (connect thread).
    virtual void onConnect(bool ok) = 0;
    // A queued frame was handed to the socket, or given up after an error (send thread).
    virtual void onSendEnd() = 0;

protected:
    ~INetworkClient() = default;
};
