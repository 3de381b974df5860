/*
 * Counts lines per interval under a lock and writes outside it. The number of refused lines is
 * carried into the next line written.
 */
#include "LogLimiter.h"

#include "Connection.h"

#include <string>
#include <utility>

namespace Pellith {

LogLimiter::LogLimiter(LogFile& log, int linesPerInterval, std::chrono::milliseconds interval, Clock clock)
    : m_log(log), m_linesPerInterval(linesPerInterval), m_intervalNs(interval.count() * 1000000),
      m_clock(clock ? std::move(clock) : Clock(monotonicNowNs)) {}

void LogLimiter::write(const char* text) {
    long leftOut = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = m_clock();
        // With 3 lines a second, 5 lines in one second write 3. The first line of a later interval
        // then ends with " (2 more not logged)".
        if (m_written == 0 || now - m_intervalStart >= m_intervalNs) {
            m_intervalStart = now;
            m_written = 0;
        }
        if (m_written >= m_linesPerInterval) {
            ++m_leftOut;
            return;
        }
        ++m_written;
        leftOut = m_leftOut;
        m_leftOut = 0;
    }
    if (leftOut == 0) {
        m_log.write(text);
        return;
    }
    const std::string line = std::string(text) + " (" + std::to_string(leftOut) + " more not logged)";
    m_log.write(line.c_str());
}

} // namespace Pellith
