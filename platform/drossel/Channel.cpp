#include "Channel.h"

namespace drossel {

Channel::Channel(ChannelOwner& owner) : owner_(owner) {}

Channel::~Channel() {
    client_.stop();
}

void Channel::init(const char* host, int port) {
    client_.init(this, host ? host : "", port);
}

void Channel::start() {
    if (!up_)
        client_.start();
}

void Channel::stop() {
    client_.stop();
}

bool Channel::send(int type, const std::string& body) {
    return up_ && client_.send(body.data(), static_cast<int>(body.size()), type);
}

void Channel::onRecvData(const void* body, int bodyLength, int type) {
    if (bodyLength >= 0)
        owner_.channelFrame(type, body, bodyLength);
}

void Channel::onDisconnect(EnNetworkError reason) {
    if (up_.exchange(false))
        owner_.channelLost(reason);
}

void Channel::onConnect(bool ok) {
    up_ = ok;
    owner_.channelConnected(ok);
}

} // namespace drossel
