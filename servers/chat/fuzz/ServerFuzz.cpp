/*
 * Runs one fuzz input through a ChatCore and aborts the process if the core ever sends a record
 * the protocol decoders reject. serveOne loads fixed site data, connects chat and file sides for
 * clients 1 to 3, and feeds each 8-byte header and its body to both the core and decodeRequest. It
 * then disconnects every connection.
 */
#include "ServerFuzz.h"

#include "chatserver/ChatCore.h"

#include <cstdlib>
#include <cstring>

using namespace drossel;

namespace chatserver_fuzz {

namespace {

// Whatever the input, the server only ever sends records the library accepts.
class CheckingOutbox : public chatserver::Outbox {
public:
    bool send(chatserver::Side side, int, int type, const std::string& body) override {
        // Chat-side bodies go to decodePacket, file-side bodies to decodeFilePacket.
        const auto packet = side == chatserver::Side::Chat ? decodePacket(type, body.data(), body.size())
                                                           : decodeFilePacket(type, body.data(), body.size());
        if (!packet)
            std::abort();
        // Every frame is taken, so no connection is reported broken.
        return true;
    }
    std::size_t waiting(chatserver::Side, int) override { return 0; }
};

sitedata::SiteData siteData() {
    sitedata::SiteData d;
    for (int uid = 1; uid <= 3; ++uid)
        d.users.push_back(sitedata::User{uid, "user" + std::to_string(uid), "", 0, 0, "", "", ""});
    d.friends.push_back(sitedata::Friend{1, 2, 1, ""});
    d.groups.push_back(sitedata::Group{10, 1, 1, "g", "", "", {1, 2}});
    d.groups.push_back(sitedata::Group{20, 2, 1, "r", "", "", {1}});
    return d;
}

} // namespace

int serveOne(const uint8_t* data, std::size_t size) {
    // Static, so it is built once per process and shared by every input.
    static const sitedata::SiteData site = siteData();
    CheckingOutbox outbox;
    chatserver::ChatCore core(outbox);
    core.load(site);
    for (int id = 1; id <= 3; ++id) {
        core.connected(chatserver::Side::Chat, id);
        core.connected(chatserver::Side::File, id);
    }
    std::size_t at = 0;
    // Trailing bytes shorter than a header are ignored.
    while (at + 8 <= size) {
        const auto side = (data[at] & 1) ? chatserver::Side::File : chatserver::Side::Chat;
        // Maps any byte into 1..3; for example, 7 gives 1 + 7 % 3 = 2.
        const int client = 1 + data[at + 1] % 3;
        int32_t type;
        uint16_t length;
        // Unaligned copies in host byte order.
        std::memcpy(&type, data + at + 2, sizeof type);
        std::memcpy(&length, data + at + 6, sizeof length);
        at += 8;
        // The body is clipped to what remains: a length of 500 with 20 bytes left gives 20.
        const std::size_t body = std::min<std::size_t>(length, size - at);
        core.frame(side, client, type, data + at, body);
        Request req;
        decodeRequest(type, data + at, body, req);
        at += body;
    }
    for (int id = 1; id <= 3; ++id) {
        core.disconnected(chatserver::Side::Chat, id, {});
        core.disconnected(chatserver::Side::File, id, {});
    }
    return 0;
}

} // namespace chatserver_fuzz
