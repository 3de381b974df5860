#pragma once
// First-in first-out queue of whole frames waiting for a send thread. The send thread sleeps
// on the queue and wakes as soon as a frame is queued; its idle interval is only an upper bound.
// Nothing is ever called back while the lock is held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct SendQueueItem {
    int key = 0;                  // the server's client id; unused by the client
    std::unique_ptr<char[]> data; // header and body
    int length = 0;               // bytes in data
};

class SendQueue {
public:
    void push(int key, std::unique_ptr<char[]> frame, int length);
    // Takes the first frame, if any.
    bool pop(SendQueueItem& item);
    // Moves every queued frame to `out` (appended in order). When none is queued, waits until
    // one is, until wake() or at most `idle`.
    void takeAll(std::vector<SendQueueItem>& out, std::chrono::milliseconds idle);
    // Puts frames back at the front, ahead of anything queued since (`from` stays in order).
    void pushFront(std::vector<SendQueueItem>& from, std::size_t first);
    // Drops every frame of one key.
    void removeKey(int key);
    void clear();
    std::size_t size() const;
    // Ends a takeAll wait early (the caller has set its own stop flag first).
    void wake();

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SendQueueItem> items_;
    bool waiting_ = false;
};
