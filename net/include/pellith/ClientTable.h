#pragma once
// The server's records of its connected clients, in order of acceptance, under one re-entrant
// lock. Records are matched by client id and connection, never by descriptor number. The table
// knows nothing of the server: what a removal means is the callback given at construction.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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
    // Called for each record that goes, while it is still in the table and with the lock held,
    // so that a count taken there still includes it; the record is erased when it returns.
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
    // Calls `each` for every record, with the lock held (a heartbeat for all).
    void heartAll(const std::function<void(const Info&)>& each);
    int size();

private:
    // Reports and erases each one that is still there: a handler may call back into the table,
    // even remove records itself.
    void remove(const std::vector<Info>& going);
    bool eraseRecord(int id, const Pellith::Connection* socket);

    Removal m_onRemove;
    std::vector<Info> m_records;
    std::unordered_map<int, std::shared_ptr<Pellith::Connection>> m_byId;
    std::vector<const Pellith::Connection*> m_removing; // being reported, not yet erased
    std::recursive_mutex m_mutex;
};
