#include "FrameReader.h"

#include <algorithm>
#include <cstring>

namespace Pellith {

FrameReader::FrameReader(uint32_t maxFrameLength, std::size_t bufferSize)
    : maxFrameLength_(std::max<uint32_t>(maxFrameLength, kHeaderSize)),
      defaultCapacity_(std::max<std::size_t>(bufferSize, kHeaderSize)) {
    reallocate(defaultCapacity_);
}

void FrameReader::reallocate(std::size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    const std::size_t held = end_ - pos_;
    if (held > 0)
        std::memcpy(bigger.get(), buffer_.get() + pos_, held);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
    pos_ = 0;
    end_ = held;
}

// Ensures the frame at pos_ fits behind pos_ and that a useful amount of space is free.
void FrameReader::makeRoom() {
    const std::size_t held = end_ - pos_;
    if (held == 0) {
        pos_ = end_ = 0;
        if (capacity_ > defaultCapacity_)
            reallocate(defaultCapacity_); // give back what a long frame needed
        return;
    }
    const std::size_t need = pendingLength_ ? pendingLength_ : kHeaderSize;
    if (need > capacity_) {
        reallocate(need);
        return;
    }
    // Move the partial frame to the front when the frame would not fit behind it, or when
    // the free tail has become small.
    if (capacity_ - pos_ < need || capacity_ - end_ < capacity_ / 4) {
        std::memmove(buffer_.get(), buffer_.get() + pos_, held);
        pos_ = 0;
        end_ = held;
    }
}

std::pair<char*, std::size_t> FrameReader::space() {
    makeRoom();
    return {buffer_.get() + end_, capacity_ - end_};
}

FrameReader::Verdict FrameReader::commit(std::size_t n, FrameSink& sink) {
    end_ += n;
    for (;;) {
        const std::size_t held = end_ - pos_;
        const char* at = buffer_.get() + pos_;
        if (pendingLength_ == 0) {
            if (held < kHeaderSize)
                return Verdict::More;
            const PacketHeader header = decodeHeader(at);
            ++headerCount_;
            sink.onHeader();
            const auto length = static_cast<uint32_t>(header.length);
            if (length == kHeaderSize) {
                pos_ += kHeaderSize;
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
            if (length < kHeaderSize || length > maxFrameLength_ || header.magic != kPacketMagic)
                return Verdict::BadHeader;
            pendingLength_ = length;
        }
        if (held < pendingLength_)
            return Verdict::More;
        const uint32_t length = pendingLength_;
        pendingLength_ = 0;
        pos_ += length;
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
