#pragma once
// One port of the chat server: a Pellith server whose connections and frames go to the core
// (or to what stands for it in a test). A connection's loss reaches the core in one step with
// the frames it was not sent.
#include "chatserver/ChatCore.h"
#include "pellith/NetworkTcpServer.h"

#include <atomic>

namespace chatserver {

class ChatPort final : public INetwork {
public:
    ChatPort(PortEvents& events, Side side, const Options& options);

    NetworkTcpServer server;
    std::atomic<int> departures{0}; // connections gone since the sweeper last looked

private:
    void onRecvData(const void* body, int bodyLength, int type, ClientInfo client) override;
    void onReserved() override {}
    void onClientConnect(ClientInfo client) override;
    void onClientDisconnect(ClientInfo client) override;
    void onClientGone(ClientInfo client, const std::vector<UnsentFrame>& unsent) override;
    void onClientDrained(int clientId) override;

    PortEvents& m_events;
    const Side m_side;
};

} // namespace chatserver
