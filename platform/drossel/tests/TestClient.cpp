/*
 * Test helpers for the channel tests. pump runs the Qt event loop until a condition holds or a
 * deadline passes, and the other waits here are built on it. TestClient registers itself as a
 * window's handler and points the chat, upload and download channels at that window. Connections
 * are then set up in the constructor: setNotify, then attach, then init. handleMessage sorts each
 * incoming message into packets, connects, disconnects or a dialog, and take, takeAll, roundTrip
 * and none read back what it stored.
 */
#include "TestClient.h"

#include "drossel/protocol/Codec.h"

#include <algorithm>
#include <thread>

namespace drossel_test {

// The condition is checked before the deadline, so one that already holds returns true without
// running the loop, and one that comes true at the last moment still wins.
bool pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass handles events for up to 5 ms and then sleeps 1 ms, so a condition fed from
        // another thread is polled without a busy spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::u16string u16(const char16_t* text) {
    return std::u16string(text);
}

// The window ids given to setNotify must match the cases in handleMessage. Ids that have no case
// there reach its default branch and are ignored.
TestClient::TestClient(int chatPort, int filePort) {
    window = platform::registerWindow(this);
    service.setNotify(window, kMsgData, kMsgConnect, kMsgDisconnect, 0);
    upload.setNotify(window, kMsgFileA, kMsgFileB, kMsgKick);
    download.setNotify(window, kMsgFileData, kMsgKick);
    upload.attach(&service);
    download.attach(&service);
    service.init("127.0.0.1", chatPort);
    upload.init("127.0.0.1", filePort);
    // Upload and download both use the same file port.
    download.init("127.0.0.1", filePort);
    requests.init(&service);
    uploadG.init(&upload);
}

TestClient::~TestClient() {
    service.stop();
    upload.stop();
    download.stop();
    // The channels are stopped before their window is unregistered.
    platform::unregisterWindow(window); // packets still queued for it are released by the library
}

bool TestClient::login(int uid, const std::u16string& name) {
    const std::size_t before = connects.size();
    service.start();
    // A connect message whose wParam is 0 counts as a failed connection.
    if (!pump([&] { return connects.size() > before; }) || connects.back() == 0)
        return false;
    Packet version, answer;
    service.sendPackCmd(uid, eCmdServerVersion, 0, nullptr);
    if (!take(drossel::ePackServerVersion, version))
        return false;
    service.sendPackLogin(name.c_str(), "", uid, "http://forum.example");
    if (!take(drossel::ePackLogin, answer) || answer.as<drossel::PackLogin>().result == 0)
        return false;
    const int site = answer.as<drossel::PackLogin>().siteId;
    // The site id from the login answer is passed to all three channels.
    service.setSite(site);
    upload.setSite(site);
    download.setSite(site);
    return true;
}

// Takes the earliest matching packet in arrival order. out is written only when a match is found,
// and the result comes from found, not from pump.
bool TestClient::take(int type, Packet& out, std::chrono::milliseconds timeout) {
    bool found = false;
    pump(
        [&] {
            for (auto it = packets.begin(); it != packets.end(); ++it) {
                if (it->type == type) {
                    out = *it;
                    packets.erase(it);
                    found = true;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool TestClient::roundTrip() {
    Packet answer;
    service.sendPackCmd(0, eCmdServerVersion, 0, nullptr);
    return take(drossel::ePackServerVersion, answer);
}

// Fails when the round trip itself times out, not only when a packet of that type is present.
bool TestClient::none(int type) {
    return roundTrip() && noneYet(type);
}

bool TestClient::noneYet(int type) const {
    return std::none_of(packets.begin(), packets.end(), [&](const Packet& p) { return p.type == type; });
}

// Splits packets into matching and other packets, keeping arrival order in both. The moved-from
// list is then replaced by the rest.
std::vector<Packet> TestClient::takeAll(int type) {
    std::vector<Packet> out, rest;
    for (auto& p : packets)
        (p.type == type ? out : rest).push_back(std::move(p));
    packets = std::move(rest);
    return out;
}

LRESULT TestClient::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case kMsgData: {
        auto* packet = reinterpret_cast<NetData*>(wParam);
        // The requester check picks the path. A packet naming a requester is never copied into
        // packets and is not deleted here. notify's result is counted in notified or notifyMissed.
        if (packet->requester() != 0) {
            // As the controller does: the asking dialog takes it, and the library keeps it.
            (NetNotifyManage::inst()->notify(packet) ? notified : notifyMissed) += 1;
            return 0;
        }
        packets.push_back(
            Packet{packet->type, std::string(packet->data, static_cast<std::size_t>(packet->size))});
        // Chat packets are freed through service, after the copy above has been made.
        service.deleteNetData(packet);
        return 0;
    }
    case kMsgConnect:
        connects.push_back(static_cast<int>(wParam));
        return 0;
    case kMsgDisconnect:
        disconnects.push_back(static_cast<int>(wParam));
        return 0;
    case kMsgFileData: {
        auto* packet = reinterpret_cast<NetData*>(wParam);
        packets.push_back(
            Packet{packet->type, std::string(packet->data, static_cast<std::size_t>(packet->size))});
        // After a download-done packet the download channel is kicked to send what it has next.
        if (packet->type == drossel::ePackFileDone)
            download.check_and_send();
        download.deleteNetData(packet);
        return 0;
    }
    case kMsgKick:
        // wParam 0 kicks upload and 1 kicks download. Any other value does nothing.
        if (wParam == 0)
            upload.check_and_send();
        else if (wParam == 1)
            download.check_and_send();
        return 0;
    default:
        return 0;
    }
}

} // namespace drossel_test
