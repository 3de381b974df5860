#pragma once
// A chat client for tests: the library's channel objects (plain objects, so several clients
// share one process) reporting to a window of their own, which acts as the controller does:
// packets naming a dialog go to NetNotifyManage::notify, the others are kept for the test.
#include "drossel/Drossel.h"
#include "win32/Windows.h"

#include "testing/TestSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace drossel_test {

constexpr UINT kMsgData = 1025, kMsgConnect = 1026, kMsgDisconnect = 1027, kMsgFileData = 1044,
               kMsgFileA = 1045, kMsgFileB = 1046, kMsgKick = 1047;

// Runs the event loop until `condition` holds or `timeout` passes.
bool pump(const std::function<bool()>& condition,
          std::chrono::milliseconds timeout = testing_support::kHangDeadline);

struct Packet {
    int type = 0;
    std::string bytes;
    template <class T> const T& as() const { return *reinterpret_cast<const T*>(bytes.data()); }
};

class TestClient : public platform::MessageHandler {
public:
    TestClient(int chatPort, int filePort);
    ~TestClient() override;

    // Connects, asks the version and logs in; true when the login was accepted.
    bool login(int uid, const std::u16string& name);
    // Waits for a packet of that type (the first not taken yet) and takes it.
    bool take(int type, Packet& out, std::chrono::milliseconds timeout = testing_support::kHangDeadline);
    // Asks the server's version and waits for the answer: whatever the server had queued for
    // this client before it read the question has arrived by then.
    bool roundTrip();
    // True when no packet of that type has arrived, checked after a round trip.
    bool none(int type);
    // True when no packet of that type is here now (for a server that answers nothing; the
    // caller has seen a later packet arrive).
    bool noneYet(int type) const;
    std::vector<Packet> takeAll(int type);

    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    NetService service;
    NetServiceG requests;
    NetFileSend upload;
    NetFileSendG uploadG;
    NetFileRecv download;
    HWND window = nullptr;
    std::vector<Packet> packets; // chat and file packets not taken yet
    std::vector<int> connects;
    std::vector<int> disconnects;
    int notified = 0;     // packets handed to a dialog
    int notifyMissed = 0; // packets naming a dialog that was gone by then
};

// A dialog that keeps what is handed to it.
class RecordingDialog : public INetNotifyDialog {
public:
    void net_notify_resp(NetData* packet) override {
        packets.push_back(
            Packet{packet->type, std::string(packet->data, static_cast<std::size_t>(packet->size))});
    }
    std::vector<Packet> packets;
};

std::u16string u16(const char16_t* text);

} // namespace drossel_test
