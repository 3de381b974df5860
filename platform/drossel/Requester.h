#pragma once
// The handle that names a requesting dialog in a request.
#include "drossel/NetNotifyManage.h"

#include <optional>

namespace drossel {

// 0 for no dialog; nothing when the dialog is not registered (the request is not sent).
inline std::optional<uint32_t> requesterHandle(INetNotifyDialog* dialog) {
    if (!dialog)
        return 0u;
    const uint32_t handle = NetNotifyManage::inst()->handleOf(dialog);
    if (!handle)
        return std::nullopt;
    return handle;
}

} // namespace drossel
