#pragma once
// The registry of dialogs that ask the server for something. A dialog registers before it
// names itself in a request and leaves before it is destroyed; requests carry the 32-bit
// handle it was given, never its address, and answers naming a handle that is no longer
// registered are dropped.
// Process-wide (inst()): dialogs enter and leave on the GUI thread; its lock lets the channels'
// receive threads look a handle up.
#include "drossel/DrosselTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class NetNotifyManage {
public:
    NetNotifyManage();
    ~NetNotifyManage();
    static NetNotifyManage* inst();

    // The dialog's handle (a dialog added twice keeps its handle). Never 0; never reused.
    uint32_t addDialog(INetNotifyDialog* dialog);
    void delDialog(INetNotifyDialog* dialog);
    // 0 when the dialog is not registered.
    uint32_t handleOf(INetNotifyDialog* dialog) const;
    bool isRegistered(uint32_t handle) const;

    // Hands the packet synchronously to the dialog its requester word names, then releases it
    // (a packet handed here stays the library's). False when nobody registered takes it.
    bool notify(NetData* packet);
    // The same for a given handle or dialog; a dialog not registered gets nothing.
    bool notify(uint32_t handle, NetData* packet);
    bool notify(INetNotifyDialog* dialog, NetData* packet);

private:
    INetNotifyDialog* dialogOf(uint32_t handle) const;

    mutable std::mutex m_mutex;
    std::map<uint32_t, INetNotifyDialog*> m_dialogs;
    uint32_t m_lastHandle = 0;
};
