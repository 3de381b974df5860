#include "LogFile.h"
#include "MyPage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  )";

TEST(LogFileTest, LinesCarryTimeStampAndCrLf) {
    TempDir dir;
    const std::string path = dir.file("app.log");
    writeFile(path, "old line\r\n");
    LogFile log;
    log.setFile(path, true);
    EXPECT_EQ(readFile(path), "");
    log.write("first");
    log.write("");
    log.write("第三");
    EXPECT_TRUE(std::regex_match(readFile(path),
                                 std::regex(kStamp + "first\r\n" + kStamp + "\r\n" + kStamp + "第三\r\n")));

    LogFile again;
    again.setFile(path, false);
    again.write("fourth");
    EXPECT_TRUE(std::regex_search(readFile(path), std::regex("第三\r\n" + kStamp + "fourth\r\n$")));
}

TEST(LogFileTest, WriteWithoutFileOrIntoMissingFolderIsDropped) {
    LogFile log;
    log.write("nowhere");
    TempDir dir;
    log.setFile(dir.file("missing/app.log"), false);
    log.write("nowhere");
    EXPECT_EQ(log.getFileSize(), 0);
    EXPECT_EQ(log.getFileName(), "");
    EXPECT_EQ(&LogFile::inst(), &LogFile::inst());
}

TEST(MyPageTest, PageCountNeverBelowOneAndSurvivesSizeZero) {
    struct Case {
        int records;
        int size;
        int pages;
    };
    const Case cases[] = {{0, 10, 1},  {10, 10, 1}, {11, 10, 2}, {25, 10, 3}, {5, 10, 1},
                          {-4, 10, 1}, {5, 0, 5},   {5, -3, 5},  {0, 0, 1}};
    for (const Case& c : cases) {
        MyPage page;
        page.setPageSize(c.size);
        page.setRecordCount(c.records);
        EXPECT_EQ(page.getPageCount(), c.pages) << c.records << "/" << c.size;
    }
}

TEST(MyPageTest, MovingBetweenPages) {
    MyPage page;
    EXPECT_EQ(page.getPageSize(), 10);
    EXPECT_EQ(page.getPageCount(), 1);
    EXPECT_EQ(page.getCurPageNum(), 1);
    page.setRecordCount(25);
    page.setCurPageNum(3);
    EXPECT_EQ(page.getPageStart(), 20);
    page.nextPage();
    EXPECT_EQ(page.getCurPageNum(), 3);
    page.setRecordCount(12);
    EXPECT_EQ(page.getCurPageNum(), 2);
    page.setCurPageNum(0);
    EXPECT_EQ(page.getCurPageNum(), 1);
    page.prePage();
    EXPECT_EQ(page.getCurPageNum(), 1);

    // A new size counts only from the next recount.
    page.setPageSize(5);
    page.setCurPageNum(4);
    EXPECT_EQ(page.getCurPageNum(), 2);
    EXPECT_EQ(page.getPageCount(), 3);
    page.setCurPageNum(3);
    EXPECT_EQ(page.getPageStart(), 10);

    page.setPageSize(0);
    page.setRecordCount(4);
    page.setCurPageNum(3);
    EXPECT_EQ(page.getPageStart(), 2);

    MyPage copy;
    copy = page;
    EXPECT_EQ(copy.getCurPageNum(), 3);
    EXPECT_EQ(copy.getRecordCount(), 4);
}

} // namespace
