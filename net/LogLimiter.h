#pragma once
// Log lines of one kind, at most so many each interval: a flood of hostile connections must not
// fill the disk. The first line written after some were left out says how many.
#include "pellith/NetLogFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Pellith {

class LogLimiter {
public:
    // Nanoseconds of a monotonic clock; by default the machine's.
    using Clock = std::function<int64_t()>;

    LogLimiter(LogFile& log, int linesPerInterval, std::chrono::milliseconds interval, Clock clock = {});

    void write(const char* text);

private:
    LogFile& m_log;
    const int m_linesPerInterval;
    const int64_t m_intervalNs;
    const Clock m_clock;
    std::mutex m_mutex;
    int64_t m_intervalStart = 0;
    int m_written = 0;
    long m_leftOut = 0;
};

} // namespace Pellith
