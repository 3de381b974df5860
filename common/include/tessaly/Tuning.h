#pragma once
// Limits of the network and window calls. The defaults are what the client runs with; tests
// shorten them so that a stall or an unanswered message does not take half a minute.
#include <chrono>
#include <cstddef>

namespace tessaly {

struct HttpLimits {
    long connectTimeoutMs = 10000;
    // A transfer slower than lowSpeedBytes per second for stallSeconds is aborted.
    long lowSpeedBytes = 1;
    long stallSeconds = 30;
    int maxRedirects = 10;
    // Largest body held in memory by httpGet, whose bodies are the forum's replies: a few KiB
    // of XML that the client parses whole. A longer one fails as a broken transfer does.
    std::size_t maxBodyBytes = std::size_t(4) << 20;
};

HttpLimits httpLimits();
void setHttpLimits(const HttpLimits& limits);

std::chrono::milliseconds sendMessageTimeout();
void setSendMessageTimeout(std::chrono::milliseconds timeout);

} // namespace tessaly
