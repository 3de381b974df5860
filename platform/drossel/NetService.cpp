/*
 * Runs the chat channel: it sends requests and turns each incoming frame, connect and loss into a
 * message posted to the window set by setNotify. Impl owns the channel, so its callbacks run on
 * the channel's threads, while the login fields are shared with callers under Impl::mutex.
 * sendPackLogin records the requested uid. noteLogin then accepts only an answer for that uid and
 * keeps its token, which loginToken hands out. A loss, stop or login-elsewhere command clears the
 * login.
 */
#include "drossel/NetService.h"

#include "Channel.h"
#include "Notifier.h"
#include "Requester.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/protocol/Codec.h"

#include <cstring>
#include <mutex>

using namespace drossel;

namespace {
// Indexes into the four message ids given to setNotify; the fourth has no slot here.
enum NotifySlot { eSlotData, eSlotConnect, eSlotDisconnect };
}

struct NetService::Impl final : ChannelOwner {
    // Taken first, so that the process-wide registry outlives the process-wide channel.
    NetNotifyManage* const dialogs = NetNotifyManage::inst();
    Channel channel{*this};
    Notifier notifier;
    int siteId = 0;

    // The login on the standing connection; written on the receive thread.
    mutable std::mutex mutex;
    int requestedUid = 0;
    int acceptedUid = 0;
    uint8_t token[kTokenBytes] = {};
    // Reset by start, and counted under the mutex by sendChatMessage.
    int chatMessages = 0; // sent on the standing connection

    // The window is cleared first, so frames arriving while the channel stops post nothing.
    ~Impl() {
        notifier.set(nullptr, {});
        channel.stop();
    }

    void forgetLogin() {
        std::lock_guard<std::mutex> lock(mutex);
        requestedUid = 0;
        acceptedUid = 0;
        std::memset(token, 0, sizeof token);
    }

    // Only a success naming the uid last requested counts. For example, after a login request for
    // uid 7, a late success for uid 5 leaves acceptedUid at 0.
    void noteLogin(const PackLogin& answer) {
        std::lock_guard<std::mutex> lock(mutex);
        if (answer.result != 0 && answer.uid == requestedUid) {
            acceptedUid = answer.uid;
            std::memcpy(token, answer.token, sizeof token);
        }
    }

    void channelConnected(bool ok) override { notifier.post(eSlotConnect, ok ? 1 : 0); }

    void channelLost(int reason) override {
        forgetLogin();
        notifier.post(eSlotDisconnect, static_cast<WPARAM>(reason));
    }

    // A packet for a dialog that has left the registry is dropped before being posted. Requester 0
    // means no dialog asked, and such packets always pass.
    void channelFrame(int type, const void* body, int length) override {
        std::unique_ptr<NetData> packet = decodePacket(type, body, static_cast<std::size_t>(length));
        if (!packet)
            return;
        const uint32_t requester = packet->requester();
        if (requester != 0 && !dialogs->isRegistered(requester))
            return; // the dialog that asked is gone
        if (type == ePackLogin)
            noteLogin(*packet->as<PackLogin>());
        // After this, loginToken fails until a new login is accepted.
        if (type == ePackCmd && packet->as<PackCmd>()->code == eCmdResultLoginElsewhere)
            forgetLogin();
        notifier.postPacket(eSlotData, std::move(packet));
    }
};

NetService::NetService() : d(std::make_unique<Impl>()) {}
NetService::~NetService() = default;

NetService* NetService::inst() {
    static NetService instance;
    return &instance;
}

void NetService::setNotify(HWND window, UINT msgData, UINT msgConnect, UINT msgDisconnect, UINT reserved) {
    d->notifier.set(window, {msgData, msgConnect, msgDisconnect, reserved});
}

HWND NetService::notifyWindow() const {
    return d->notifier.window();
}

bool NetService::init(const char* address, int port) {
    d->channel.init(address, port);
    return true;
}

bool NetService::start() {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->chatMessages = 0;
    }
    d->channel.start();
    return true;
}

bool NetService::stop() {
    d->channel.stop();
    d->forgetLogin();
    return true;
}

void NetService::setSite(int siteId) {
    d->siteId = siteId;
}
int NetService::getSite() const {
    return d->siteId;
}

bool NetService::sendRequest(int type, const std::string& body) {
    return d->channel.send(type, body);
}

// The lock is held across the send, so the numbers follow the order in which frames reach the
// channel. The first message after start gets 1, and 0 means the send was refused.
int NetService::sendChatMessage(const std::string& body) {
    std::lock_guard<std::mutex> lock(d->mutex); // numbered in the order they go
    return d->channel.send(eReqChatMess, body) ? ++d->chatMessages : 0;
}

// Sends nothing when requesterHandle gives no value for the dialog.
bool NetService::sendPackCmd(int ownUid, int cmd, int param, INetNotifyDialog* dialog) {
    const auto requester = requesterHandle(dialog);
    if (!requester)
        return false;
    ReqCmd req{};
    req.uid = ownUid;
    req.requester = *requester;
    req.cmd = cmd;
    req.param = param;
    return sendRequest(eReqCmd, bytesOf(req));
}

// A long site is cut to kSiteBytes-1 bytes, and the last byte stays zero from req{}. A password of
// kTicketBytes characters or more is left out. The uid is recorded before sending, so the answer
// can be matched, and acceptedUid stays 0 until that answer arrives.
bool NetService::sendPackLogin(const WCHAR* username, const char* password, int uid, const char* site) {
    ReqLogin req{};
    req.uid = uid;
    putText(req.username, viewOf(username));
    if (site)
        std::strncpy(req.site, site, kSiteBytes - 1);
    // A cut ticket would never check: one that does not fit goes empty.
    if (password && std::strlen(password) < static_cast<std::size_t>(kTicketBytes))
        std::strcpy(req.ticket, password);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->requestedUid = uid;
        d->acceptedUid = 0;
    }
    return sendRequest(eReqLogin, bytesOf(req));
}

bool NetService::sendPackBuddyTeamInfo(int ownUid, int teamId, const WCHAR* name) {
    ReqTeam req{};
    req.uid = ownUid;
    req.teamId = teamId;
    putText(req.name, viewOf(name));
    return sendRequest(eReqTeamAdd, bytesOf(req));
}

void NetService::deleteNetData(NetData* packet) {
    delete packet;
}

// Returns the requested uid, so it is non-zero even before the server accepts.
int NetService::loginUid() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requestedUid;
}

// Fails until a login is accepted; token must have room for kTokenBytes.
bool NetService::loginToken(int& uid, uint8_t* token) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->acceptedUid)
        return false;
    uid = d->acceptedUid;
    std::memcpy(token, d->token, kTokenBytes);
    return true;
}
