#pragma once
// The server's records of its connected clients, in order of acceptance, under one lock that no
// callback runs under. Records are matched by client id and connection, never by descriptor
// number. The table knows nothing of the server: what a removal means is the callback given at
// construction.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // Called for each record that goes, once, while it is still in the table (a count taken
    // there still includes it, and no new client gets its id) but with no lock held, so that
    // accepting, sending and other removals go on meanwhile; the record is erased when it returns.
    using Removal = std::function<void(const Info&)>;
    explicit ClientTable(Removal onRemove) : m_onRemove(std::move(onRemove)) {}

    // Records a new connection with id 1 + the largest id present (1 when empty). Refused
    // (false) once the server is stopped or holds `maxClients` records.
    bool addClient(std::shared_ptr<Pellith::Connection> socket, std::string name,
                   const std::atomic<bool>& stopped, int maxClients, Info& added);
    bool findById(int id, const Pellith::Connection* socket, Info& found);
    // The connection of the client with that id; null when none has it.
    std::shared_ptr<Pellith::Connection> getSocket(int id);
    // Removes the record of that id and connection, if it is still there.
    bool removeById(int id, const Pellith::Connection* socket);
    void removeAll();
    // Removes every record for which `drop` is true.
    void removeIf(const std::function<bool(const Info&)>& drop);
    // Calls `each` for every record, with the lock held (a heartbeat for all): `each` must not
    // call out to the owner.
    void heartAll(const std::function<void(const Info&)>& each);
    int size();

private:
    // Reports and erases each one that is still there and not being reported already; the lock
    // is taken around each step, never across the report.
    void remove(const std::vector<Info>& going);
    bool findLocked(int id, const Pellith::Connection* socket, Info& found) const;
    void eraseLocked(int id, const Pellith::Connection* socket);

    Removal m_onRemove;
    std::mutex m_mutex; // the records and m_removing
    std::vector<Info> m_records;
    std::vector<const Pellith::Connection*> m_removing; // being reported, not yet erased
    // The connection of each id, in order of id: a new id is always the largest, so adding
    // appends, and until a client goes the record of id n is at n - 1. One contiguous array that
    // every send looks into costs less than a node of a hash table for each client.
    using ById = std::pair<int, std::shared_ptr<Pellith::Connection>>;
    std::vector<ById>::const_iterator findIdLocked(int id) const;
    std::mutex m_byIdMutex; // m_byId alone, so that sending never waits for a heartbeat round
    std::vector<ById> m_byId;
};
