#pragma once
// Cuts a received byte stream into frames. Pure: bytes go in, frames and a verdict come out,
// no socket involved. The receive threads of the client and the server read into space()
// and call commit(); frames wholly inside the buffer are handed over in place. A frame longer
// than the buffer makes it grow as its bytes arrive, never on the length its header announces;
// the growth is taken from a budget shared by the server's clients, when one is given.
#include "RecvBudget.h"
#include "pellith/PacketHeader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace Pellith {

class FrameSink {
public:
    // The receive loop is about to wait for bytes; `midFrame` tells whether part of a frame is held.
    virtual void onWait(bool /*midFrame*/) {}
    // A complete header arrived (heartbeats included): the peer is alive.
    virtual void onHeader() {}
    // A header-only frame of type HeartRequest; return false to stop reading.
    virtual bool onHeartRequest() = 0;
    // A data frame; the body is valid only during the call. Return false to stop reading.
    virtual bool onFrame(const char* body, int bodyLength, int type) = 0;
    // Every frame of one received block has been handed over.
    virtual void onBatchEnd() {}

protected:
    ~FrameSink() = default;
};

class FrameReader {
public:
    enum class Verdict {
        More,      // go on reading
        Stopped,   // the sink asked to stop
        BadHeader, // length below 12, above the maximum, or a wrong magic: the stream is abandoned
        OverBudget // the frame needs more room than the shared budget has left
    };

    FrameReader(uint32_t maxFrameLength, std::size_t bufferSize, RecvBudget* budget = nullptr);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Where the next received bytes go; empty only when the budget refused the room (OverBudget).
    std::pair<char*, std::size_t> space();
    // `n` bytes were written into space(): hand every complete frame to the sink.
    Verdict commit(std::size_t n, FrameSink& sink);
    // Copies `data` through space()/commit() in as many steps as needed.
    Verdict feed(const void* data, std::size_t n, FrameSink& sink);

    // True while part of a frame (header or body) is waiting for more bytes.
    bool midFrame() const { return m_end != m_pos; }
    // Complete headers seen so far, heartbeats included.
    uint64_t headerCount() const { return m_headerCount; }
    // Complete frames seen so far, heartbeats included.
    uint64_t frameCount() const { return m_frameCount; }
    std::size_t capacity() const { return m_capacity; }

private:
    bool makeRoom();
    bool reallocate(std::size_t capacity);
    std::size_t beyondDefault(std::size_t capacity) const {
        return capacity > m_defaultCapacity ? capacity - m_defaultCapacity : 0;
    }

    const uint32_t m_maxFrameLength;
    const std::size_t m_defaultCapacity;
    RecvBudget* const m_budget;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_pos = 0;        // start of the first frame not yet handed over
    std::size_t m_end = 0;        // end of the received bytes
    uint32_t m_pendingLength = 0; // length of the frame at m_pos once its header has been seen
    uint64_t m_headerCount = 0;
    uint64_t m_frameCount = 0;
};

} // namespace Pellith
