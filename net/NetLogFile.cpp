/*
 * A process-wide log file. Each entry opens the file for appending, writes a local-time stamp and
 * the text with a CRLF ending, closes the file, and echoes the text through debugOutput, all under
 * one mutex. Nothing is written while disabled or when there is no file name.
 */
#include "pellith/NetLogFile.h"

#include "Connection.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace Pellith {

LogFile& LogFile::inst() {
    static LogFile instance;
    return instance;
}

void LogFile::setFile(const char* name, bool truncate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileName = name ? name : "";
    // Truncating opens the file for writing and closes it at once, leaving it empty.
    if (truncate && !m_fileName.empty()) {
        if (FILE* file = std::fopen(m_fileName.c_str(), "w"))
            std::fclose(file);
    }
}

void LogFile::setDisable(bool disabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disabled = disabled;
}

void LogFile::write(const char* text, bool) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_disabled || m_fileName.empty())
        return;
    FILE* file = std::fopen(m_fileName.c_str(), "a+");
    // If the file cannot be opened, the entry is dropped, including its debug echo.
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::fprintf(file, "%s  %s\r\n", stamp, text ? text : "");
    std::fclose(file);
    debugOutput(text ? text : "");
}

void LogFile::close() {
    // Nothing to do: no stream outlives an entry.
}

int LogFile::getFileSize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    struct stat info {};
    // With no name, or if stat fails, the size is reported as 0.
    if (m_fileName.empty() || ::stat(m_fileName.c_str(), &info) != 0)
        return 0;
    return static_cast<int>(info.st_size);
}

std::string LogFile::getFileName() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileName;
}

} // namespace Pellith
