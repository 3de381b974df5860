/*
 * Owns each packet's payload buffer and counts live packets in a process-wide atomic, so tests can
 * check that each packet created was also destroyed.
 */
#include "drossel/DrosselTypes.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> livePackets{0};
}

NetData::NetData(int packetType, int payloadSize)
    : data(new char[payloadSize > 0 ? payloadSize : 1]), // the decoder fills every byte
      type(packetType), size(payloadSize > 0 ? payloadSize : 0) {
    ++livePackets;
}

NetData::~NetData() {
    delete[] data;
    --livePackets;
}

int NetData::liveCount() {
    return livePackets.load();
}

// Bytes 4 to 7 of the payload, or 0 when it is shorter than 8 bytes.
uint32_t NetData::requester() const {
    uint32_t handle = 0;
    if (data && size >= 8)
        std::memcpy(&handle, data + 4, sizeof handle);
    return handle;
}
