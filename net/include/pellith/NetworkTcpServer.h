#pragma once
// Listens on one TCP port and serves any number of clients (up to a limit): each client gets a
// small id and a receive thread of its own; one send thread delivers queued frames by id; a
// heartbeat thread drops clients silent for the silence limit and sends heartbeats to all.
// Everything is reported through the owner's INetwork on those threads.
//
// stop() and the destructor wait for every thread of the server: no callback comes after stop()
// returns. stop() may be called from inside a callback; the owner must not hold, while calling
// stop(), a lock that its callbacks take, nor destroy the server from inside a callback.
#include "pellith/ClientTable.h"
#include "pellith/INetwork.h"
#include "pellith/NetLogFile.h"
#include "pellith/NetSettings.h"
#include "pellith/PacketHeader.h"
#include "pellith/RetiredThreads.h"
#include "pellith/SendQueue.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Pellith {
class Waker;
}

class NetworkTcpServer {
public:
    explicit NetworkTcpServer(const Pellith::NetSettings& settings = Pellith::NetSettings());
    ~NetworkTcpServer();
    NetworkTcpServer(const NetworkTcpServer&) = delete;
    NetworkTcpServer& operator=(const NetworkTcpServer&) = delete;

    // Stores handler and port; 1 when ready.
    int init(INetwork* handler, int port);
    // Listens on all local addresses and starts the threads: 1, or 0 when not inited, already
    // running or the port cannot be had.
    int start();
    // Removes every client (onClientDisconnect on this thread), stops listening, waits for all
    // threads and drops frames still queued. Returns 1.
    int stop();
    // Queues a copy of the data as one frame for that client and returns at once; a frame for
    // an id that no client holds is dropped when its turn comes. False only for a length below
    // 0 or beyond the largest frame.
    bool send(int clientId, const void* data, int length, int type);
    void sendHeartPack(int clientId, EnHeartType type);
    int getOnLineCount();
    // Stored only: the heartbeat times come from the settings.
    void setHeartSecond(int seconds);
    // Shuts the record's connection, drops frames queued for it and reports onClientDisconnect.
    // Removing the record is the table's task.
    void delSocket(Info* info);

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

    void log(const char* text);
    void startRecvThread(const std::shared_ptr<Pellith::Connection>& socket, const ClientInfo& client);
    void reapRecvThreads(bool all);
    void backOff();
    // Hands a batch to the sockets, one gathered write per client. With `rest`, nothing waits:
    // what the sockets do not take at once goes to `rest`, in order.
    void writeBatch(std::vector<SendQueueItem>& batch, std::vector<SendQueueItem>* rest);
    void handOverQueued(std::vector<SendQueueItem>& batch, std::vector<SendQueueItem>& rest);
    friend class RecvSink;

    const Pellith::NetSettings m_settings;
    bool m_inited = false;
    std::atomic<bool> m_stopped{true};
    INetwork* m_handler = nullptr;
    int m_listenSocket = -1;
    int m_port = 6000;
    Pellith::LogFile m_log;
    std::thread m_acceptThread;
    std::thread m_sendThread;
    std::thread m_heartThread;
    ClientTable m_table;
    SendQueue m_queue;
    int m_heartSecond = 30;

    std::mutex m_lifeMutex; // start/stop and the thread handles
    bool m_stopping = false;
    Pellith::RetiredThreads m_retired{m_lifeMutex};
    std::unique_ptr<Pellith::Waker> m_acceptWaker;
    std::mutex m_recvMutex; // the receive-thread list
    std::vector<RecvThread> m_recvThreads;
    std::mutex m_heartMutex; // the heartbeat thread's sleep
    std::condition_variable m_heartWake;
};
