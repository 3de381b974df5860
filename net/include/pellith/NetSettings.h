#pragma once
// Times and limits of the TCP client and server. The defaults are the protocol's own values;
// tests shorten the times.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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
    // A send that the peer does not take for this long ends the connection (the client's
    // blocking sends; the server's data waiting for a client that takes none of it).
    std::chrono::milliseconds sendStallTimeout{20000};
    // Server: a client for which more than this many bytes wait unsent is dropped. A frame
    // never waits behind nothing, so one frame up to the largest always fits.
    std::size_t maxUnsentBytes = 8u * 1024 * 1024;
    // Server: bytes held for frames not yet complete, over all clients together; a client that
    // needs more once the bound is reached is dropped.
    std::size_t maxIncompleteBytes = 64u * 1024 * 1024;
    // Server: a frame whose first byte came this long ago and that is still not complete ends
    // its connection.
    std::chrono::milliseconds frameTimeout{30000};
    // Server log lines of one kind (refused connection, bad header, dropped client): at most
    // this many each interval; the next line after a quiet spell says how many were left out.
    int logLinesPerInterval = 5;
    std::chrono::milliseconds logInterval{10000};
    // Server: the dotted IPv4 address to listen on; empty for all local addresses.
    std::string listenAddress;
    // Server log file; a relative name lies in the current folder.
    std::string logFile = "TcpLog.txt";
    // A header announcing a longer frame ends the connection like a bad header.
    uint32_t maxFrameLength = 16u * 1024 * 1024;
    // The server refuses connections beyond this many clients.
    int maxClients = 4096;
    // Bytes one receive call may take; a longer frame's buffer grows as its bytes arrive.
    std::size_t recvBufferSize = 64 * 1024;
};

} // namespace Pellith
