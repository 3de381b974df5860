#pragma once
// One TCP connection to a server. start() connects on a thread of its own; once connected a
// receive, a send and a heartbeat thread run until the connection ends. Everything is reported
// through the owner's INetworkClient on those threads, with no lock of the client held.
//
// stop() and the destructor wait for every thread of the client, and the receive thread's last
// onDisconnect comes during stop(): the owner must not hold, while calling stop(), a lock that
// its callbacks take. stop() and start() may be called from inside a callback; the owner must
// not destroy the client from inside one.
#include "pellith/INetworkClient.h"
#include "pellith/NetLogFile.h"
#include "pellith/NetSettings.h"
#include "pellith/PacketHeader.h"
#include "pellith/RetiredThreads.h"
#include "pellith/SendQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Pellith {

class Connection;
class Waker;

class NetworkTcpClient {
public:
    explicit NetworkTcpClient(const NetSettings& settings = NetSettings());
    ~NetworkTcpClient();
    NetworkTcpClient(const NetworkTcpClient&) = delete;
    NetworkTcpClient& operator=(const NetworkTcpClient&) = delete;

    // Stores handler, host ("http://name/..." is cut to the name) and port. Always true.
    bool init(INetworkClient* handler, const char* host, int port);
    // When stopped and not already connecting, starts a connect attempt and returns at once.
    void start();
    // Ends the connection or the attempt and waits for all threads. Always true.
    bool stop();
    // Queues a copy of the data as one frame and returns at once. False only for a length
    // below 0 or beyond the largest frame.
    bool send(const void* data, int length, int type);
    bool isRuning();
    bool isSending();
    bool isRecving();

    // Thread bodies; run by the client itself.
    void threadConnect();
    void threadRecv();
    void threadSend();
    void threadHeart();

private:
    struct Session;
    class RecvSink;

    int connect();
    void getDomain();
    std::string hostNameToIp();
    void recvError(int code, bool closedHere, bool stalled);
    void sendHeart(EnHeartType type);
    void handOverQueued(Session& session, std::vector<SendQueueItem>& batch);
    void reportSendError(int error);
    void stopRun(const std::shared_ptr<Session>& session);
    void heartTimeout(const std::shared_ptr<Session>& session);
    std::shared_ptr<Session> currentSession();

    const NetSettings settings_;
    INetworkClient* handler_ = nullptr;
    LogFile log_;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    std::atomic<bool> stopped_{true};
    std::atomic<bool> sending_{false};
    std::atomic<bool> receiving_{false};
    SendQueue queue_;

    // Guards the fields below: the connection's life and the thread handles.
    std::mutex lifeMutex_;
    bool connecting_ = false;
    bool stopping_ = false;
    bool cancelConnect_ = false;
    std::shared_ptr<Session> session_;
    std::thread connectThread_;
    std::thread recvThread_;
    std::thread sendThread_;
    std::thread heartThread_;
    RetiredThreads retired_{lifeMutex_};
    std::unique_ptr<Waker> connectWaker_;
};

} // namespace Pellith
