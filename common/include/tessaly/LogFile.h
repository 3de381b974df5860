#pragma once
// Appends lines "YYYY-MM-DD hh:mm:ss  text\r\n" (local time) to one named file, which is
// opened for each line and closed again, so a line is on disk when write returns.
// No lock: the instance is used from one thread at a time.
#include <cstdio>
#include <string>

class LogFile {
public:
    LogFile();
    LogFile(const LogFile& other);
    LogFile& operator=(const LogFile& other);
    ~LogFile();

    // The process-wide instance, created at the first call.
    static LogFile& inst();

    // `name` is a GBK path. With truncate, the file is emptied (created when missing).
    void setFile(std::string name, bool truncate);
    // The second argument has no effect.
    void write(std::string text, bool flush = true);
    void close();
    int getFileSize();
    std::string getFileName();

private:
    std::string m_fileName;
    bool m_opened;
    FILE* m_file;
};
