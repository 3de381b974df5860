// The library against a bare Pellith server that sends what a faulty or hostile server might:
// answers naming dialogs that are gone, short records, texts without terminator.
#include "TestClient.h"
#include "drossel/protocol/Codec.h"
#include "pellith/NetworkTcpServer.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace drossel;
using namespace drossel_test;

namespace {

// A server that only speaks. It lets a test send any type and any bytes, so malformed records
// reach the client unchanged.
class RawServer : public INetwork {
public:
    RawServer() {
        port = testing_support::freePort();
        server.init(this, port);
        // start returning 1 is taken as success. A failure is reported but does not stop the
        // constructor.
        EXPECT_EQ(server.start(), 1);
    }
    ~RawServer() { server.stop(); }
    void send(int type, const std::string& body) {
        // Sends to the id of the last client that connected. Before any connection that id is 0.
        server.send(client.load(), body.data(), static_cast<int>(body.size()), type);
    }

    NetworkTcpServer server;
    int port = 0;
    // Set when a client connects. SetUp waits for it to become nonzero before any test sends.
    std::atomic<int> client{0};

private:
    // Data from the client is ignored.
    void onRecvData(const void*, int, int, ClientInfo) override {}
    void onReserved() override {}
    void onClientConnect(ClientInfo info) override { client = info.id; }
    void onClientDisconnect(ClientInfo) override {}
};

// raw is declared before c, so c is destroyed first and the client's channels stop before the
// server does.
class RawServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = std::make_unique<TestClient>(raw.port, testing_support::freePort());
        c->service.start();
        // Waits until both sides have seen the connection.
        ASSERT_TRUE(pump([&] { return !c->connects.empty() && raw.client != 0; }));
    }
    RawServer raw;
    std::unique_ptr<TestClient> c;
};

TEST_F(RawServerTest, PacketNamingAnUnregisteredHandleIsDropped) {
    RecordingDialog dialog;
    const uint32_t handle = NetNotifyManage::inst()->addDialog(&dialog);
    PackRecordCount count{};
    count.count = 7;
    count.requester = handle + 1000; // never handed out
    raw.send(ePackGroupRecordCount, bytesOf(count));
    count.requester = handle;
    raw.send(ePackGroupRecordCount, bytesOf(count));
    ASSERT_TRUE(pump([&] { return dialog.packets.size() == 1; }));
    // notifyMissed stays 0, so the packet with the unknown handle never reached the window as a
    // dialog packet. Neither packet lands in the general list.
    EXPECT_TRUE(c->noneYet(ePackGroupRecordCount));
    EXPECT_EQ(c->notifyMissed, 0);
    NetNotifyManage::inst()->delDialog(&dialog);
    // Sent after delDialog. The dialog's count must stay at 1.
    raw.send(ePackGroupRecordCount, bytesOf(count));
    // A packet sent after it has arrived, so the one for the dialog has come and gone.
    PackState marker{};
    raw.send(ePackBuddyState, bytesOf(marker));
    Packet got;
    ASSERT_TRUE(c->take(ePackBuddyState, got));
    EXPECT_EQ(dialog.packets.size(), 1u);
}

TEST_F(RawServerTest, RecordsOfTheWrongSizeOrTypeAreDropped) {
    PackState state{};
    state.uid = 5;
    // Twelve bytes, cut short of a full PackState.
    std::string shortRecord = bytesOf(state).substr(0, 12);
    raw.send(ePackBuddyState, shortRecord);
    // One byte too long, then an unknown type, then a chat record missing its last byte.
    raw.send(ePackBuddyState, bytesOf(state) + "x");
    raw.send(999, bytesOf(state));
    ChatMessage m;
    m.html = u"hi";
    std::string chat = encodeChat(m);
    chat.pop_back();
    raw.send(ePackChatMess, chat);
    raw.send(ePackBuddyState, bytesOf(state)); // the one good record
    Packet got;
    ASSERT_TRUE(c->take(ePackBuddyState, got));
    EXPECT_EQ(got.as<PackState>().uid, 5);
    // Only the good record arrives: no second state record, and nothing of any other type.
    EXPECT_TRUE(c->noneYet(ePackBuddyState));
    EXPECT_TRUE(c->packets.empty());
}

TEST_F(RawServerTest, FixedTextsAreTerminatedOnReceipt) {
    PackGroupRoom g{};
    // Both arrays are filled with no terminator in them.
    std::fill(std::begin(g.name), std::end(g.name), u'名');
    std::fill(std::begin(g.notice), std::end(g.notice), u'x');
    raw.send(ePackGroupInfo, bytesOf(g));
    Packet got;
    ASSERT_TRUE(c->take(ePackGroupInfo, got));
    const auto& record = got.as<PackGroupRoom>();
    // The receiver writes a terminator into the last unit, so the name text is kNameUnits - 1
    // units long.
    EXPECT_EQ(record.name[kNameUnits - 1], u'\0');
    EXPECT_EQ(record.notice[kIntroUnits - 1], u'\0');
    EXPECT_EQ(textOf(record.name).size(), static_cast<std::size_t>(kNameUnits - 1));
}

TEST_F(RawServerTest, PacketsQueuedForAWindowThatLeavesAreReleased) {
    const int before = NetData::liveCount();
    PackState state{};
    state.uid = 5;
    for (int i = 0; i < 3; ++i)
        raw.send(ePackBuddyState, bytesOf(state));
    // Posted to the window, not yet handled: nothing runs the event loop meanwhile.
    ASSERT_TRUE(testing_support::waitUntil([&] { return NetData::liveCount() == before + 3; }));
    // The three packets are still queued for the window when it goes away. The live count dropping
    // back shows they were released, not handed out.
    platform::unregisterWindow(c->window);
    QCoreApplication::processEvents();
    EXPECT_EQ(NetData::liveCount(), before);
    EXPECT_TRUE(c->packets.empty());
}

TEST_F(RawServerTest, ServerClosingIsReportedOnceWithItsReason) {
    raw.server.stop();
    ASSERT_TRUE(pump([&] { return !c->disconnects.empty(); }));
    // Runs the loop 200 ms longer to catch a second report.
    pump([] { return false; }, std::chrono::milliseconds(200));
    // A single disconnect, whose wParam is 1.
    EXPECT_EQ(c->disconnects, std::vector<int>{1});
}

} // namespace
