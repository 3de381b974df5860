#pragma once
// The TCP library's own append-only log. Every entry opens the file, appends one line of local
// time, two blanks and the text ("\r\n" ended), and closes the file again; the text alone is
// echoed to the debug output. Entries of one instance never overlap.
#include <mutex>
#include <string>

namespace Pellith {

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Process-wide instance; it writes nothing until its user sets a file. No server here uses
    // it (each keeps a log of its own); any thread may write, entries are serialised.
    static LogFile& inst();

    // Stores the name; with `truncate` the file is emptied at once.
    void setFile(const char* name, bool truncate);
    void setDisable(bool disabled);
    // Appends one entry; the flag has no effect.
    void write(const char* text, bool flush = false);
    void close();
    int getFileSize();
    std::string getFileName();

private:
    std::mutex m_mutex;
    std::string m_fileName;
    bool m_disabled = false;
};

} // namespace Pellith
