#include "ChatPort.h"

#include <algorithm>

namespace chatserver {

namespace {

// The largest frame either way is a picture with its record (an upload, or a fetched picture):
// nothing longer is taken.
Pellith::NetSettings portSettings(const Options& options) {
    Pellith::NetSettings settings;
    settings.listenAddress = options.address;
    settings.logFile = options.logFile; // never the library's default in the working folder
    const std::size_t record =
        std::max(drossel::requestSize(drossel::eReqImgUpload), sizeof(drossel::PackFileImg));
    settings.maxFrameLength =
        static_cast<uint32_t>(Pellith::kHeaderSize + record + drossel::kMaxPictureBytes);
    return settings;
}

} // namespace

ChatPort::ChatPort(PortEvents& events, Side side, const Options& options)
    : server(portSettings(options)), m_events(events), m_side(side) {}

void ChatPort::onRecvData(const void* body, int bodyLength, int type, ClientInfo client) {
    if (bodyLength >= 0)
        m_events.frame(m_side, client.id, type, body, static_cast<std::size_t>(bodyLength));
}

void ChatPort::onClientConnect(ClientInfo client) {
    m_events.connected(m_side, client.id);
}

void ChatPort::onClientDisconnect(ClientInfo client) {
    onClientGone(std::move(client), {});
}

void ChatPort::onClientGone(ClientInfo client, const std::vector<UnsentFrame>& unsent) {
    std::vector<Unsent> frames;
    for (const UnsentFrame& frame : unsent)
        if (frame.bodyLength >= 0)
            frames.push_back(Unsent{frame.type, frame.body, static_cast<std::size_t>(frame.bodyLength)});
    m_events.disconnected(m_side, client.id, frames);
    ++departures;
}

void ChatPort::onClientDrained(int clientId) {
    m_events.drained(m_side, clientId);
}

} // namespace chatserver
