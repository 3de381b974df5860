/*
 * Maps dialogs to non-zero handles, so that an answer carrying a handle reaches the dialog that
 * asked for it. Lookups happen under the mutex, and the dialog is called outside it. Every notify
 * overload frees the packet.
 */
#include "drossel/NetNotifyManage.h"

NetNotifyManage::NetNotifyManage() = default;
NetNotifyManage::~NetNotifyManage() = default;

NetNotifyManage* NetNotifyManage::inst() {
    static NetNotifyManage instance;
    return &instance;
}

// Registering a dialog twice returns its first handle. Handles count up from 1 and skip 0 on
// wraparound, since 0 means failure or no dialog.
uint32_t NetNotifyManage::addDialog(INetNotifyDialog* dialog) {
    if (!dialog)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [handle, known] : m_dialogs)
        if (known == dialog)
            return handle;
    if (++m_lastHandle == 0)
        ++m_lastHandle;
    m_dialogs[m_lastHandle] = dialog;
    return m_lastHandle;
}

void NetNotifyManage::delDialog(INetNotifyDialog* dialog) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_dialogs.begin(); it != m_dialogs.end(); ++it) {
        if (it->second == dialog) {
            m_dialogs.erase(it);
            return;
        }
    }
}

uint32_t NetNotifyManage::handleOf(INetNotifyDialog* dialog) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [handle, known] : m_dialogs)
        if (known == dialog)
            return handle;
    return 0;
}

bool NetNotifyManage::isRegistered(uint32_t handle) const {
    return dialogOf(handle) != nullptr;
}

INetNotifyDialog* NetNotifyManage::dialogOf(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_dialogs.find(handle);
    return it == m_dialogs.end() ? nullptr : it->second;
}

bool NetNotifyManage::notify(NetData* packet) {
    return packet ? notify(packet->requester(), packet) : false;
}

bool NetNotifyManage::notify(uint32_t handle, NetData* packet) {
    // Owned from the start, so the packet is deleted on every path, including after the handler
    // returns; the dialog must not keep the pointer.
    std::unique_ptr<NetData> owned(packet);
    // Called outside the lock: the dialog may leave the registry from its handler.
    INetNotifyDialog* dialog = handle ? dialogOf(handle) : nullptr;
    if (!dialog || !packet)
        return false;
    dialog->net_notify_resp(packet);
    return true;
}

bool NetNotifyManage::notify(INetNotifyDialog* dialog, NetData* packet) {
    const uint32_t handle = handleOf(dialog);
    if (!handle) {
        delete packet;
        return false;
    }
    return notify(handle, packet);
}
