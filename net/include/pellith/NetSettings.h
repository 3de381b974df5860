#pragma once
// Times and limits of the TCP client and server. The defaults are the protocol's own values;
// tests shorten the times.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Pellith {

struct NetSettings {
    // A heartbeat request goes to the peer this often.
    std::chrono::milliseconds heartInterval{20000};
    // A peer from which no header arrived for this long is dropped.
    std::chrono::milliseconds silenceLimit{60000};
    // How often the server looks for silent clients.
    std::chrono::milliseconds sweepInterval{2000};
    // A connect attempt of the client gives up after this long.
    std::chrono::milliseconds connectTimeout{20000};
    // A send that the peer does not take for this long ends the connection.
    std::chrono::milliseconds sendStallTimeout{20000};
    // A header announcing a longer frame ends the connection like a bad header.
    uint32_t maxFrameLength = 16u * 1024 * 1024;
    // The server refuses connections beyond this many clients.
    int maxClients = 4096;
    // Bytes one receive call may take; frames longer than this get a buffer of their own length.
    std::size_t recvBufferSize = 64 * 1024;
};

} // namespace Pellith
