/*
 * Keeps the table of connected clients in two lists: m_records under m_mutex, and m_byId, an index
 * of id and socket sorted by id under m_byIdMutex. When both locks are needed, m_mutex is taken
 * first. A record is matched by id and socket together. Removal picks records under the lock,
 * reports each through m_onRemove with no lock held, and m_removing stops two threads from
 * reporting the same socket at once.
 */
#include "pellith/ClientTable.h"

#include "Connection.h"

#include <algorithm>

bool ClientTable::addClient(std::shared_ptr<Pellith::Connection> socket, std::string name,
                            const std::atomic<bool>& stopped, int maxClients, Info& added) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The stop flag and the limit are checked under the lock, so no client is added once the count
    // reaches maxClients.
    if (stopped || static_cast<int>(m_records.size()) >= maxClients)
        return false;
    // The new id is one past the largest in use, e.g. ids 1, 2 and 5 give 6. An empty table starts
    // again at 1, so ids can repeat, which is why lookups also compare the socket.
    unsigned largest = 0;
    for (const Info& record : m_records)
        largest = std::max(largest, static_cast<unsigned>(record.id));
    m_records.push_back(Info{std::move(socket), static_cast<int>(largest + 1), std::move(name)});
    added = m_records.back();
    std::lock_guard<std::mutex> index(m_byIdMutex);
    m_byId.emplace_back(added.id, added.socket); // the largest id: the order holds
    return true;
}

bool ClientTable::findById(int id, const Pellith::Connection* socket, Info& found) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return findLocked(id, socket, found);
}

bool ClientTable::findLocked(int id, const Pellith::Connection* socket, Info& found) const {
    for (const Info& record : m_records) {
        if (record.id == id && record.socket.get() == socket) {
            found = record;
            return true;
        }
    }
    return false;
}

std::vector<ClientTable::ById>::const_iterator ClientTable::findIdLocked(int id) const {
    // With ids 1 to 5 and none removed, id 3 sits at index 2. A non-positive id skips the guess
    // through the id > 0 test.
    const auto guess = static_cast<std::size_t>(id) - 1; // where it is while no client has gone
    if (id > 0 && guess < m_byId.size() && m_byId[guess].first == id)
        return m_byId.begin() + static_cast<std::ptrdiff_t>(guess);
    // Otherwise it does a binary search, which relies on m_byId staying sorted by id.
    const auto found = std::lower_bound(m_byId.begin(), m_byId.end(), id,
                                        [](const ById& entry, int wanted) { return entry.first < wanted; });
    return found != m_byId.end() && found->first == id ? found : m_byId.end();
}

std::shared_ptr<Pellith::Connection> ClientTable::getSocket(int id) {
    // Only the index lock is taken, so this call does not wait on m_mutex.
    std::lock_guard<std::mutex> lock(m_byIdMutex);
    const auto found = findIdLocked(id);
    return found == m_byId.end() ? nullptr : found->second;
}

bool ClientTable::removeById(int id, const Pellith::Connection* socket) {
    Info record;
    if (!findById(id, socket, record))
        return false;
    remove({record});
    return true;
}

void ClientTable::removeAll() {
    std::vector<Info> going;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The records are copied so that the callbacks run outside the lock.
        going = m_records;
    }
    remove(going);
}

void ClientTable::removeIf(const std::function<bool(const Info&)>& drop) {
    std::vector<Info> going;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // drop runs while m_mutex is held, so it must not call members that take that lock, since
        // std::mutex is not recursive.
        for (const Info& record : m_records) {
            if (drop(record))
                going.push_back(record);
        }
    }
    remove(going);
}

void ClientTable::heartAll(const std::function<void(const Info&)>& each) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // each also runs under m_mutex, so the same rule applies to it.
    for (const Info& record : m_records)
        each(record);
}

int ClientTable::size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_records.size());
}

void ClientTable::remove(const std::vector<Info>& going) {
    for (const Info& record : going) {
        const Pellith::Connection* socket = record.socket.get();
        Info current;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!findLocked(record.id, socket, current) ||
                std::find(m_removing.begin(), m_removing.end(), socket) != m_removing.end())
                continue; // removed meanwhile, or being reported by another thread now
            m_removing.push_back(socket);
        }
        // The callback runs unlocked, and the record is erased only afterwards, so lookups still
        // find it while it is being reported.
        m_onRemove(current);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removing.erase(std::find(m_removing.begin(), m_removing.end(), socket));
        eraseLocked(record.id, socket);
    }
}

void ClientTable::eraseLocked(int id, const Pellith::Connection* socket) {
    const auto it = std::find_if(m_records.begin(), m_records.end(), [&](const Info& record) {
        return record.id == id && record.socket.get() == socket;
    });
    if (it == m_records.end())
        return;
    m_records.erase(it);
    std::lock_guard<std::mutex> index(m_byIdMutex);
    const auto indexed = findIdLocked(id);
    // The index entry is removed only if it holds the same socket.
    if (indexed != m_byId.end() && indexed->second.get() == socket)
        m_byId.erase(indexed);
}
