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
    // Hands the data over as one frame and returns at once, never calling back: a frame longer
    // than the queue's shared buffers (SendQueue::kBufferSize) goes to the socket straight away
    // when the socket takes it and nothing waits before it, anything else is copied into the
    // queue. False only for a length below 0 or beyond the largest frame.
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
    bool sendDirect(const void* body, uint32_t bodyLength, int32_t type);
    void handOverQueued(Session& session, std::vector<SendQueueItem>& batch);
    void reportSendError(int error);
    void stopRun(const std::shared_ptr<Session>& session);
    void heartTimeout(const std::shared_ptr<Session>& session);
    std::shared_ptr<Session> currentSession();

    const NetSettings m_settings;
    INetworkClient* m_handler = nullptr;
    LogFile m_log;
    std::string m_host = "127.0.0.1";
    int m_port = 0;
    std::atomic<bool> m_stopped{true};
    std::atomic<bool> m_sending{false};
    std::atomic<bool> m_receiving{false};
    SendQueue m_queue;

    // Guards the fields below: the connection's life and the thread handles.
    std::mutex m_lifeMutex;
    bool m_connecting = false;
    bool m_stopping = false;
    bool m_cancelConnect = false;
    std::shared_ptr<Session> m_session;
    std::thread m_connectThread;
    std::thread m_recvThread;
    std::thread m_sendThread;
    std::thread m_heartThread;
    RetiredThreads m_retired{m_lifeMutex};
    std::unique_ptr<Waker> m_connectWaker;
};

} // namespace Pellith
