#include "RawPeer.h"
#include "pellith/NetworkTcpClient.h"
#include "pellith/SendQueue.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nettest::frame;
using nettest::RawListener;
using nettest::RawPeer;
using Pellith::NetworkTcpClient;
using testing_support::kHangDeadline;
using testing_support::waitUntil;

namespace {

// Records every callback in order.
class Recorder : public INetworkClient {
public:
    void onRecvData(const void* body, int length, int type) override {
        const std::string text(static_cast<const char*>(body), static_cast<std::size_t>(length));
        add("recv " + std::to_string(type) + " " + text);
        if (onData)
            onData(text);
    }
    void onDisconnect(EnNetworkError reason) override {
        add("disconnect " + std::to_string(reason));
        if (onLost)
            onLost(reason);
    }
    void onConnect(bool ok) override { add(ok ? "connect ok" : "connect failed"); }
    void onSendEnd() override { ++sendEnds; }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = kHangDeadline) {
        return waitUntil([&] { return count(event) > 0; }, timeout);
    }

    std::atomic<int> sendEnds{0};
    std::function<void(const std::string&)> onData;
    std::function<void(EnNetworkError)> onLost;

private:
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Short times for the tests, with room between them for a loaded machine, where a thread may
// wait hundreds of milliseconds for its turn: ten heartbeats go out within the silence limit.
Pellith::NetSettings quickSettings() {
    Pellith::NetSettings settings;
    settings.heartInterval = 100ms;
    settings.silenceLimit = 1000ms;
    settings.connectTimeout = 500ms;
    return settings;
}

// A client connected to a raw server socket.
struct Link {
    RawListener listener;
    Recorder recorder;
    std::unique_ptr<NetworkTcpClient> client;
    RawPeer server;

    explicit Link(const Pellith::NetSettings& settings = Pellith::NetSettings(),
                  const char* host = "127.0.0.1") {
        client = std::make_unique<NetworkTcpClient>(settings);
        client->init(&recorder, host, listener.port());
    }
    bool connect() {
        client->start();
        server = listener.accept();
        return server.valid() && recorder.waitFor("connect ok") &&
               waitUntil([&] { return client->isRuning(); });
    }
};

TEST(NetworkTcpClient, SendsFramesInOrderAndReportsEachSendEnd) {
    Link link;
    ASSERT_TRUE(link.client->send("early", 5, 42)); // waits for the connection
    ASSERT_TRUE(link.connect());
    EXPECT_EQ(link.server.readBytes(17), frame(42, "early"));

    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string body = "frame " + std::to_string(i);
        ASSERT_TRUE(link.client->send(body.data(), static_cast<int>(body.size()), 7));
        expected += frame(7, body);
    }
    EXPECT_EQ(link.server.readBytes(expected.size()), expected);
    EXPECT_TRUE(waitUntil([&] { return link.recorder.sendEnds == 20001; }));
    EXPECT_TRUE(waitUntil([&] { return !link.client->isSending(); }));
    EXPECT_FALSE(link.client->send("x", -1, 7));
    link.client->start(); // while connected: nothing
    link.client->stop();
    EXPECT_EQ(link.recorder.count("connect ok"), 1);
}

TEST(NetworkTcpClient, AnswersHeartbeatsWithoutDeliveringThem) {
    Link link;
    ASSERT_TRUE(link.connect());
    link.server.sendBytes(frame(0, {}, 0) + frame(1) + frame(5) + frame(0, "12345678"));
    EXPECT_EQ(link.server.readBytes(12), frame(1));
    ASSERT_TRUE(link.recorder.waitFor("recv 0 12345678"));
    link.client->stop();
    EXPECT_EQ(link.recorder.events(),
              (std::vector<std::string>{"connect ok", "recv 5 ", "recv 0 12345678", "disconnect 0"}));
    EXPECT_EQ(link.recorder.sendEnds, 1); // the heartbeat reply went through the queue
}

// Heap bytes in use in the whole process, large blocks (mapped on their own) included.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A server that asks for heartbeats without pause and reads none of the replies: replies do
// not pile up behind those that wait already.
TEST(NetworkTcpClient, HeartbeatRequestsThatAreNeverReadCostLittle) {
    Link link;
    ASSERT_TRUE(link.connect());
    std::string asks;
    for (int i = 0; i < 64 * 1024; ++i)
        asks += frame(HeartRequest);
    const std::size_t before = heapInUse();
    for (int i = 0; i < 32; ++i) // 24 MiB of requests
        link.server.sendBytes(asks);
    link.server.sendBytes(frame(5, "after"));
    ASSERT_TRUE(link.recorder.waitFor("recv 5 after"));
    const std::size_t held = heapInUse() - before;
    EXPECT_LT(held, 4u << 20) << held << " bytes held";
    link.client->stop();
}

TEST(NetworkTcpClient, AssemblesABodyThatArrivesInPiecesWithPauses) {
    Link link;
    ASSERT_TRUE(link.connect());
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    const std::string bytes = frame(3, body);
    link.server.sendBytes(bytes.substr(0, 7));
    std::this_thread::sleep_for(1100ms); // longer than a one-second receive wait
    link.server.sendBytes(bytes.substr(7, 50000));
    EXPECT_TRUE(waitUntil([&] { return link.client->isRecving(); }));
    std::this_thread::sleep_for(300ms);
    link.server.sendBytes(bytes.substr(50007));
    EXPECT_TRUE(link.recorder.waitFor("recv 3 " + body));
}

TEST(NetworkTcpClient, ReportsWhyTheConnectionEnded) {
    struct Case {
        const char* name;
        std::function<void(Link&)> end;
        const char* event;
    };
    const Case cases[] = {
        {"peer closes", [](Link& l) { l.server.close(); }, "disconnect 1"},
        {"bad magic", [](Link& l) { l.server.sendBytes(frame(2, "a", 0)); }, "disconnect 1"},
        {"length 11", [](Link& l) { l.server.sendBytes(frame(2, {}, Pellith::kPacketMagic, 11)); },
         "disconnect 1"},
        {"oversized", [](Link& l) { l.server.sendBytes(frame(2, {}, Pellith::kPacketMagic, 0x7FFFFFFF)); },
         "disconnect 1"},
        {"reset", [](Link& l) { l.server.reset(); }, "disconnect 7"},
        {"stop", [](Link& l) { l.client->stop(); }, "disconnect 0"},
    };
    for (const Case& c : cases) {
        Link link;
        ASSERT_TRUE(link.connect()) << c.name;
        c.end(link);
        EXPECT_TRUE(link.recorder.waitFor(c.event)) << c.name;
        EXPECT_TRUE(waitUntil([&] { return !link.client->isRuning(); })) << c.name;
        if (std::string(c.name) != "peer closes" && std::string(c.name) != "reset") {
            EXPECT_TRUE(link.server.closedByPeer()) << c.name;
        }
        link.client->stop();
        EXPECT_EQ(link.recorder.events(), (std::vector<std::string>{"connect ok", c.event})) << c.name;
    }
}

TEST(NetworkTcpClient, SilentPeerIsDroppedAfterTheLimit) {
    Link link(quickSettings());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.connect());
    // Heartbeat requests go out on time while the peer stays silent.
    EXPECT_EQ(link.server.readBytes(24), frame(0) + frame(0));
    ASSERT_TRUE(link.recorder.waitFor("disconnect 0"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1000ms);
    link.client->stop();
    EXPECT_EQ(link.recorder.events(),
              (std::vector<std::string>{"connect ok", "disconnect 6", "disconnect 0"}));
}

TEST(NetworkTcpClient, PeerThatAnswersHeartbeatsStays) {
    Link link(quickSettings());
    ASSERT_TRUE(link.connect());
    // Well past the silence limit, each heartbeat answered.
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < until) {
        const std::string request = link.server.readBytes(12);
        ASSERT_EQ(request, frame(0));
        link.server.sendBytes(frame(1));
    }
    EXPECT_TRUE(link.client->isRuning());
    link.client->stop();
    EXPECT_EQ(link.recorder.events(), (std::vector<std::string>{"connect ok", "disconnect 0"}));
}

TEST(NetworkTcpClient, ConnectFailuresAreReportedOnce) {
    Recorder recorder;
    const int closedPort = testing_support::freePort();
    for (const char* host : {"127.0.0.1", "no such host.invalid"}) {
        NetworkTcpClient client(quickSettings());
        client.init(&recorder, host, closedPort);
        client.start();
        EXPECT_TRUE(recorder.waitFor("connect failed")) << host;
        EXPECT_FALSE(client.isRuning());
        client.stop();
    }
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"connect failed", "connect failed"}));
}

TEST(NetworkTcpClient, ConnectGivesUpAfterTheTimeOutAndStopEndsItAtOnce) {
    RawListener full(0);
    // One unaccepted connection fills the accept queue: further handshakes go unanswered.
    RawPeer waiting = RawPeer::connectTo(full.port());
    ASSERT_TRUE(waiting.valid());
    Recorder recorder;
    NetworkTcpClient client(quickSettings()); // 500 ms
    client.init(&recorder, "127.0.0.1", full.port());
    auto started = std::chrono::steady_clock::now();
    client.start();
    ASSERT_TRUE(recorder.waitFor("connect failed"));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 450ms); // the kernel's own attempt would outlast the wait above

    // Stopped while it waits, an attempt ends at once, far from its time-out.
    Pellith::NetSettings patient = quickSettings();
    patient.connectTimeout = 2 * kHangDeadline;
    NetworkTcpClient stopped(patient);
    stopped.init(&recorder, "127.0.0.1", full.port());
    stopped.start();
    std::this_thread::sleep_for(100ms);
    started = std::chrono::steady_clock::now();
    stopped.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangDeadline);
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"connect failed", "connect failed"}));
}

TEST(NetworkTcpClient, HttpPrefixIsCutToTheHostName) {
    Link link(Pellith::NetSettings(), "HTTP://127.0.0.1/forum/index.php");
    ASSERT_TRUE(link.connect());
    link.client->stop();
    link.client->start(); // the cut name is used again
    link.server = link.listener.accept();
    EXPECT_TRUE(link.server.valid());
    EXPECT_TRUE(waitUntil([&] { return link.recorder.count("connect ok") == 2; }));
}

TEST(NetworkTcpClient, StopFromInsideACallbackDoesNotHang) {
    Link link;
    link.recorder.onData = [&](const std::string&) { link.client->stop(); };
    ASSERT_TRUE(link.connect());
    link.server.sendBytes(frame(4, "bye") + frame(4, "never delivered"));
    EXPECT_TRUE(link.recorder.waitFor("disconnect 0"));
    EXPECT_TRUE(link.server.closedByPeer());
    EXPECT_EQ(link.recorder.events(), (std::vector<std::string>{"connect ok", "recv 4 bye", "disconnect 0"}));
    // Reconnecting from inside a callback works too.
    link.recorder.onData = nullptr;
    link.client->start();
    link.server = link.listener.accept();
    EXPECT_TRUE(waitUntil([&] { return link.recorder.count("connect ok") == 2; }));
}

// Replies sent from a callback go out from the receive thread while the socket takes them; the
// rest of one the socket took only in part follows through the send thread, byte for byte.
TEST(NetworkTcpClient, RepliesFromCallbacksArriveWholeWhenTheSocketFillsUp) {
    Link link;
    std::vector<std::string> replies;
    for (int i = 0; i < 4; ++i) {
        std::string body(4 * 1024 * 1024, '\0');
        for (std::size_t at = 0; at < body.size(); ++at)
            body[at] = static_cast<char>((at * 31 + static_cast<std::size_t>(i)) % 251);
        replies.push_back(frame(20 + i, body));
    }
    std::atomic<int> next{0};
    link.recorder.onData = [&](const std::string&) {
        const std::string& reply = replies[static_cast<std::size_t>(next++)];
        link.client->send(reply.data() + 12, static_cast<int>(reply.size() - 12), 20 + next - 1);
    };
    ASSERT_TRUE(link.connect());
    link.server.sendBytes(frame(2, "a") + frame(2, "b") + frame(2, "c") + frame(2, "d"));
    for (const std::string& reply : replies)
        ASSERT_EQ(link.server.readBytes(reply.size()), reply);
    EXPECT_TRUE(waitUntil([&] { return link.recorder.sendEnds == 4; }));
}

// Frames longer than the queue's buffers go to the socket from the sender's memory while it
// takes them, shorter ones share the queue's buffers. One thread alone sends long frames and
// some of 8 to 48 KiB to a peer that reads nothing yet (written at once until the socket is
// full, the next taken in part, the rest queued); then several threads send all kinds, small
// ones too, while the peer reads. Every frame arrives whole, each thread's in its order, and
// each gets one onSendEnd.
TEST(NetworkTcpClient, LargeAndSmallFramesFromSeveralThreadsArriveWholeAndInOrder) {
    Link link;
    ASSERT_TRUE(link.connect());
    constexpr int kThreads = 4;
    constexpr int kFrames = 300;
    auto bodyOf = [](int thread, int seq) {
        const std::size_t spread = static_cast<std::size_t>(seq * 97 % 40000);
        const bool small = thread > 0 && seq % 3 == 0;
        const bool shared = seq % 3 == 1;
        const std::size_t size = small ? 20 : shared ? 8 * 1024 + spread : SendQueue::kBufferSize + spread;
        std::string body(size, '\0');
        body[0] = static_cast<char>(thread);
        Pellith::storeLe32(&body[1], seq);
        for (std::size_t at = 5; at < size; ++at)
            body[at] = static_cast<char>((at * 31 + static_cast<std::size_t>(thread * 7 + seq)) % 251);
        return body;
    };
    auto sendAll = [&](int thread) {
        for (int seq = 0; seq < kFrames; ++seq) {
            const std::string body = bodyOf(thread, seq);
            link.client->send(body.data(), static_cast<int>(body.size()), 9);
        }
    };
    sendAll(0);
    std::vector<std::thread> senders;
    for (int t = 1; t < kThreads; ++t)
        senders.emplace_back(sendAll, t);
    std::vector<int> next(kThreads, 0);
    for (int i = 0; i < kThreads * kFrames; ++i) {
        const std::string header = link.server.readBytes(12);
        ASSERT_EQ(header.size(), 12u);
        const PacketHeader h = Pellith::decodeHeader(header.data());
        ASSERT_EQ(h.magic, Pellith::kPacketMagic) << "frame " << i;
        ASSERT_EQ(h.type, 9);
        const std::string body = link.server.readBytes(static_cast<std::size_t>(h.length) - 12);
        ASSERT_GE(body.size(), 5u);
        const int thread = body[0];
        ASSERT_TRUE(thread >= 0 && thread < kThreads);
        const int seq = Pellith::loadLe32(&body[1]);
        ASSERT_EQ(seq, next[static_cast<std::size_t>(thread)]++) << "thread " << thread;
        ASSERT_EQ(body, bodyOf(thread, seq)) << "thread " << thread << " frame " << seq;
    }
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE(waitUntil([&] { return link.recorder.sendEnds == kThreads * kFrames; }))
        << link.recorder.sendEnds;
}

// A peer that resets while much is queued costs the process nothing (no SIGPIPE). The receive
// thread is held in a callback meanwhile, so the connection stays open to the sends.
TEST(NetworkTcpClient, APeerThatResetsWhileMuchIsQueuedDoesNotKillTheProcess) {
    Link link;
    std::atomic<bool> release{false};
    link.recorder.onData = [&](const std::string&) {
        while (!release)
            std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(link.connect());
    const std::string body(64 * 1024, 'q');
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(link.client->send(body.data(), static_cast<int>(body.size()), 7));
    link.server.sendBytes(frame(2, "hold"));
    ASSERT_TRUE(link.recorder.waitFor("recv 2 hold"));
    link.server.reset();
    // The send thread goes on with the next frames after the first fails.
    EXPECT_TRUE(waitUntil([&] { return link.recorder.sendEnds == 200; })) << link.recorder.sendEnds;
    release = true;
    // The send already took the reset's error: the receive thread sees a closed connection.
    EXPECT_TRUE(link.recorder.waitFor("disconnect 1"));
}

TEST(NetworkTcpClient, NoCallbackAfterStopReturns) {
    Link link;
    ASSERT_TRUE(link.connect());
    std::thread flood([&] {
        for (int i = 0; i < 2000 && link.server.valid(); ++i)
            link.server.sendBytes(frame(8, "data"));
    });
    std::this_thread::sleep_for(5ms);
    link.client->stop();
    const auto seen = link.recorder.events().size();
    flood.join(); // everything the peer sends has been sent or refused by now
    EXPECT_EQ(link.recorder.events().size(), seen);
    EXPECT_EQ(link.recorder.events().back(), "disconnect 0");
}

} // namespace
