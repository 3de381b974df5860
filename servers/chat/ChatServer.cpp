#include "chatserver/ChatServer.h"

#include "pellith/NetworkTcpServer.h"

#include <algorithm>

namespace chatserver {

namespace {

// The largest frame either way is a picture with its record (an upload, or a fetched picture):
// nothing longer is taken.
Pellith::NetSettings portSettings(const Options& options) {
    Pellith::NetSettings settings;
    settings.listenAddress = options.address;
    const std::size_t record =
        std::max(drossel::requestSize(drossel::eReqImgUpload), sizeof(drossel::PackFileImg));
    settings.maxFrameLength =
        static_cast<uint32_t>(Pellith::kHeaderSize + record + drossel::kMaxPictureBytes);
    return settings;
}

// Hands one port's connections and frames to the core.
class Port : public INetwork {
public:
    Port(ChatCore& core, Side side, const Options& options)
        : server(portSettings(options)), m_core(core), m_side(side) {}
    NetworkTcpServer server;

private:
    void onRecvData(const void* body, int bodyLength, int type, ClientInfo client) override {
        if (bodyLength >= 0)
            m_core.frame(m_side, client.id, type, body, static_cast<std::size_t>(bodyLength));
    }
    void onReserved() override {}
    void onClientConnect(ClientInfo client) override { m_core.connected(m_side, client.id); }
    void onClientDisconnect(ClientInfo client) override { m_core.disconnected(m_side, client.id); }

    ChatCore& m_core;
    const Side m_side;
};

} // namespace

struct ChatServer::Impl final : Outbox {
    explicit Impl(const Options& options)
        : core(*this, options), chat(core, Side::Chat, options), file(core, Side::File, options) {}

    // Called with the core's lock held: a frame is queued before the connection it is meant
    // for can be reported gone, and Pellith drops what is queued for a connection that goes.
    void send(Side side, int clientId, int type, const std::string& body) override {
        Port& port = side == Side::Chat ? chat : file;
        port.server.send(clientId, body.data(), static_cast<int>(body.size()), type);
    }

    ChatCore core;
    Port chat;
    Port file;
};

ChatServer::ChatServer(Options options) : d(std::make_unique<Impl>(options)) {}

ChatServer::~ChatServer() {
    stop();
}

void ChatServer::load(const sitedata::SiteData& data) {
    d->core.load(data);
}

bool ChatServer::start(int chatPort, int filePort) {
    d->chat.server.init(&d->chat, chatPort);
    d->file.server.init(&d->file, filePort);
    if (d->chat.server.start() != 1)
        return false;
    if (d->file.server.start() != 1) {
        d->chat.server.stop();
        return false;
    }
    return true;
}

void ChatServer::stop() {
    d->chat.server.stop();
    d->file.server.stop();
}

ChatCore& ChatServer::core() {
    return d->core;
}

} // namespace chatserver
