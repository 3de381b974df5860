#include "pellith/ClientTable.h"

#include "Connection.h"
#include "pellith/NetworkTcpServer.h"

#include <algorithm>

bool ClientTable::addClient(std::shared_ptr<Pellith::Connection> socket, std::string name,
                            const std::atomic<bool>& stopped, int maxClients, Info& added) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (stopped || static_cast<int>(m_records.size()) >= maxClients)
        return false;
    unsigned largest = 0;
    for (const Info& record : m_records)
        largest = std::max(largest, static_cast<unsigned>(record.id));
    m_records.push_back(Info{std::move(socket), static_cast<int>(largest + 1), std::move(name)});
    added = m_records.back();
    return true;
}

bool ClientTable::findById(int id, const Pellith::Connection* socket, Info& found) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const Info& record : m_records) {
        if (record.id == id && record.socket.get() == socket) {
            found = record;
            return true;
        }
    }
    return false;
}

std::shared_ptr<Pellith::Connection> ClientTable::getSocket(int id) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const Info& record : m_records) {
        if (record.id == id)
            return record.socket;
    }
    return nullptr;
}

bool ClientTable::removeById(int id, const Pellith::Connection* socket) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Info> removed;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if (it->id == id && it->socket.get() == socket) {
            removed.push_back(std::move(*it));
            m_records.erase(it);
            break;
        }
    }
    drop(removed);
    return !removed.empty();
}

void ClientTable::removeAll() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Info> removed;
    removed.swap(m_records);
    drop(removed);
}

void ClientTable::removeTimedOut(int64_t nowNs, int64_t limitNs) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Info> removed;
    std::vector<Info> kept;
    for (Info& record : m_records) {
        const bool silent = nowNs - record.socket->lastRecvNs.load(std::memory_order_relaxed) >= limitNs;
        (silent ? removed : kept).push_back(std::move(record));
    }
    m_records.swap(kept);
    drop(removed);
}

void ClientTable::heartAll() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const Info& record : m_records)
        m_server.sendHeartPack(record.id, HeartRequest);
}

int ClientTable::size() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_records.size());
}

void ClientTable::drop(std::vector<Info>& removed) {
    for (Info& record : removed)
        m_server.delSocket(&record);
}
