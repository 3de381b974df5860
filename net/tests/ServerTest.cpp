#include "RawPeer.h"
#include "pellith/NetworkTcpClient.h"
#include "pellith/NetworkTcpServer.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <malloc.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nettest::frame;
using nettest::RawPeer;
using testing_support::freePort;
using testing_support::kHangDeadline;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::waitUntil;

namespace {

class Recorder : public INetwork {
public:
    void onRecvData(const void* body, int length, int type, ClientInfo client) override {
        add(client.id, "recv " + std::to_string(type) + " " +
                           std::string(static_cast<const char*>(body), static_cast<std::size_t>(length)));
        if (onData)
            onData(client);
    }
    void onReserved() override {}
    void onClientConnect(ClientInfo client) override {
        EXPECT_EQ(client.name, "127.0.0.1");
        add(client.id, "connect");
    }
    void onClientDisconnect(ClientInfo client) override {
        if (onGone)
            onGone(client);
        add(client.id, "disconnect");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disconnectThreads.push_back(std::this_thread::get_id());
    }
    // The loss first, then each frame handed back with it.
    void onClientGone(ClientInfo client, const std::vector<UnsentFrame>& unsent) override {
        onClientDisconnect(client);
        for (const UnsentFrame& frame : unsent) {
            add(client.id, "unsent " + std::to_string(frame.type));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_unsent.emplace_back(static_cast<const char*>(frame.body),
                                      static_cast<std::size_t>(frame.bodyLength));
            }
            if (onUnsentHook)
                onUnsentHook(client);
        }
    }

    void onClientDrained(int clientId) override {
        if (onDrained)
            onDrained(clientId);
        add(clientId, "drained");
    }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
    }
    bool waitFor(const std::string& event, int times = 1, std::chrono::milliseconds timeout = kHangDeadline) {
        return waitUntil([&] { return count(event) >= times; }, timeout);
    }
    // Bodies handed back with a client's loss, in the order they came.
    std::vector<std::string> unsent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unsent;
    }
    std::vector<std::thread::id> disconnectThreads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnectThreads;
    }

    std::function<void(const ClientInfo&)> onData;
    std::function<void(const ClientInfo&)> onGone;
    std::function<void(const ClientInfo&)> onUnsentHook;
    std::function<void(int)> onDrained;

private:
    void add(int id, const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::to_string(id) + " " + event);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_disconnectThreads;
    std::vector<std::string> m_unsent;
};

// Lines of the log that hold `text`.
int linesWith(const std::string& log, const std::string& text) {
    int lines = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++lines;
    return lines;
}

// Holds the threads that pass it until it is opened (at the latest when it goes, so that a
// failed test still lets the server stop).
class Gate {
public:
    ~Gate() { open(); }
    void pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_open; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

// A running server whose log lies in a folder of its own.
struct Served {
    TempDir dir;
    Recorder recorder;
    std::unique_ptr<NetworkTcpServer> server;
    int port = freePort();

    explicit Served(Pellith::NetSettings settings = Pellith::NetSettings()) {
        settings.logFile = dir.file("TcpLog.txt");
        server = std::make_unique<NetworkTcpServer>(settings);
        EXPECT_EQ(server->init(&recorder, port), 1);
        EXPECT_EQ(server->start(), 1);
    }
    // A raw client, once the server has recorded it.
    RawPeer join(int expectedId, int receiveBuffer = 0) {
        const std::string event = std::to_string(expectedId) + " connect";
        const int before = recorder.count(event);
        RawPeer peer = RawPeer::connectTo(port, receiveBuffer);
        EXPECT_TRUE(peer.valid());
        EXPECT_TRUE(recorder.waitFor(event, before + 1));
        return peer;
    }
    std::string log() { return readFile(dir.file("TcpLog.txt")); }
    // `event` came `times` times and every report is over: `online` clients hold ids, the
    // others' ids are free (a departing client holds its id while it is reported).
    bool reported(const std::string& event, int times, int online) {
        return recorder.waitFor(event, times) &&
               waitUntil([&] { return server->getOnLineCount() == online; });
    }
};

TEST(NetworkTcpServer, HandsOutAndReusesIds) {
    Served s;
    RawPeer one = s.join(1);
    RawPeer two = s.join(2);
    EXPECT_EQ(s.server->getOnLineCount(), 2);
    two.close(); // the largest id leaves: the next client gets it again
    ASSERT_TRUE(s.reported("2 disconnect", 1, 1));
    RawPeer again = s.join(2);
    one.close();
    ASSERT_TRUE(s.reported("1 disconnect", 1, 1));
    RawPeer three = s.join(3); // 1 + the largest present
    // Ids no longer match their place in the table: each frame still finds its holder.
    EXPECT_TRUE(s.server->send(3, "to three", 8, 5));
    EXPECT_TRUE(s.server->send(1, "to nobody", 9, 5));
    EXPECT_TRUE(s.server->send(2, "to two", 6, 5));
    EXPECT_EQ(three.readBytes(20), frame(5, "to three"));
    EXPECT_EQ(again.readBytes(18), frame(5, "to two"));
    EXPECT_EQ(again.readBytes(1, 100ms), "");
    again.close();
    three.close();
    ASSERT_TRUE(s.recorder.waitFor("2 disconnect", 2));
    ASSERT_TRUE(s.reported("3 disconnect", 1, 0));
    RawPeer fresh = s.join(1); // all gone: ids start again at 1
    s.server->stop();
}

TEST(NetworkTcpServer, AnswersHeartbeatsAndDeliversFramesInOrder) {
    Served s;
    RawPeer peer = s.join(1);
    peer.sendBytes(frame(0, {}, 0) + frame(1) + frame(5));
    EXPECT_EQ(peer.readBytes(12), frame(1));
    std::string bytes;
    for (int i = 0; i < 10000; ++i)
        bytes += frame(9, std::to_string(i));
    peer.sendBytes(bytes);
    ASSERT_TRUE(s.recorder.waitFor("1 recv 9 9999"));
    const auto events = s.recorder.events();
    ASSERT_EQ(events.size(), 10002u);
    EXPECT_EQ(events[0], "1 connect");
    EXPECT_EQ(events[1], "1 recv 5 ");
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(events[static_cast<std::size_t>(i) + 2], "1 recv 9 " + std::to_string(i));
}

TEST(NetworkTcpServer, SendsByIdAndDropsFramesForUnknownIds) {
    Served s;
    RawPeer one = s.join(1);
    RawPeer two = s.join(2);
    EXPECT_TRUE(s.server->send(77, "nobody", 6, 3));
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        const std::string body = "to two " + std::to_string(i);
        ASSERT_TRUE(s.server->send(2, body.data(), static_cast<int>(body.size()), 4));
        expected += frame(4, body);
    }
    ASSERT_TRUE(s.server->send(1, "to one", 6, 5));
    EXPECT_EQ(two.readBytes(expected.size()), expected);
    EXPECT_EQ(one.readBytes(18), frame(5, "to one"));
    EXPECT_EQ(one.readBytes(1, 200ms), "");
    EXPECT_FALSE(s.server->send(1, "x", -3, 5));
}

TEST(NetworkTcpServer, BadHeadersEndTheConnection) {
    const std::pair<const char*, std::string> cases[] = {
        {"length 11", frame(2, {}, Pellith::kPacketMagic, 11)},
        {"length 13 magic 0", frame(2, "a", 0)},
        {"oversized", frame(2, {}, Pellith::kPacketMagic, 0x7FFFFFFF)},
        {"beyond the set maximum", frame(2, std::string(200, 'x'))},
    };
    Pellith::NetSettings settings;
    settings.maxFrameLength = 200;
    for (const auto& [name, bytes] : cases) {
        Served s(settings);
        RawPeer peer = s.join(1);
        peer.sendBytes(frame(6, "fine") + bytes);
        EXPECT_TRUE(peer.closedByPeer()) << name;
        EXPECT_TRUE(s.recorder.waitFor("1 disconnect")) << name;
        EXPECT_EQ(s.recorder.events(),
                  (std::vector<std::string>{"1 connect", "1 recv 6 fine", "1 disconnect"}))
            << name;
        EXPECT_EQ(linesWith(s.log(), "PackHeader error"), 1) << name;
    }
}

TEST(NetworkTcpServer, DropsSilentClientsAndKeepsThoseThatAnswer) {
    Pellith::NetSettings settings;
    settings.heartInterval = 100ms;
    settings.silenceLimit = 500ms;
    settings.sweepInterval = 50ms;
    Served s(settings);
    const auto started = std::chrono::steady_clock::now(); // before the server takes the client
    RawPeer silent = s.join(1);
    RawPeer answering = s.join(2);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread answer([&] {
        while (!done) {
            if (answering.readBytes(12, 100ms) == frame(0)) {
                answering.sendBytes(frame(1));
                ++answered;
            }
        }
    });
    EXPECT_TRUE(silent.closedByPeer());
    const auto dropped = std::chrono::steady_clock::now() - started;
    EXPECT_GE(dropped, 450ms);
    EXPECT_LT(dropped, 30s); // not the default silence limit of 60 s
    // Requests answered for longer than the silence limit since then.
    const int before = answered;
    EXPECT_TRUE(waitUntil([&] { return answered >= before + 7; }));
    done = true;
    answer.join();
    EXPECT_EQ(s.recorder.count("1 disconnect"), 1);
    EXPECT_EQ(s.recorder.count("2 disconnect"), 0);
    EXPECT_EQ(s.server->getOnLineCount(), 1);
    s.server->stop();
    const auto threads = s.recorder.disconnectThreads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], std::this_thread::get_id()); // the heartbeat thread
    EXPECT_EQ(threads[1], std::this_thread::get_id()); // stop() reports on the caller's thread
}

TEST(NetworkTcpServer, StopWithClientsConnectedReportsEachOnceAndCanStartAgain) {
    Served s;
    std::vector<RawPeer> peers;
    for (int id = 1; id <= 5; ++id)
        peers.push_back(s.join(id));
    EXPECT_EQ(s.server->stop(), 1);
    EXPECT_EQ(s.server->getOnLineCount(), 0);
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(s.recorder.count(std::to_string(id) + " disconnect"), 1);
    for (RawPeer& peer : peers)
        EXPECT_TRUE(peer.closedByPeer());
    const auto seen = s.recorder.events().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.recorder.events().size(), seen);

    EXPECT_EQ(s.server->start(), 1); // the same port again
    RawPeer later = s.join(1);
    s.server->stop();
}

TEST(NetworkTcpServer, StartOnlyWhenInitedAndStopped) {
    Recorder recorder;
    NetworkTcpServer server;
    EXPECT_EQ(server.start(), 0);
    const int port = freePort();
    ASSERT_EQ(server.init(&recorder, port), 1);
    ASSERT_EQ(server.start(), 1);
    EXPECT_EQ(server.start(), 0);
    NetworkTcpServer other;
    ASSERT_EQ(other.init(&recorder, port), 1);
    EXPECT_EQ(other.start(), 0); // port in use
    EXPECT_EQ(other.stop(), 1);
    EXPECT_EQ(server.stop(), 1);
}

TEST(NetworkTcpServer, ListensOnTheAddressItIsGiven) {
    Recorder recorder;
    Pellith::NetSettings settings;
    settings.listenAddress = "not an address";
    NetworkTcpServer wrong(settings);
    ASSERT_EQ(wrong.init(&recorder, freePort()), 1);
    EXPECT_EQ(wrong.start(), 0);

    settings.listenAddress = "127.0.0.1";
    Served s(settings);
    RawPeer peer = s.join(1);
    peer.sendBytes(frame(3, "here"));
    EXPECT_TRUE(s.recorder.waitFor("1 recv 3 here"));
}

TEST(NetworkTcpServer, RefusesClientsBeyondTheLimit) {
    Pellith::NetSettings settings;
    settings.maxClients = 2;
    Served s(settings);
    RawPeer one = s.join(1);
    RawPeer two = s.join(2);
    RawPeer three = RawPeer::connectTo(s.port);
    EXPECT_TRUE(three.closedByPeer());
    EXPECT_EQ(s.server->getOnLineCount(), 2);
}

TEST(NetworkTcpServer, StopFromInsideACallbackDoesNotHang) {
    Served s;
    s.recorder.onData = [&](const ClientInfo&) { s.server->stop(); };
    RawPeer peer = s.join(1);
    peer.sendBytes(frame(2, "stop please"));
    EXPECT_TRUE(peer.closedByPeer());
    EXPECT_TRUE(s.recorder.waitFor("1 disconnect"));
    // The client still counts while its loss is reported, and leaves the count just after.
    EXPECT_TRUE(waitUntil([&] { return s.server->getOnLineCount() == 0; }));
    s.recorder.onData = nullptr;
    // start() refuses while the stop() inside the callback is still finishing.
    EXPECT_TRUE(waitUntil([&] { return s.server->start() == 1; }));
    RawPeer again = s.join(1);
}

TEST(NetworkTcpServer, ReportsADepartingClientWhileItStillCounts) {
    Served s;
    std::vector<int> counts;
    s.recorder.onGone = [&](const ClientInfo&) { counts.push_back(s.server->getOnLineCount()); };
    RawPeer one = s.join(1);
    RawPeer two = s.join(2);
    two.close();
    ASSERT_TRUE(s.recorder.waitFor("2 disconnect"));
    s.server->stop();
    EXPECT_EQ(counts, (std::vector<int>{2, 1}));
    EXPECT_EQ(s.server->getOnLineCount(), 0);
}

// A client that reads nothing: every frame for the other one arrives at once all the same,
// and the one that reads nothing is dropped, with its reason in the log.
TEST(NetworkTcpServer, AClientThatReadsNothingHoldsUpNoOne) {
    struct Case {
        const char* name;
        std::function<void(Pellith::NetSettings&)> set;
        const char* reason;
    };
    const Case cases[] = {
        {"more waiting than the bound", [](Pellith::NetSettings& n) { n.maxUnsentBytes = 1 << 20; },
         "client 1 (127.0.0.1) dropped: more than 1048576 bytes waiting unsent"},
        {"no data taken for the stall limit",
         [](Pellith::NetSettings& n) {
             n.sendStallTimeout = 300ms;
             n.sweepInterval = 50ms;
         },
         "client 1 (127.0.0.1) dropped: no data taken for 300 ms"},
    };
    const std::string body(64 * 1024, 's');
    for (const Case& c : cases) {
        Pellith::NetSettings settings;
        c.set(settings);
        Served s(settings);
        RawPeer stuck = s.join(1, 4096);
        RawPeer reader = s.join(2);
        for (int i = 0; i < 100 && s.recorder.count("1 disconnect") == 0; ++i) {
            s.server->send(1, body.data(), static_cast<int>(body.size()), 7); // refused once dropped
            const std::string note = "note " + std::to_string(i);
            ASSERT_TRUE(s.server->send(2, note.data(), static_cast<int>(note.size()), 8));
            ASSERT_EQ(reader.readBytes(12 + note.size()), frame(8, note)) << c.name << " " << i;
        }
        ASSERT_TRUE(s.recorder.waitFor("1 disconnect")) << c.name;
        EXPECT_TRUE(stuck.closedByPeer()) << c.name;
        EXPECT_EQ(s.recorder.count("2 disconnect"), 0) << c.name;
        EXPECT_EQ(linesWith(s.log(), c.reason), 1) << c.name << "\n" << s.log();
        ASSERT_TRUE(s.server->send(2, "still here", 10, 8));
        EXPECT_EQ(reader.readBytes(22), frame(8, "still here")) << c.name;
    }
}

TEST(NetworkTcpServer, FramesForADepartedClientNeverReachTheNextHolderOfItsId) {
    Served s;
    RawPeer leaving = s.join(1, 4096);
    const std::string body(64 * 1024, 'o');
    for (int i = 0; i < 64; ++i) // most of it waits: the client reads nothing
        ASSERT_TRUE(s.server->send(1, body.data(), static_cast<int>(body.size()), 7));
    leaving.reset();
    ASSERT_TRUE(s.reported("1 disconnect", 1, 0)); // the frames handed back came after it
    RawPeer next = s.join(1);
    ASSERT_TRUE(s.server->send(1, "yours", 5, 9));
    EXPECT_EQ(next.readBytes(17), frame(9, "yours"));
    EXPECT_EQ(next.readBytes(1, 200ms), "");
}

// Memory for a frame grows with the bytes that arrive, not with the length it announces, and
// what all clients hold for incomplete frames together is bounded.
TEST(NetworkTcpServer, ReceiveMemoryFollowsTheBytesAndIsBoundedAcrossClients) {
    Pellith::NetSettings settings;
    settings.recvBufferSize = 4096;
    settings.maxIncompleteBytes = 768 * 1024;
    Served s(settings);
    std::vector<RawPeer> announcers;
    for (int id = 1; id <= 50; ++id) {
        announcers.push_back(s.join(id));
        announcers.back().sendBytes(frame(3, {}, Pellith::kPacketMagic, 16 * 1024 * 1024) +
                                    std::string(100, 'a'));
    }
    std::string body(600 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 253);
    const std::string whole = frame(4, body);
    // Two clients each send 500 KiB of it: one holds 512 KiB of the bound, the other needs more
    // than is left (which one comes first is the server's choice).
    RawPeer first = s.join(51);
    RawPeer second = s.join(52);
    first.sendBytes(whole.substr(0, 500 * 1024));
    second.sendBytes(whole.substr(0, 500 * 1024));
    ASSERT_TRUE(
        waitUntil([&] { return s.recorder.count("51 disconnect") + s.recorder.count("52 disconnect") > 0; }));
    const bool firstDropped = s.recorder.count("51 disconnect") == 1;
    const std::string kept = firstDropped ? "52" : "51";
    (firstDropped ? second : first).sendBytes(whole.substr(500 * 1024));
    EXPECT_TRUE(s.recorder.waitFor(kept + " recv 4 " + body));
    EXPECT_EQ(s.recorder.count("51 disconnect") + s.recorder.count("52 disconnect"), 1);
    const std::string dropped = firstDropped ? "51" : "52";
    EXPECT_EQ(linesWith(s.log(), "client " + dropped +
                                     " (127.0.0.1) dropped: the bound on bytes of incomplete frames"),
              1);
    EXPECT_EQ(s.server->getOnLineCount(), 51);
}

TEST(NetworkTcpServer, AFrameMustCompleteWithinTheTimeLimit) {
    Pellith::NetSettings settings;
    settings.frameTimeout = 400ms;
    settings.sweepInterval = 50ms;
    Served s(settings);
    RawPeer dribbler = s.join(1);
    RawPeer steady = s.join(2);
    const std::string header = frame(5, "abc").substr(0, 12);
    const auto started = std::chrono::steady_clock::now();
    // One byte of a header against one whole frame, every 100 ms, until the dribbler is gone and
    // four ticks went (a test thread held up by the machine's load may send fewer meanwhile).
    int ticks = 0;
    for (std::size_t i = 0; (s.recorder.count("1 disconnect") == 0 || ticks < 4) && i < 30; ++i) {
        dribbler.sendBytes(header.substr(i % 12, 1));
        steady.sendBytes(frame(6, "tick"));
        ++ticks;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    EXPECT_TRUE(s.recorder.waitFor("2 recv 6 tick", ticks)); // every tick arrives
    EXPECT_GE(s.recorder.count("2 recv 6 tick"), 4);
    EXPECT_EQ(s.recorder.count("2 disconnect"), 0);
    EXPECT_EQ(linesWith(s.log(), "client 1 (127.0.0.1) dropped: a frame not complete within 400 ms"), 1);
}

TEST(NetworkTcpServer, RefusalsAndBadHeadersAreLoggedAtABoundedRate) {
    Pellith::NetSettings settings;
    settings.maxClients = 1;
    settings.logLinesPerInterval = 3;
    settings.logInterval = 60s;
    Served s(settings);
    {
        RawPeer held = s.join(1);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(RawPeer::connectTo(s.port).closedByPeer()) << i;
    }
    ASSERT_TRUE(s.reported("1 disconnect", 1, 0));
    for (int i = 1; i <= 10; ++i) {
        RawPeer bad = s.join(1);
        bad.sendBytes(frame(2, "a", 0));
        ASSERT_TRUE(s.reported("1 disconnect", i + 1, 0)) << i;
    }
    const std::string log = s.log();
    EXPECT_EQ(linesWith(log, "too many clients, connection refused"), 3) << log;
    EXPECT_EQ(linesWith(log, "PackHeader error"), 3) << log;
}

// A peer that resets while much waits for it costs the process nothing (no SIGPIPE). Its
// receive thread is held in a callback meanwhile, so the connection stays open to the sends.
TEST(NetworkTcpServer, APeerThatResetsWhileDataWaitsDoesNotKillTheProcess) {
    Served s;
    std::atomic<bool> release{false};
    s.recorder.onData = [&](const ClientInfo&) {
        while (!release)
            std::this_thread::sleep_for(1ms);
    };
    RawPeer peer = s.join(1, 4096);
    const std::string body(64 * 1024, 'r');
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(s.server->send(1, body.data(), static_cast<int>(body.size()), 7));
    peer.sendBytes(frame(2, "hold"));
    ASSERT_TRUE(s.recorder.waitFor("1 recv 2 hold"));
    peer.reset();
    for (int i = 0; i < 100; ++i) {
        s.server->send(1, body.data(), static_cast<int>(body.size()), 7);
        std::this_thread::sleep_for(1ms);
    }
    release = true;
    EXPECT_TRUE(s.recorder.waitFor("1 disconnect"));
}

// Bodies of the whole frames a peer reads until the connection ends; heartbeats and a last
// frame cut short by the end are left out.
std::vector<std::string> framesUntilClosed(RawPeer& peer) {
    std::vector<std::string> bodies;
    for (;;) {
        const std::string header = peer.readBytes(12);
        if (header.size() < 12)
            return bodies;
        const PacketHeader h = Pellith::decodeHeader(header.data());
        const std::string body = peer.readBytes(static_cast<std::size_t>(h.length) - 12);
        if (body.size() + 12 < static_cast<std::size_t>(h.length))
            return bodies;
        if (!body.empty() || (h.type != HeartRequest && h.type != HeartReply))
            bodies.push_back(body);
    }
}

// Every frame sent to a client that goes is read by it, handed back to the owner after its
// disconnect (partly written ones included), or refused by send() at once once the connection
// broke: nothing is lost and nothing comes twice, however the client goes. The owner takes its
// time over the frames handed back (held until the peer has read all it gets), so the sends
// after the disconnect meet a connection still being reported, and what came back is counted
// only once the report is over.
TEST(NetworkTcpServer, HandsBackEveryFrameNotWrittenWhenAClientGoes) {
    constexpr int kFrames = 300;
    const struct Case {
        const char* name;
        std::size_t maxUnsentBytes;
        std::function<void(Served&, RawPeer&)> end;
    } cases[] = {
        {"the client leaves", 8u << 20, [](Served&, RawPeer& peer) { peer.shutdownWrite(); }},
        {"the server stops", 8u << 20, [](Served& s, RawPeer&) { s.server->stop(); }},
        {"the owner drops it", 8u << 20, [](Served& s, RawPeer&) { EXPECT_TRUE(s.server->disconnect(1)); }},
        {"more waits than the bound", 1u << 20, [](Served&, RawPeer&) {}},
    };
    for (const Case& c : cases) {
        Pellith::NetSettings settings;
        settings.maxUnsentBytes = c.maxUnsentBytes;
        Served s(settings);
        std::atomic<int> sent{0};
        int sentAtGone = -1;
        s.recorder.onGone = [&](const ClientInfo&) { sentAtGone = sent; };
        Gate reportHeld;
        const std::thread::id testThread = std::this_thread::get_id();
        s.recorder.onUnsentHook = [&](const ClientInfo&) {
            if (std::this_thread::get_id() != testThread) // stop() reports on this thread
                reportHeld.pass();
        };
        RawPeer peer = s.join(1, 4096);
        std::vector<std::string> refused;
        auto sendNumbered = [&](int i) {
            std::string body = std::to_string(i) + ":";
            body.resize(16 * 1024, 'u');
            if (!s.server->send(1, body.data(), static_cast<int>(body.size()), 7))
                refused.push_back(body);
            ++sent;
        };
        for (int i = 0; i < kFrames; ++i)
            sendNumbered(i);
        c.end(s, peer);
        ASSERT_TRUE(s.recorder.waitFor("1 disconnect")) << c.name;
        for (int i = kFrames; i < kFrames + 10; ++i)
            sendNumbered(i); // the client is gone: refused, or (id free) dropped
        std::vector<std::string> all = framesUntilClosed(peer);
        const std::size_t read = all.size();
        reportHeld.open();
        ASSERT_TRUE(waitUntil([&] { return s.server->getOnLineCount() == 0; })) << c.name;
        const std::vector<std::string> back = s.recorder.unsent();
        all.insert(all.end(), back.begin(), back.end());
        all.insert(all.end(), refused.begin(), refused.end());
        EXPECT_GT(back.size(), 0u) << c.name;
        // Frames sent once the owner had the disconnect may be dropped (the id is free); none
        // before it.
        ASSERT_GE(static_cast<int>(all.size()), sentAtGone) << c.name;
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i].substr(0, all[i].find(':')), std::to_string(i))
                << c.name << ", " << read << " read";
        const std::vector<std::string> events = s.recorder.events();
        const auto gone = std::find(events.begin(), events.end(), "1 disconnect");
        EXPECT_EQ(std::find(events.begin(), gone, "1 unsent 7"), gone)
            << c.name << ": unsent before disconnect";
        EXPECT_EQ(s.recorder.count("1 disconnect"), 1) << c.name;
    }
}

// disconnect() from the owner's thread or from inside a callback ends that client alone,
// reported once with its reason in the log; an id nobody holds is refused.
TEST(NetworkTcpServer, TheOwnerCanDropAClientFromAnyThread) {
    const struct Case {
        const char* name;
        bool fromCallback;
    } cases[] = {{"owner's thread", false}, {"inside onRecvData", true}};
    for (const Case& c : cases) {
        Served s;
        RawPeer one = s.join(1);
        RawPeer two = s.join(2);
        if (c.fromCallback) {
            s.recorder.onData = [&](const ClientInfo& client) {
                EXPECT_TRUE(s.server->disconnect(client.id));
            };
            one.sendBytes(frame(2, "drop me"));
        } else {
            EXPECT_TRUE(s.server->disconnect(1));
        }
        EXPECT_TRUE(one.closedByPeer()) << c.name;
        ASSERT_TRUE(s.reported("1 disconnect", 1, 1)) << c.name;
        EXPECT_FALSE(s.server->disconnect(1)) << c.name;
        EXPECT_FALSE(s.server->disconnect(7)) << c.name;
        ASSERT_TRUE(s.server->send(2, "still here", 10, 8));
        EXPECT_EQ(two.readBytes(22), frame(8, "still here")) << c.name;
        s.recorder.onData = nullptr;
        s.server->stop();
        EXPECT_EQ(s.recorder.count("1 disconnect"), 1) << c.name;
        EXPECT_EQ(linesWith(s.log(), "client 1 (127.0.0.1) dropped: closed by the server's owner"), 1)
            << c.name;
    }
}

// A connection that broke while frames wait for it takes no further frame, however small:
// send() refuses it at once, so that the owner can keep it, and what comes back with the loss
// is only what was queued before the break.
TEST(NetworkTcpServer, AConnectionBrokenWithFramesWaitingRefusesEveryFurtherFrame) {
    Pellith::NetSettings settings;
    settings.maxUnsentBytes = 1 << 20;
    Served s(settings);
    // Its receive thread is held in a callback, so that the loss is not reported meanwhile.
    Gate gate;
    s.recorder.onData = [&](const ClientInfo&) { gate.pass(); };
    RawPeer peer = s.join(1, 4096);
    peer.sendBytes(frame(2, "hold"));
    ASSERT_TRUE(s.recorder.waitFor("1 recv 2 hold"));
    const std::string body(64 * 1024, 'b');
    int taken = 0;
    while (taken < 1000 && s.server->send(1, body.data(), static_cast<int>(body.size()), 7))
        ++taken; // the client reads nothing: broken once more than the bound waits
    ASSERT_LT(taken, 1000);
    EXPECT_FALSE(s.server->send(1, "tiny", 4, 8)); // it would fit under the bound
    gate.open();
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    EXPECT_GT(s.recorder.count("1 unsent 7"), 0);
    EXPECT_EQ(s.recorder.count("1 unsent 8"), 0);
}

// An owner whose disconnect handler takes its own lock may send while holding that lock: the
// send never waits for the report in progress.
TEST(NetworkTcpServer, SendingUnderTheOwnersLockDuringADisconnectDoesNotHang) {
    Served s;
    std::mutex owner;
    s.recorder.onGone = [&](const ClientInfo&) { std::lock_guard<std::mutex> lock(owner); };
    RawPeer peer = s.join(1);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (!done) {
            std::lock_guard<std::mutex> lock(owner);
            std::this_thread::sleep_for(1ms);
            s.server->send(1, "x", 1, 7);
        }
    });
    peer.close();
    EXPECT_TRUE(s.recorder.waitFor("1 disconnect"));
    done = true;
    sender.join();
}

// An owner that answers every small request with 64 KiB, to a client that sends many requests
// and reads nothing: once the connection breaks at the bound, it takes no further frame (send
// refuses it at once), and what is handed back afterwards stays within the bound.
TEST(NetworkTcpServer, TheUnsentBoundHoldsForTheWholeLifeOfAConnection) {
    Pellith::NetSettings settings;
    settings.maxUnsentBytes = 1 << 20;
    Served s(settings);
    const std::string answer(64 * 1024, 'a');
    std::atomic<int> takenAfterRefusal{0};
    std::atomic<bool> refused{false};
    auto respond = [&](const ClientInfo& client) {
        const bool taken = s.server->send(client.id, answer.data(), static_cast<int>(answer.size()), 7);
        if (!taken)
            refused = true;
        else if (refused)
            ++takenAfterRefusal;
    };
    s.recorder.onData = respond;
    s.recorder.onGone = respond; // the owner still answers while it is told of the loss
    RawPeer greedy = s.join(1, 4096);
    std::string requests;
    for (int i = 0; i < 2000; ++i)
        requests += frame(2, "q");
    greedy.sendBytes(requests);
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    s.server->stop();
    EXPECT_TRUE(refused);
    EXPECT_EQ(takenAfterRefusal, 0);
    std::size_t handedBack = 0;
    for (const std::string& body : s.recorder.unsent())
        handedBack += body.size() + 12;
    EXPECT_LE(handedBack, settings.maxUnsentBytes + answer.size() + 12);
    EXPECT_LT(s.recorder.count("1 recv 2 q"), 2000); // a dropped client is served no further
}

// Heap bytes in use in the whole process.
std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// A client that asks for heartbeats and reads none of the replies: what waits for it is many
// tiny frames, and the bound holds for the memory they take, not only for their bytes.
TEST(NetworkTcpServer, TheUnsentBoundHoldsForManyTinyFrames) {
    Pellith::NetSettings settings;
    settings.maxUnsentBytes = 1 << 20;
    Served s(settings);
    std::atomic<std::size_t> heldWhenGone{0};
    s.recorder.onGone = [&](const ClientInfo&) { heldWhenGone = heapInUse(); }; // nothing handed back yet
    RawPeer asking = s.join(1, 4096);
    std::string asks;
    for (int i = 0; i < 64 * 1024; ++i)
        asks += frame(HeartRequest);
    const std::size_t before = heapInUse();
    for (int i = 0; i < 100 && s.recorder.count("1 disconnect") == 0; ++i)
        asking.sendBytes(asks); // ends early once the server drops it
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    EXPECT_LT(heldWhenGone.load(), before + settings.maxUnsentBytes + 256 * 1024)
        << heldWhenGone - before << " bytes held";
    EXPECT_EQ(linesWith(s.log(), "client 1 (127.0.0.1) dropped: more than 1048576 bytes waiting unsent"), 1);
}

// While the owner is told of one client's loss (its disconnect, then the frames handed back),
// the server goes on: a new client is accepted, the count is answered, and another client's loss
// is reported on its own thread.
TEST(NetworkTcpServer, NoTableLockIsHeldWhileTheOwnerIsTold) {
    const struct Case {
        const char* name;
        bool inUnsent;
    } cases[] = {{"held in the report of the loss", false}, {"held in a frame handed back", true}};
    for (const Case& c : cases) {
        Served s;
        std::atomic<bool> release{false};
        std::atomic<bool> holding{false};
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = true; } // before the server stops, whatever fails
        } releaseAtEnd{release};
        auto hold = [&](int id) {
            if (id != 1)
                return;
            holding = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        };
        RawPeer first = s.join(1, 4096);
        RawPeer second = s.join(2);
        if (c.inUnsent) {
            const std::string body(64 * 1024, 'h');
            for (int i = 0; i < 128; ++i) // more than the kernel holds for it
                s.server->send(1, body.data(), static_cast<int>(body.size()), 7);
            s.recorder.onUnsentHook = [&](const ClientInfo& client) { hold(client.id); };
        } else {
            s.recorder.onGone = [&](const ClientInfo& client) { hold(client.id); };
        }
        first.close();
        ASSERT_TRUE(waitUntil([&] { return holding.load(); })) << c.name;
        auto count = std::async(std::launch::async, [&] { return s.server->getOnLineCount(); });
        EXPECT_EQ(count.wait_for(60s), std::future_status::ready) << c.name;
        RawPeer third = RawPeer::connectTo(s.port);
        EXPECT_TRUE(s.recorder.waitFor("3 connect")) << c.name;
        second.close();
        EXPECT_TRUE(s.recorder.waitFor("2 disconnect")) << c.name;
        release = true;
        EXPECT_EQ(count.get(), 2) << c.name; // the one being reported still counts
        ASSERT_TRUE(waitUntil([&] { return s.server->getOnLineCount() == 1; })) << c.name;
        s.server->stop();
        EXPECT_EQ(s.recorder.count("1 disconnect"), 1) << c.name;
    }
}

// The peer's progress counts, not the socket's: a client that reads slowly but steadily stays,
// however long its large kernel buffers take no new data (more than the stall limit, at this
// pace), and one that stops reading goes once the limit is up. The slow one reads from the
// start, as the frames are queued, so that only a pause of the whole limit would drop it.
TEST(NetworkTcpServer, ASlowButSteadyReaderStaysAndAStoppedOneGoes) {
    Pellith::NetSettings settings;
    // Longer than a busy machine keeps the slow reader's thread or the queueing below waiting.
    settings.sendStallTimeout = 10s;
    settings.sweepInterval = 100ms;
    settings.maxUnsentBytes = 32u << 20;
    Served s(settings);
    RawPeer slow = s.join(1, 64 * 1024);
    RawPeer stopped = s.join(2, 64 * 1024);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> read{0};
    std::thread reader([&] {
        while (!done) {
            read += slow.readBytes(8 * 1024, 1s).size(); // about 160 KB a second
            std::this_thread::sleep_for(50ms);
        }
    });
    const std::string body(64 * 1024, 'w');
    for (int i = 0; i < 128; ++i) { // 8 MiB each: more than the kernel holds for them
        EXPECT_TRUE(s.server->send(1, body.data(), static_cast<int>(body.size()), 7));
        s.server->send(2, body.data(), static_cast<int>(body.size()), 7); // refused once dropped
    }
    const auto queued = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.recorder.waitFor("2 disconnect"));
    // Twice the stall limit since the frames were queued: long enough to have dropped the slow one.
    while (std::chrono::steady_clock::now() - queued < 2 * settings.sendStallTimeout &&
           s.recorder.count("1 disconnect") == 0)
        std::this_thread::sleep_for(100ms);
    done = true;
    reader.join();
    EXPECT_EQ(s.recorder.count("1 disconnect"), 0) << read << " bytes read";
    EXPECT_EQ(linesWith(s.log(), "client 2 (127.0.0.1) dropped: no data taken for " +
                                     std::to_string(settings.sendStallTimeout.count()) + " ms"),
              1)
        << s.log();
}

// A reader stops and frames wait in its client's queue, more than the socket takes at once;
// once it reads again the owner hears, once, when the socket has taken all of them, and again
// each time the queue empties anew. A frame that goes to the socket at once is no news.
TEST(NetworkTcpServer, TheOwnerHearsOnceAClientsQueueHasDrained) {
    Pellith::NetSettings settings;
    settings.maxUnsentBytes = 64u << 20;
    settings.sendStallTimeout = 600s; // the reader's pause is no stall
    // No heartbeat comes between the frames the reader counts, and its silence is no fault,
    // however long a busy machine makes the reading.
    settings.heartInterval = settings.silenceLimit = 600s;
    Served s(settings);
    std::atomic<std::size_t> mostWaitingWhenTold{0};
    s.recorder.onDrained = [&](int id) {
        const std::size_t waiting = s.server->unsentBytes(id);
        if (waiting > mostWaitingWhenTold)
            mostWaitingWhenTold = waiting;
    };
    RawPeer reader = s.join(1, 4096);
    const std::string body(64 * 1024, 'd');
    for (int round = 1; round <= 2; ++round) {
        std::size_t sent = 0;
        for (int frames = 0; s.server->unsentBytes(1) < (8u << 20); ++frames) {
            ASSERT_LT(frames, 1000) << "nothing ever waited";
            ASSERT_TRUE(s.server->send(1, body.data(), static_cast<int>(body.size()), 7));
            sent += Pellith::kHeaderSize + body.size();
        }
        EXPECT_EQ(s.recorder.count("1 drained"), round - 1) << "told while frames wait, round " << round;
        ASSERT_EQ(reader.readBytes(sent).size(), sent);
        EXPECT_TRUE(s.recorder.waitFor("1 drained", round)) << round;
        EXPECT_EQ(s.recorder.count("1 drained"), round) << "told more than once, round " << round;
        EXPECT_EQ(mostWaitingWhenTold, 0u) << round;
        ASSERT_TRUE(s.server->send(1, "at once", 7, 8));
        EXPECT_EQ(reader.readBytes(Pellith::kHeaderSize + 7), frame(8, "at once"));
    }
    s.server->stop();
    EXPECT_EQ(s.recorder.count("1 drained"), 2);
}

// The library's own client against its own server, both ways.
TEST(Pellith, ClientAndServerTalk) {
    Served s;
    s.recorder.onData = [&](const ClientInfo& client) { s.server->send(client.id, "pong", 4, 11); };
    struct Client : INetworkClient {
        std::atomic<int> pongs{0};
        std::atomic<int> reason{-1};
        void onRecvData(const void*, int length, int type) override {
            if (length == 4 && type == 11)
                ++pongs;
        }
        void onDisconnect(EnNetworkError r) override { reason = r; }
        void onConnect(bool) override {}
        void onSendEnd() override {}
    } handler;
    Pellith::NetworkTcpClient client;
    client.init(&handler, "127.0.0.1", s.port);
    for (int i = 0; i < 100; ++i)
        client.send("ping", 4, 10);
    client.start();
    EXPECT_TRUE(waitUntil([&] { return handler.pongs == 100; }));
    s.server->stop();
    EXPECT_TRUE(waitUntil([&] { return handler.reason == eNetworkErrorServerClose; }));
    client.stop();
}

} // namespace
