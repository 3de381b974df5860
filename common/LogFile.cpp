/*
 * Appends timestamped lines to a log file whose name is given in GBK. setFile records the name and
 * can empty the file. Each write opens the file for appending, writes one line and closes it
 * again, so no stream stays open between calls. inst() hands out one shared instance, and copies
 * share its stream pointer.
 */
#include "tessaly/LogFile.h"

#include "win32/Text.h"

#include <ctime>

namespace {

std::FILE* openLog(const std::string& gbkName, const char* mode) {
    const std::string path = platform::gbkToUtf8(gbkName);
    // A name that converts to an empty UTF-8 path yields null, which callers treat like a failed
    // open.
    return path.empty() ? nullptr : std::fopen(path.c_str(), mode);
}

} // namespace

LogFile::LogFile() : m_opened(false), m_file(nullptr) {}

LogFile::LogFile(const LogFile& other) = default;
LogFile& LogFile::operator=(const LogFile& other) = default;

// The stream is not closed here: copies share it.
LogFile::~LogFile() = default;

LogFile& LogFile::inst() {
    static LogFile instance;
    return instance;
}

void LogFile::setFile(std::string name, bool truncate) {
    m_fileName = std::move(name);
    if (!truncate)
        return;
    // Opening with "wb" and closing at once empties an existing file or creates an empty one; a
    // failed open is ignored.
    if (std::FILE* file = openLog(m_fileName, "wb"))
        std::fclose(file);
}

void LogFile::write(std::string text, bool) {
    if (!m_opened) {
        // With no usable name or a failed open, the line is dropped and m_opened stays false, so
        // the next write tries again.
        m_file = openLog(m_fileName, "ab");
        if (!m_file)
            return;
        m_opened = true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; two spaces separate the stamp
    // from the text.
    std::fprintf(m_file, "%04d-%02d-%02d %02d:%02d:%02d  ", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::fwrite(text.data(), 1, text.size(), m_file);
    std::fputs("\r\n", m_file);
    // fclose flushes the line at once and leaves the object closed, ready for the next write to
    // reopen.
    close();
}

void LogFile::close() {
    if (m_opened && m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_opened = false;
}

int LogFile::getFileSize() {
    return 0;
}

std::string LogFile::getFileName() {
    return std::string();
}
