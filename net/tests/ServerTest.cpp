#include "RawPeer.h"
#include "pellith/NetworkTcpClient.h"
#include "pellith/NetworkTcpServer.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nettest::frame;
using nettest::RawPeer;
using testing_support::freePort;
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

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
    }
    bool waitFor(const std::string& event, int times = 1, std::chrono::milliseconds timeout = 5s) {
        return waitUntil([&] { return count(event) >= times; }, timeout);
    }
    std::vector<std::thread::id> disconnectThreads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnectThreads;
    }

    std::function<void(const ClientInfo&)> onData;
    std::function<void(const ClientInfo&)> onGone;

private:
    void add(int id, const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::to_string(id) + " " + event);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_disconnectThreads;
};

// Lines of the log that hold `text`.
int linesWith(const std::string& log, const std::string& text) {
    int lines = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++lines;
    return lines;
}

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
};

TEST(NetworkTcpServer, HandsOutAndReusesIds) {
    Served s;
    RawPeer one = s.join(1);
    RawPeer two = s.join(2);
    EXPECT_EQ(s.server->getOnLineCount(), 2);
    two.close(); // the largest id leaves: the next client gets it again
    ASSERT_TRUE(s.recorder.waitFor("2 disconnect"));
    RawPeer again = s.join(2);
    one.close();
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    RawPeer three = s.join(3); // 1 + the largest present
    again.close();
    three.close();
    ASSERT_TRUE(s.recorder.waitFor("2 disconnect", 2));
    ASSERT_TRUE(s.recorder.waitFor("3 disconnect"));
    EXPECT_EQ(s.server->getOnLineCount(), 0);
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
    RawPeer silent = s.join(1);
    RawPeer answering = s.join(2);
    const auto started = std::chrono::steady_clock::now();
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
    EXPECT_TRUE(silent.closedByPeer(3s));
    const auto dropped = std::chrono::steady_clock::now() - started;
    EXPECT_GE(dropped, 450ms);
    EXPECT_LT(dropped, 2s);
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
    EXPECT_EQ(s.server->getOnLineCount(), 0);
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
            ASSERT_TRUE(s.server->send(1, body.data(), static_cast<int>(body.size()), 7));
            const std::string note = "note " + std::to_string(i);
            ASSERT_TRUE(s.server->send(2, note.data(), static_cast<int>(note.size()), 8));
            ASSERT_EQ(reader.readBytes(12 + note.size(), 1s), frame(8, note)) << c.name << " " << i;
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
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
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
    // One byte of a header against one whole frame, every 100 ms.
    for (std::size_t i = 0; s.recorder.count("1 disconnect") == 0 && i < 30; ++i) {
        dribbler.sendBytes(header.substr(i % 12, 1));
        steady.sendBytes(frame(6, "tick"));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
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
    ASSERT_TRUE(s.recorder.waitFor("1 disconnect"));
    for (int i = 1; i <= 10; ++i) {
        RawPeer bad = s.join(1);
        bad.sendBytes(frame(2, "a", 0));
        ASSERT_TRUE(s.recorder.waitFor("1 disconnect", i + 1)) << i;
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
