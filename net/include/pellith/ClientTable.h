#pragma once
// The server's records of its connected clients, in order of acceptance, under one re-entrant
// lock. Records are matched by client id and connection, never by descriptor number.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NetworkTcpServer;
namespace Pellith {
class Connection;
}

struct Info {
    std::shared_ptr<Pellith::Connection> socket; // also holds the last-receive time
    int id = 0;
    std::string name;
};

class ClientTable {
public:
    explicit ClientTable(NetworkTcpServer& server) : m_server(server) {}

    // Records a new connection with id 1 + the largest id present (1 when empty). Refused
    // (false) once the server is stopped or holds `maxClients` records.
    bool addClient(std::shared_ptr<Pellith::Connection> socket, std::string name,
                   const std::atomic<bool>& stopped, int maxClients, Info& added);
    bool findById(int id, const Pellith::Connection* socket, Info& found);
    // The connection of the client with that id; null when none has it.
    std::shared_ptr<Pellith::Connection> getSocket(int id);
    // delSocket and erase for the record of that id and connection, if it is still there.
    bool removeById(int id, const Pellith::Connection* socket);
    void removeAll();
    // Every client silent for `limitNs` or more.
    void removeTimedOut(int64_t nowNs, int64_t limitNs);
    // Queues a heartbeat request for every client.
    void heartAll();
    int size();

private:
    // Erases first, then reports each one: a handler may call back into the table.
    void drop(std::vector<Info>& removed);

    NetworkTcpServer& m_server;
    std::vector<Info> m_records;
    std::recursive_mutex m_mutex;
};
