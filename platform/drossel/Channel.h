#pragma once
// One TCP channel of the library over Pellith's client: frames in and out, and one report
// per lost connection (Pellith may report a heartbeat time-out and then the socket's end).
// Internal; the public headers stay free of Pellith.
#include "pellith/NetworkTcpClient.h"

#include <atomic>
#include <string>

namespace drossel {

class ChannelOwner {
public:
    // Called on the channel's threads.
    virtual void channelConnected(bool ok) = 0;
    virtual void channelLost(int reason) = 0; // EnNetworkError
    virtual void channelFrame(int type, const void* body, int length) = 0;

protected:
    ~ChannelOwner() = default;
};

class Channel : private INetworkClient {
public:
    explicit Channel(ChannelOwner& owner);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void init(const char* host, int port);
    void start();
    void stop();
    bool isConnected() const { return m_up; }
    // Refused while no connection stands, so nothing waits for a later login.
    bool send(int type, const std::string& body);

private:
    void onRecvData(const void* body, int bodyLength, int type) override;
    void onDisconnect(EnNetworkError reason) override;
    void onConnect(bool ok) override;
    void onSendEnd() override {}

    ChannelOwner& m_owner;
    Pellith::NetworkTcpClient m_client;
    std::atomic<bool> m_up{false};
};

} // namespace drossel
