/*
 * Tests LogFile and LogLimiter by writing to a file in a temporary folder and reading it back.
 * Entries carry a timestamp and end in CRLF, and disabling skips writes. Truncating in setFile
 * empties the file, and a path that cannot be opened makes writes do nothing. The limiter writes a
 * set number of lines per interval, then one line counting those it left out.
 */
#include "LogLimiter.h"
#include "pellith/NetLogFile.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {
// "YYYY-MM-DD hh:mm:ss  text\r\n" for each text in turn.
bool isEntry(const std::string& content, const std::string& first, const std::string& second) {
    // Each 'd' must be a digit and every other character must match exactly, so any timestamp of
    // this shape passes.
    const std::string pattern = "dddd-dd-dd dd:dd:dd  ";
    std::size_t at = 0;
    for (const std::string& text : {first, second}) {
        if (content.size() < at + pattern.size())
            return false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = content[at + i];
            if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i])
                return false;
        }
        at += pattern.size();
        if (content.compare(at, text.size() + 2, text + "\r\n") != 0)
            return false;
        at += text.size() + 2;
    }
    // Nothing may follow the second entry.
    return at == content.size();
}
} // namespace

TEST(NetLogFile, WritesTimestampedLinesAndHonoursTheSwitch) {
    TempDir dir;
    const std::string path = dir.file("TcpLog.txt");
    Pellith::LogFile log;
    log.setFile(path.c_str(), false);
    log.write("first");
    log.setDisable(true);
    log.write("not written");
    log.setDisable(false);
    log.write("second");
    EXPECT_TRUE(isEntry(readFile(path), "first", "second")) << readFile(path);
}

TEST(NetLogFile, TruncateEmptiesAndOtherwiseKeeps) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    writeFile(path, "old\r\n");
    Pellith::LogFile log;
    log.setFile(path.c_str(), false);
    EXPECT_EQ(readFile(path), "old\r\n");
    log.setFile(path.c_str(), true);
    EXPECT_EQ(readFile(path), "");
}

TEST(NetLogFile, UnopenableFileIsPassedOver) {
    TempDir dir;
    Pellith::LogFile log;
    log.write("no name yet");
    const std::string missing = dir.file("missing/folder/log.txt");
    log.setFile(missing.c_str(), true);
    log.write("missing folder");
    EXPECT_EQ(readFile(missing), "");
    Pellith::LogFile::inst().write("the shared instance has no file");
}

TEST(NetLogFile, LimiterWritesSoManyLinesAnIntervalAndCountsTheRest) {
    TempDir dir;
    const std::string path = dir.file("TcpLog.txt");
    Pellith::LogFile log;
    log.setFile(path.c_str(), false);
    int64_t nowNs = 1;
    // The clock is supplied by the test, so time moves only by hand; at most two lines go out per
    // 300 ms interval.
    Pellith::LogLimiter limited(log, 2, std::chrono::milliseconds(300), [&] { return nowNs; });
    for (int i = 0; i < 10; ++i) {
        limited.write("refused");
        nowNs += 29'000'000; // all ten inside one interval
    }
    nowNs = 1 + 300'000'000;
    // A new interval has begun, so this write goes out carrying the count of the eight dropped
    // before it: ten writes minus the two written.
    limited.write("refused");
    const std::string content = readFile(path);
    // The summary line is 29 bytes with its CRLF, so finding it at size - 29 means it ends the
    // file.
    EXPECT_EQ(content.find("refused (8 more not logged)\r\n"), content.size() - 29) << content;
    std::size_t lines = 0;
    for (char c : content)
        lines += c == '\n';
    EXPECT_EQ(lines, 3u) << content;
}
