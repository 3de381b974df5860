#pragma once
// One connected socket shared by the threads of a connection. The receive thread owns the
// descriptor: it alone closes it, after it has stopped reading, and only once no send is in
// progress on it. Everyone else may only shut the connection down, which wakes a blocked
// receive or send; so a descriptor number reused by the system is never read or written by
// a thread that meant the old connection.
#include "FrameReader.h"
#include "pellith/SendQueue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/socket.h>

namespace Pellith {

// Stand-in for the debugger output: written to standard error when PELLITH_DEBUG is set.
void debugOutput(const char* text);

// Nanoseconds of the monotonic clock.
int64_t monotonicNowNs();
// The same clock as of its last tick (at most a few milliseconds behind, never ahead): cheap
// enough for every receive, and precise enough for limits of seconds.
int64_t coarseNowNs();
// The steady-clock time point of a monotonicNowNs() value, for timed waits.
std::chrono::steady_clock::time_point steadyAt(int64_t ns);

class Connection {
public:
    // Takes over a connected socket; sets no delay and, above 0, the stall limit of blocking sends.
    Connection(int fd, int64_t sendStallMs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Ends the connection in both directions and wakes its blocked threads. `closedHere` marks
    // an end asked for by this side (stop, heartbeat time-out).
    void shutdown(bool closedHere);
    bool closedHere() const { return m_closedHere.load(); }
    // The peer stopped taking data for longer than the stall limit.
    bool sendStalled() const { return m_sendStalled.load(); }

    struct ReadEnd {
        FrameReader::Verdict verdict; // More when the socket ended the reading
        int error;                    // errno of a failed receive, 0 otherwise
    };
    // Receive loop: reads through `reader` into `sink` until the peer closes, an error, a bad
    // header, the budget refuses room or the sink stops. Every batch holding a header refreshes
    // lastRecvNs; frameStartNs follows the frame in progress.
    ReadEnd readFrames(FrameReader& reader, FrameSink& sink);
    // Closes the descriptor; for the receive thread, after readFrames returned.
    void closeByReader();

    // Hands queued buffers of frames to the socket in gathered writes. `done`(index, errno or 0)
    // is called in order for every buffer, once it is wholly handed over or given up, with no
    // lock held. Blocking, it returns once all are done. With `dontWait` it stops where the
    // socket would block and returns the first buffer not done, with the bytes of it already
    // handed over. The first buffer goes on from its `sent` bytes.
    struct Progress {
        std::size_t next;
        std::size_t offset;
    };
    Progress sendFrames(SendQueueItem* items, std::size_t count, bool dontWait,
                        const std::function<void(std::size_t, int)>& done);

    // Server side: data the socket has not taken yet waits in the connection's own queue, so
    // nothing here ever waits for the socket and one client never holds up another. Once the
    // connection is broken nothing more is written; the frames already waiting are kept, whole,
    // until the owner is told of them (takeUnsent), and a broken connection takes no new frame.
    enum class Queued {
        Sent,    // wholly handed to the socket
        Waiting, // all or part of it waits in the queue
        Refused, // more than the bound would wait: not taken, and the connection is broken now
        Lost     // the connection is broken: not taken
    };
    // When nothing waits, writes the frame at once from the caller's memory; what the socket does
    // not take is copied, once, into the queue. `needsWriter` tells the caller to hand the
    // connection to the writer, which writes the rest as the socket takes it. Never more than
    // `bound` bytes wait, each frame counted with what its keeping costs, for the whole life of
    // the connection (one frame behind nothing always fits).
    Queued sendOrQueue(const char* header, const void* body, std::size_t bodyLength, std::size_t bound,
                       bool& needsWriter);
    // Writer: hands the socket what it takes now; false once nothing waits (the writer lets go).
    bool flushUnsent();
    // Bytes waiting in the queue (kept whole once the connection broke).
    std::size_t unsentBytes();
    // Data waits and the peer took none of what the socket holds for `limitNs`. Progress is what
    // left the socket's send queue (the peer's acknowledgements), not what entered it: a large
    // kernel buffer takes nothing new for long while a slow reader still reads steadily.
    bool unsentStalled(int64_t nowNs, int64_t limitNs);

    // A whole frame, header included, that was not wholly handed to the socket.
    struct Unsent {
        std::unique_ptr<char[]> data;
        std::size_t length;
    };
    // Ends writing for good and takes every frame not wholly written, in order, the one the
    // socket took part of first.
    std::deque<Unsent> takeUnsent();
    // For the writer's poll; -1 once closed.
    int pollFd();

    // This side ends the connection for `reason` (the first reason given stays).
    void dropFor(const std::string& reason);
    std::string dropReason();

    std::atomic<int64_t> lastRecvNs;
    // When the first byte of the frame in progress came; 0 between frames.
    std::atomic<int64_t> frameStartNs{0};

    // One gathered write that never waits nor raises SIGPIPE: the bytes the socket took, or
    // -errno (-EAGAIN when it takes nothing now).
    ssize_t sendNow(msghdr& message);

private:
    // Bytes the socket holds that the peer has not acknowledged yet.
    std::size_t inSocketQueue();

    std::shared_mutex m_fdMutex; // shared: senders and shutdown; exclusive: the close
    int m_fd;
    std::atomic<bool> m_closedHere{false};
    std::atomic<bool> m_sendStalled{false};

    std::mutex m_unsentMutex; // taken before m_fdMutex, never the other way round
    std::deque<Unsent> m_unsent;
    std::size_t m_unsentOffset = 0; // bytes of the first already taken
    std::size_t m_unsentBytes = 0;  // bytes still to write
    bool m_inWriter = false;
    bool m_broken = false;         // nothing more is written nor taken: waiting frames are only kept
    uint64_t m_handedBytes = 0;    // all the socket ever took
    uint64_t m_deliveredBytes = 0; // of those, what the peer had acknowledged at the last look
    int64_t m_lastProgressNs = 0;
    std::mutex m_reasonMutex;
    std::string m_dropReason;
};

// An eventfd that wakes a poll() from another thread.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    int fd() const { return m_fd; }
    void signal();
    void reset();

private:
    int m_fd;
};

} // namespace Pellith
