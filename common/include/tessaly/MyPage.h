#pragma once
// Paging state of a list shown one page at a time. Pages count from 1; there is always at
// least one page. A page size below 1 (it arrives from the server) counts as 1.
class MyPage {
public:
    MyPage();
    MyPage(const MyPage& other);
    MyPage& operator=(const MyPage& other);
    ~MyPage();

    // Stores the count, recomputes the page count and keeps the current page within it.
    void setRecordCount(int records);
    // Stores the size only; the page count follows at the next setRecordCount or getPageCount.
    void setPageSize(int size);
    int getPageSize();
    int getRecordCount();
    int getCurPageNum();
    int getPageCount();
    void setCurPageNum(int page);
    // Index, from 0, of the current page's first record.
    int getPageStart();
    void prePage();
    void nextPage();

private:
    void setPageCount(int records, int size);

    int pageSize;
    int pageCount;
    int curPageNum;
    int recordCount;
};
