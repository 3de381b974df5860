/*
 * Keeps received bytes between m_pos and m_end. commit() hands each complete frame to the sink in
 * place, and makeRoom() keeps free space behind those bytes by compacting or growing the buffer.
 * Capacity above the default is charged to the optional budget and given back when the buffer
 * shrinks or is destroyed. commit() records a body frame's length in m_pendingLength, and
 * makeRoom() uses it to size growth.
 */
#include "FrameReader.h"

#include <algorithm>
#include <cstring>

namespace Pellith {

// Both limits are raised to at least one header, so a header always fits and every accepted length
// can hold one.
FrameReader::FrameReader(uint32_t maxFrameLength, std::size_t bufferSize, RecvBudget* budget)
    : m_maxFrameLength(std::max<uint32_t>(maxFrameLength, kHeaderSize)),
      m_defaultCapacity(std::max<std::size_t>(bufferSize, kHeaderSize)), m_budget(budget) {
    reallocate(m_defaultCapacity);
}

FrameReader::~FrameReader() {
    if (m_budget)
        m_budget->give(beyondDefault(m_capacity));
}

// Only the part of each capacity above the default is charged: with a default of 4096, growing
// from 4096 to 8192 takes 4096 from the budget. A refused take returns false and leaves the old
// buffer untouched; otherwise the held bytes move to the front of the new buffer.
bool FrameReader::reallocate(std::size_t capacity) {
    if (m_budget) {
        const std::size_t before = beyondDefault(m_capacity);
        const std::size_t after = beyondDefault(capacity);
        if (after > before && !m_budget->take(after - before))
            return false;
        if (after < before)
            m_budget->give(before - after);
    }
    std::unique_ptr<char[]> other(new char[capacity]);
    const std::size_t held = m_end - m_pos;
    if (held > 0)
        std::memcpy(other.get(), m_buffer.get() + m_pos, held);
    m_buffer = std::move(other);
    m_capacity = capacity;
    m_pos = 0;
    m_end = held;
    return true;
}

// Ensures a useful amount of free space behind the held bytes. A frame longer than the buffer
// makes it grow, doubling, only once the buffer is full.
bool FrameReader::makeRoom() {
    const std::size_t held = m_end - m_pos;
    if (held == 0) {
        m_pos = m_end = 0;
        if (m_capacity > m_defaultCapacity)
            reallocate(m_defaultCapacity); // give back what a long frame needed
        return true;
    }
    const std::size_t need = m_pendingLength ? m_pendingLength : kHeaderSize;
    // Move the partial frame to the front when the frame would not fit behind it, or when
    // the free tail has become small.
    if (m_pos > 0 && (m_capacity - m_pos < need || m_capacity - m_end < m_capacity / 4)) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, held);
        m_pos = 0;
        m_end = held;
    }
    if (m_end < m_capacity)
        return true;
    // This is reached only with a full, compacted buffer holding less than `need`, so the new
    // capacity is always larger. For a 10000-byte frame in a 4096-byte buffer, growth goes to
    // 8192, then to 10000 once that is full.
    return reallocate(std::min<std::size_t>(need, m_capacity * 2));
}

std::pair<char*, std::size_t> FrameReader::space() {
    if (!makeRoom())
        return {nullptr, 0};
    return {m_buffer.get() + m_end, m_capacity - m_end};
}

FrameReader::Verdict FrameReader::commit(std::size_t n, FrameSink& sink) {
    m_end += n;
    for (;;) {
        const std::size_t held = m_end - m_pos;
        const char* at = m_buffer.get() + m_pos;
        if (m_pendingLength == 0) {
            if (held < kHeaderSize)
                return Verdict::More;
            const PacketHeader header = decodeHeader(at);
            ++m_headerCount;
            sink.onHeader();
            const auto length = static_cast<uint32_t>(header.length);
            // Header-only frames are consumed before the sink runs, so a Stopped return still
            // leaves them handed over. HeartReply frames reach only onHeader.
            if (length == kHeaderSize) {
                m_pos += kHeaderSize;
                ++m_frameCount;
                bool goOn = true;
                if (header.type == HeartRequest)
                    goOn = sink.onHeartRequest();
                else if (header.type != HeartReply)
                    goOn = sink.onFrame(at + kHeaderSize, 0, header.type);
                if (!goOn)
                    return Verdict::Stopped;
                continue;
            }
            // Checked before any buffer is taken for the body.
            if (length < kHeaderSize || length > m_maxFrameLength || header.magic != kPacketMagic)
                return Verdict::BadHeader;
            m_pendingLength = length;
        }
        // m_pendingLength stays set across calls, so makeRoom() knows how much the frame still
        // needs.
        if (held < m_pendingLength)
            return Verdict::More;
        const uint32_t length = m_pendingLength;
        m_pendingLength = 0;
        m_pos += length;
        ++m_frameCount;
        if (!sink.onFrame(at + kHeaderSize, static_cast<int>(length - kHeaderSize), loadLe32(at + 8)))
            return Verdict::Stopped;
    }
}

FrameReader::Verdict FrameReader::feed(const void* data, std::size_t n, FrameSink& sink) {
    const char* from = static_cast<const char*>(data);
    Verdict verdict = Verdict::More;
    // Stops at the first verdict other than More; input after that point is not copied.
    while (n > 0 && verdict == Verdict::More) {
        auto [to, room] = space();
        if (room == 0)
            return Verdict::OverBudget;
        const std::size_t step = std::min(room, n);
        std::memcpy(to, from, step);
        from += step;
        n -= step;
        verdict = commit(step, sink);
    }
    return verdict;
}

} // namespace Pellith
