/*
 * Channel adapts a network client to a ChannelOwner by forwarding its connect, frame and
 * disconnect events to the owner. m_up tracks whether a connection is live, and start and send
 * check it.
 */
#include "Channel.h"

namespace drossel {

Channel::Channel(ChannelOwner& owner) : m_owner(owner) {}

Channel::~Channel() {
    m_client.stop();
}

void Channel::init(const char* host, int port) {
    m_client.init(this, host ? host : "", port);
}

void Channel::start() {
    if (!m_up)
        m_client.start();
}

void Channel::stop() {
    m_client.stop();
}

bool Channel::send(int type, const std::string& body) {
    return m_up && m_client.send(body.data(), static_cast<int>(body.size()), type);
}

void Channel::onRecvData(const void* body, int bodyLength, int type) {
    if (bodyLength >= 0)
        m_owner.channelFrame(type, body, bodyLength);
}

void Channel::onDisconnect(EnNetworkError reason) {
    // exchange clears the flag and returns its old value, so repeated disconnect callbacks report
    // channelLost only once.
    if (m_up.exchange(false))
        m_owner.channelLost(reason);
}

void Channel::onConnect(bool ok) {
    m_up = ok;
    m_owner.channelConnected(ok);
}

} // namespace drossel
