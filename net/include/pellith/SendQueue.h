#pragma once
// The client's first-in first-out queue of whole frames waiting to be handed to its socket (the
// server keeps a queue per client in the connection instead). One writer at a
// time holds the writer's role, so frames leave in queue order: normally the send thread,
// which sleeps on the queue and wakes as soon as a frame is queued (its idle interval is only
// an upper bound). A receive thread whose callbacks queued frames takes the role right after
// its batch and hands them over itself, without waiting (see DeferScope).
// Nothing is ever called back while the lock is held.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct SendQueueItem {
    int key = 0;                  // a peer's id; the client has one peer and leaves it 0
    std::unique_ptr<char[]> data; // header and body
    int length = 0;               // bytes in data
    int sent = 0;                 // bytes at the start of data already handed to the socket
};

class SendQueue {
public:
    // While one lives, frames that its thread queues on `queue` do not wake the send thread:
    // the thread hands them over itself after each batch (pushedHere() tells whether to).
    class DeferScope {
    public:
        explicit DeferScope(SendQueue& queue);
        ~DeferScope();
        DeferScope(const DeferScope&) = delete;
        DeferScope& operator=(const DeferScope&) = delete;
        // True once since this thread last queued a frame here.
        static bool pushedHere();

    private:
        SendQueue& m_queue;
    };

    void push(int key, std::unique_ptr<char[]> frame, int length);
    // Send thread: waits until frames can be taken, frames were handed over by another writer,
    // wake() or at most `idle`. Takes every queued frame (appended to `out`) and, with them, the
    // writer's role, which doneWriting() gives back. `handedOver` gets the count of frames other
    // writers handed over since the last call.
    void takeAll(std::vector<SendQueueItem>& out, std::size_t& handedOver, std::chrono::milliseconds idle);
    void doneWriting();
    // Another thread: takes every queued frame and the writer's role, unless someone has it.
    bool tryTakeAll(std::vector<SendQueueItem>& out);
    // Gives the role back: frames from `firstLeft` on go back to the front in order, and
    // `handedOver` frames are counted for the send thread, which is woken when frames are left;
    // it reports the counted ones on its next pass (within its idle interval).
    void finishInline(std::vector<SendQueueItem>& batch, std::size_t firstLeft, std::size_t handedOver);
    void clear();
    std::size_t size() const;
    // Ends a takeAll wait early (the caller has set its own stop flag first).
    void wake();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<SendQueueItem> m_items;
    bool m_waiting = false; // the send thread sleeps in takeAll
    bool m_woken = false;
    bool m_writing = false; // someone holds the writer's role
    std::size_t m_handedOver = 0;
};
