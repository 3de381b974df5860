#pragma once
// The client's first-in first-out queue of whole frames waiting to be handed to its socket (the
// server keeps a queue per client in the connection instead). Frames are copied, one after the
// other, into buffers of a fixed size that are written whole and then used again, so that a
// stream of small frames costs no allocation a frame and goes out many frames to a write.
//
// One writer at a time holds the writer's role, so frames leave in queue order: normally the
// send thread, which sleeps on the queue and wakes as soon as a frame is queued (its idle
// interval is only an upper bound). A receive thread whose callbacks queued frames takes the
// role right after its batch and hands them over itself, without waiting (see DeferScope).
// Nothing is ever called back while the lock is held.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Whole frames, one after the other, in one buffer.
struct SendQueueItem {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0; // bytes data can hold
    std::size_t length = 0;   // bytes of frames in data
    std::size_t sent = 0;     // bytes at the start of data already handed to the socket
    std::size_t frames = 0;   // frames in data
};

class SendQueue {
public:
    // Frames up to this size share buffers of this size; a longer one has a buffer of its own.
    static constexpr std::size_t kBufferSize = 66 * 1024; // four frames of 16 KiB bodies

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

    // Queues a copy of the frame: header (type, 12 + body length) and body.
    void push(int32_t type, const void* body, uint32_t bodyLength);
    // Send thread: waits until frames can be taken, until woken (wake(), or another writer
    // with many frames handed over) or at most `idle`. Takes every queued frame (appended to
    // `out`) and, with them, the writer's role, which doneWriting() gives back. `handedOver`
    // gets the count of frames other writers handed over since the last call.
    void takeAll(std::vector<SendQueueItem>& out, std::size_t& handedOver, std::chrono::milliseconds idle);
    // Gives the role back; the written buffers in `batch` are kept for use again (`batch` is
    // left empty).
    void doneWriting(std::vector<SendQueueItem>& batch);
    // Another thread: takes every queued frame and the writer's role, unless someone has it.
    bool tryTakeAll(std::vector<SendQueueItem>& out);
    // Another thread: takes the writer's role when nothing is queued and no one has it, to hand
    // a frame to the socket from the caller's memory. Never inside a DeferScope of this queue,
    // whose frames go out together after the batch.
    bool tryTakeEmpty();
    // Gives the role back: buffers from `firstLeft` on go back to the front in order (unless
    // clear() came meanwhile: they are dropped with the rest), those before it are kept for use
    // again, and `handedOver` frames are counted for the send thread. It is woken when frames are left or
    // once `countsThatWake` counts wait; otherwise it reports them on its next pass (within its idle
    // interval): for a reply now and then, waking it costs more than the reply itself. `batch` is left empty.
    void finishInline(std::vector<SendQueueItem>& batch, std::size_t firstLeft, std::size_t handedOver,
                      std::size_t countsThatWake = SIZE_MAX);
    // Drops every queued frame, and what the writer holds now, once it gives the role back.
    void clear();
    // Frames queued.
    std::size_t size() const;
    // Ends a takeAll wait early (the caller has set its own stop flag first).
    void wake();

private:
    // The buffer the next frame of `length` bytes goes into, at the back of the queue.
    SendQueueItem& backWithRoom(std::size_t length);
    // Moves every queued buffer to `out`.
    void moveAllLocked(std::vector<SendQueueItem>& out);
    void takeRoleLocked();
    void keepSpares(std::vector<SendQueueItem>& written, std::size_t count);

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<SendQueueItem> m_items;
    std::size_t m_frames = 0;                     // in m_items
    std::vector<std::unique_ptr<char[]>> m_spare; // written buffers of kBufferSize, for use again
    bool m_waiting = false;                       // the send thread sleeps in takeAll
    bool m_woken = false;
    bool m_writing = false;          // someone holds the writer's role
    uint64_t m_generation = 0;       // clear() calls so far
    uint64_t m_writerGeneration = 0; // m_generation when the writer took the role
    std::size_t m_handedOver = 0;
};
