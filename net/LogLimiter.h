#pragma once
// Log lines of one kind, at most so many each interval: a flood of hostile connections must not
// fill the disk. The first line written after some were left out says how many.
#include "pellith/NetLogFile.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace Pellith {

class LogLimiter {
public:
    LogLimiter(LogFile& log, int linesPerInterval, std::chrono::milliseconds interval)
        : m_log(log), m_linesPerInterval(linesPerInterval), m_intervalNs(interval.count() * 1000000) {}

    void write(const char* text);

private:
    LogFile& m_log;
    const int m_linesPerInterval;
    const int64_t m_intervalNs;
    std::mutex m_mutex;
    int64_t m_intervalStart = 0;
    int m_written = 0;
    long m_leftOut = 0;
};

} // namespace Pellith
