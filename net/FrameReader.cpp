#include "FrameReader.h"

#include <algorithm>
#include <cstring>

namespace Pellith {

FrameReader::FrameReader(uint32_t maxFrameLength, std::size_t bufferSize)
    : m_maxFrameLength(std::max<uint32_t>(maxFrameLength, kHeaderSize)),
      m_defaultCapacity(std::max<std::size_t>(bufferSize, kHeaderSize)) {
    reallocate(m_defaultCapacity);
}

void FrameReader::reallocate(std::size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    const std::size_t held = m_end - m_pos;
    if (held > 0)
        std::memcpy(bigger.get(), m_buffer.get() + m_pos, held);
    m_buffer = std::move(bigger);
    m_capacity = capacity;
    m_pos = 0;
    m_end = held;
}

// Ensures the frame at m_pos fits behind m_pos and that a useful amount of space is free.
void FrameReader::makeRoom() {
    const std::size_t held = m_end - m_pos;
    if (held == 0) {
        m_pos = m_end = 0;
        if (m_capacity > m_defaultCapacity)
            reallocate(m_defaultCapacity); // give back what a long frame needed
        return;
    }
    const std::size_t need = m_pendingLength ? m_pendingLength : kHeaderSize;
    if (need > m_capacity) {
        reallocate(need);
        return;
    }
    // Move the partial frame to the front when the frame would not fit behind it, or when
    // the free tail has become small.
    if (m_capacity - m_pos < need || m_capacity - m_end < m_capacity / 4) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, held);
        m_pos = 0;
        m_end = held;
    }
}

std::pair<char*, std::size_t> FrameReader::space() {
    makeRoom();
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
            if (length == kHeaderSize) {
                m_pos += kHeaderSize;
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
        if (held < m_pendingLength)
            return Verdict::More;
        const uint32_t length = m_pendingLength;
        m_pendingLength = 0;
        m_pos += length;
        if (!sink.onFrame(at + kHeaderSize, static_cast<int>(length - kHeaderSize), loadLe32(at + 8)))
            return Verdict::Stopped;
    }
}

FrameReader::Verdict FrameReader::feed(const void* data, std::size_t n, FrameSink& sink) {
    const char* from = static_cast<const char*>(data);
    Verdict verdict = Verdict::More;
    while (n > 0 && verdict == Verdict::More) {
        auto [to, room] = space();
        const std::size_t step = std::min(room, n);
        std::memcpy(to, from, step);
        from += step;
        n -= step;
        verdict = commit(step, sink);
    }
    return verdict;
}

} // namespace Pellith
