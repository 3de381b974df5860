#include "pellith/ClientTable.h"

#include "Connection.h"
#include "pellith/NetworkTcpServer.h"

#include <algorithm>

bool ClientTable::addClient(std::shared_ptr<Pellith::Connection> socket, std::string name,
                            const std::atomic<bool>& stopped, int maxClients, Info& added) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped || static_cast<int>(records_.size()) >= maxClients)
        return false;
    unsigned largest = 0;
    for (const Info& record : records_)
        largest = std::max(largest, static_cast<unsigned>(record.id));
    records_.push_back(Info{std::move(socket), static_cast<int>(largest + 1), std::move(name)});
    added = records_.back();
    return true;
}

bool ClientTable::findById(int id, const Pellith::Connection* socket, Info& found) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Info& record : records_) {
        if (record.id == id && record.socket.get() == socket) {
            found = record;
            return true;
        }
    }
    return false;
}

std::shared_ptr<Pellith::Connection> ClientTable::getSocket(int id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Info& record : records_) {
        if (record.id == id)
            return record.socket;
    }
    return nullptr;
}

bool ClientTable::removeById(int id, const Pellith::Connection* socket) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Info> removed;
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->id == id && it->socket.get() == socket) {
            removed.push_back(std::move(*it));
            records_.erase(it);
            break;
        }
    }
    drop(removed);
    return !removed.empty();
}

void ClientTable::removeAll() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Info> removed;
    removed.swap(records_);
    drop(removed);
}

void ClientTable::removeTimedOut(int64_t nowNs, int64_t limitNs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Info> removed;
    std::vector<Info> kept;
    for (Info& record : records_) {
        const bool silent = nowNs - record.socket->lastRecvNs.load(std::memory_order_relaxed) >= limitNs;
        (silent ? removed : kept).push_back(std::move(record));
    }
    records_.swap(kept);
    drop(removed);
}

void ClientTable::heartAll() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Info& record : records_)
        server_.sendHeartPack(record.id, HeartRequest);
}

int ClientTable::size() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<int>(records_.size());
}

void ClientTable::drop(std::vector<Info>& removed) {
    for (Info& record : removed)
        server_.delSocket(&record);
}
