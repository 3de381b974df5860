/*
 * Tests for two classes. The LogFile tests check that each written line carries a time stamp and
 * ends in CRLF, that setFile either empties or extends an existing file, that writes are dropped
 * when there is no usable file, and that the process-wide instance keeps its file across calls.
 * The MyPage tests check that the page count never drops below one and how the current page is
 * clamped as counts and sizes change.
 */
#include "tessaly/LogFile.h"
#include "tessaly/MyPage.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// The texts of the lines when every line is "YYYY-MM-DD hh:mm:ss  text\r\n"; a line that
// is not gives "<bad line>".
std::vector<std::string> loggedTexts(const std::string& file) {
    // Each 'd' must be a digit and every other character must match exactly, so a stamp is
    // followed by exactly two spaces before the text.
    const std::string pattern = "dddd-dd-dd dd:dd:dd  ";
    std::vector<std::string> texts;
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = file.find("\r\n", start);
        // A final line without CRLF turns the whole result into a single "<bad line>" rather than
        // adding it to the texts already collected.
        if (end == std::string::npos)
            return {"<bad line>"};
        const std::string line = file.substr(start, end - start);
        bool stamped = line.size() >= pattern.size();
        for (std::size_t i = 0; stamped && i < pattern.size(); ++i)
            stamped = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                        : line[i] == pattern[i];
        texts.push_back(stamped ? line.substr(pattern.size()) : "<bad line>");
        // Skips the two bytes of the CRLF so the next search starts at the next line's first
        // character.
        start = end + 2;
    }
    return texts;
}

TEST(LogFileTest, LinesCarryTimeStampAndCrLf) {
    TempDir dir;
    const std::string path = dir.file("app.log");
    writeFile(path, "old line\r\n");
    LogFile log;
    // With true, the old contents are discarded as soon as the file is set, before anything is
    // written.
    log.setFile(path, true);
    EXPECT_EQ(readFile(path), "");
    log.write("first");
    // An empty message still yields a stamped line whose text is empty.
    log.write("");
    log.write("第三");
    using Texts = std::vector<std::string>;
    EXPECT_EQ(loggedTexts(readFile(path)), (Texts{"first", "", "第三"}));

    LogFile again;
    // With false, a second LogFile appends after the three lines already there.
    again.setFile(path, false);
    again.write("fourth");
    EXPECT_EQ(loggedTexts(readFile(path)), (Texts{"first", "", "第三", "fourth"}));
}

TEST(LogFileTest, WriteWithoutFileOrIntoMissingFolderIsDropped) {
    LogFile log;
    log.write("nowhere");
    TempDir dir;
    log.setFile(dir.file("missing/app.log"), false);
    log.write("nowhere");
    // Setting a path inside a folder that does not exist leaves the log with no file, so the test
    // expects its size and name to be empty.
    EXPECT_EQ(log.getFileSize(), 0);
    EXPECT_EQ(log.getFileName(), "");
}

TEST(LogFileTest, TheProcessWideLogKeepsItsFileFromCallToCall) {
    TempDir dir;
    const std::string path = dir.file("process.log");
    LogFile::inst().setFile(path, true);
    LogFile::inst().write("one");
    LogFile::inst().write("two");
    EXPECT_EQ(loggedTexts(readFile(path)), (std::vector<std::string>{"one", "two"}));
    // An empty path detaches the shared instance from its file, and later writes go nowhere.
    LogFile::inst().setFile(std::string(), false);
    LogFile::inst().write("three"); // no file any more: dropped
    EXPECT_EQ(loggedTexts(readFile(path)), (std::vector<std::string>{"one", "two"}));
}

TEST(MyPageTest, PageCountNeverBelowOneAndSurvivesSizeZero) {
    struct Case {
        int records;
        int size;
        int pages;
    };
    // A page size of zero or less counts one record per page, so 5 records give 5 pages, and zero
    // or negative record counts still give one page.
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
    // With 25 records in pages of 10 there are 3 pages, so moving on from page 3 stays on page 3.
    EXPECT_EQ(page.getCurPageNum(), 3);
    page.setRecordCount(12);
    // Dropping to 12 records leaves 2 pages, and the current page is pulled back from 3 to 2.
    EXPECT_EQ(page.getCurPageNum(), 2);
    page.setCurPageNum(0);
    EXPECT_EQ(page.getCurPageNum(), 1);
    page.prePage();
    EXPECT_EQ(page.getCurPageNum(), 1);

    // A new size counts only from the next recount.
    page.setPageSize(5);
    page.setCurPageNum(4);
    // The clamp still uses the two pages of size 10. The count then reads 3, and page 3 starts at
    // (3 - 1) * 5 = 10.
    EXPECT_EQ(page.getCurPageNum(), 2);
    EXPECT_EQ(page.getPageCount(), 3);
    page.setCurPageNum(3);
    EXPECT_EQ(page.getPageStart(), 10);

    page.setPageSize(0);
    page.setRecordCount(4);
    page.setCurPageNum(3);
    // With size 0 each page holds one record, so page 3 starts at record 2.
    EXPECT_EQ(page.getPageStart(), 2);

    // Server counts at the edge of int: the start is capped rather than overflowing.
    MyPage far;
    far.setPageSize(1);
    far.setRecordCount(INT_MAX);
    far.setCurPageNum(INT_MAX);
    far.setPageSize(1000);
    // (INT_MAX - 1) * 1000 would overflow int, and the test expects INT_MAX instead.
    EXPECT_EQ(far.getPageStart(), INT_MAX);

    MyPage copy;
    copy = page;
    EXPECT_EQ(copy.getCurPageNum(), 3);
    EXPECT_EQ(copy.getRecordCount(), 4);
}

} // namespace
