/*
 * Checks Pellith::LogFile behaviour. Each write appends the text after a date-time stamp and two
 * spaces, and ends it with CRLF. setDisable suppresses writes until it is turned back off. setFile
 * with true empties an existing file, and with false keeps it. Writes with no file set, or to a
 * path that cannot be opened, are dropped without failing.
 */
#include "NetLogFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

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
    // Only the shape of each timestamp is matched, since its value depends on the clock, and the
    // disabled line must be absent.
    const std::regex expected(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  first\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  second\r\n)");
    EXPECT_TRUE(std::regex_match(readFile(path), expected)) << readFile(path);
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
    // The shared instance has no file set, so this write must also be passed over.
    Pellith::LogFile::inst().write("the shared instance has no file");
}
