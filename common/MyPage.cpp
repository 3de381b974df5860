/*
 * Paging state for a record list: page size, record count, page count and a 1-based current page.
 * setRecordCount recomputes the page count and pulls the current page back within it. getPageCount
 * recomputes from the stored size on each call, and getPageStart gives the zero-based index of the
 * current page's first record. The page count is never below 1, even with no records.
 */
#include "tessaly/MyPage.h"

#include <climits>

namespace {
int usableSize(int size) {
    // Sizes below 1 count as 1, so no division or multiplication uses zero or a negative size.
    return size < 1 ? 1 : size;
}
} // namespace

MyPage::MyPage() : pageSize(10), pageCount(1), curPageNum(1), recordCount(0) {}

MyPage::MyPage(const MyPage& other) = default;

MyPage& MyPage::operator=(const MyPage& other) = default;

MyPage::~MyPage() = default;

void MyPage::setPageCount(int records, int size) {
    const int divisor = usableSize(size);
    const int whole = records / divisor;
    // Example: 23 records of size 10 give whole 2 plus a remainder page, so 3 pages; 5 records
    // give whole 0 and therefore 1 page.
    pageCount = whole <= 0 ? 1 : whole + (records % divisor > 0 ? 1 : 0);
}

void MyPage::setRecordCount(int records) {
    recordCount = records;
    setPageCount(recordCount, pageSize);
    if (curPageNum > pageCount)
        curPageNum = pageCount;
}

void MyPage::setPageSize(int size) {
    // Only stored: pageCount changes on the next setRecordCount or getPageCount, and curPageNum is
    // not clamped here.
    pageSize = size;
}
int MyPage::getPageSize() {
    return pageSize;
}
int MyPage::getRecordCount() {
    return recordCount;
}
int MyPage::getCurPageNum() {
    return curPageNum;
}

int MyPage::getPageCount() {
    setPageCount(recordCount, pageSize);
    return pageCount;
}

void MyPage::setCurPageNum(int page) {
    // Clamped into 1..pageCount using the last computed count; with 3 pages, 0 becomes 1 and 9
    // becomes 3.
    curPageNum = page < 1 ? 1 : (page < pageCount ? page : pageCount);
}

int MyPage::getPageStart() {
    // Counts come from the server: a page far on with a large size must not overflow.
    const long long start = static_cast<long long>(curPageNum - 1) * usableSize(pageSize);
    // Example: page 3 with size 10 starts at (3-1)*10 = 20; any result above INT_MAX is held at
    // INT_MAX.
    return start > INT_MAX ? INT_MAX : static_cast<int>(start);
}

void MyPage::prePage() {
    if (curPageNum > 1)
        --curPageNum;
}

void MyPage::nextPage() {
    // Uses the stored pageCount without recomputing it from the current size.
    if (curPageNum < pageCount)
        ++curPageNum;
}
