#pragma once
// Listens on one TCP port and serves any number of clients (up to a limit): each client gets a
// small id and a receive thread of its own; a heartbeat thread drops clients silent for the
// silence limit and sends heartbeats to all. Everything is reported through the owner's INetwork
// on those threads.
//
// Sending never waits for a client: a frame goes to the socket at once from the caller's thread
// when nothing waits for that client, otherwise into the client's own queue, which the send
// thread writes as the socket takes it; once it has written all of it, it tells the owner
// (INetwork::onClientDrained), so that an owner with much to send can send it a part at a time. A client with
// too much waiting, or whose peer takes nothing of what its socket holds for the stall limit, is dropped with
// its reason in the log. A frame for a connection that is broken (dropped, failed or ending) is not taken:
// send() says so at once and the frame stays the caller's. Whatever waited unwritten when a client goes is
// handed back to the owner with the report of its loss (INetwork::onClientGone).
//
// stop() and the destructor wait for every thread of the server: no callback comes after stop()
// returns. stop() may be called from inside a callback; the owner must not hold, while calling
// stop(), a lock that its callbacks take, nor destroy the server from inside a callback.
// send() never calls back, so the owner may hold its own lock while calling it.
#include "pellith/ClientTable.h"
#include "pellith/INetwork.h"
#include "pellith/NetLogFile.h"
#include "pellith/NetSettings.h"
#include "pellith/PacketHeader.h"
#include "pellith/RetiredThreads.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Pellith {
class Connection;
class LogLimiter;
class RecvBudget;
class Waker;
} // namespace Pellith

class NetworkTcpServer {
public:
    explicit NetworkTcpServer(const Pellith::NetSettings& settings = Pellith::NetSettings());
    ~NetworkTcpServer();
    NetworkTcpServer(const NetworkTcpServer&) = delete;
    NetworkTcpServer& operator=(const NetworkTcpServer&) = delete;

    // Stores handler and port; 1 when ready.
    int init(INetwork* handler, int port);
    // Listens on all local addresses (or the one the settings name) and starts the threads: 1,
    // or 0 when not inited, already running or the address cannot be had.
    int start();
    // Removes every client (onClientGone with its frames still waiting, on this thread), stops
    // listening and waits for all threads. Returns 1.
    int stop();
    // Sends the data as one frame to the client that holds the id now, and returns at once; a
    // frame for an id that no client holds is dropped. False when the frame was not taken: a
    // length below 0 or beyond the largest frame, or the client's connection is broken (this
    // frame would pass the bound on unsent bytes, or the connection failed or is being
    // removed); the caller may keep the frame for later. Never calls back.
    bool send(int clientId, const void* data, int length, int type);
    // Bytes queued for the client that its socket has not taken yet (0 for an id no client holds).
    std::size_t unsentBytes(int clientId);
    void sendHeartPack(int clientId, EnHeartType type);
    // Ends the connection of the client that holds the id now; false when none holds it. Never
    // waits and never calls back: the client's loss is reported like any other, through
    // onClientDisconnect on its receive thread. Safe from any thread, callbacks included.
    bool disconnect(int clientId);
    int getOnLineCount();
    // Stored only: the heartbeat times come from the settings.
    void setHeartSecond(int seconds);
    // Shuts the record's connection, takes the frames not written and reports both through
    // onClientGone (with the reason in the log when this side dropped it). Removing the record
    // is the table's task.
    void delSocket(const Info* info);

    // Thread bodies; run by the server itself.
    void threadWaitConnect();
    void threadSend();
    void threadHeart();
    void threadRecv(std::shared_ptr<Pellith::Connection> socket, ClientInfo client);

private:
    struct RecvThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void startRecvThread(const std::shared_ptr<Pellith::Connection>& socket, const ClientInfo& client);
    void reapRecvThreads(bool all);
    void backOff();
    void sweep(int64_t nowNs);
    friend class RecvSink;
    // Sends or queues one frame for that connection; false when it was not taken. Never waits
    // and never calls back.
    bool sendTo(const std::shared_ptr<Pellith::Connection>& socket, int clientId, int32_t type,
                const void* body, std::size_t length);

    const Pellith::NetSettings m_settings;
    bool m_inited = false;
    std::atomic<bool> m_stopped{true};
    INetwork* m_handler = nullptr;
    int m_listenSocket = -1;
    int m_port = 6000;
    Pellith::LogFile m_log;
    std::unique_ptr<Pellith::LogLimiter> m_refusedLog;
    std::unique_ptr<Pellith::LogLimiter> m_badHeaderLog;
    std::unique_ptr<Pellith::LogLimiter> m_dropLog;
    std::unique_ptr<Pellith::RecvBudget> m_recvBudget;
    std::thread m_acceptThread;
    std::thread m_sendThread;
    std::thread m_heartThread;
    ClientTable m_table;
    int m_heartSecond = 30;

    std::mutex m_lifeMutex; // start/stop and the thread handles
    bool m_stopping = false;
    Pellith::RetiredThreads m_retired{m_lifeMutex};
    std::unique_ptr<Pellith::Waker> m_acceptWaker;
    std::mutex m_recvMutex; // the receive-thread list
    std::vector<RecvThread> m_recvThreads;
    std::mutex m_heartMutex; // the heartbeat thread's sleep
    std::condition_variable m_heartWake;
    // Connections with data waiting, handed to the send thread.
    std::mutex m_writerMutex;
    struct Writing {
        std::shared_ptr<Pellith::Connection> socket;
        int clientId;
    };
    std::vector<Writing> m_writerIntake;
    std::unique_ptr<Pellith::Waker> m_sendWaker;
};
