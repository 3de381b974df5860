#pragma once
// The 12-byte frame header shared by the TCP client and server, and the heartbeat types.
// Every field is a 32-bit integer stored little-endian; nothing is in network byte order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

struct PacketHeader {
    int32_t magic;
    int32_t length; // whole frame: 12 + body length
    int32_t type;
};
static_assert(sizeof(PacketHeader) == 12, "frame header is 12 bytes");
static_assert(offsetof(PacketHeader, length) == 4 && offsetof(PacketHeader, type) == 8, "header layout");

// A header-only frame with one of these types is a heartbeat.
enum EnHeartType { HeartRequest = 0, HeartReply = 1 };

namespace Pellith {

constexpr int32_t kPacketMagic = 0x00ABCDEF;
constexpr uint32_t kHeaderSize = sizeof(PacketHeader);

inline void storeLe32(char* out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>((v >> 8) & 0xFF);
    out[2] = static_cast<char>((v >> 16) & 0xFF);
    out[3] = static_cast<char>((v >> 24) & 0xFF);
}

inline int32_t loadLe32(const char* in) {
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

inline PacketHeader decodeHeader(const char* bytes) {
    return PacketHeader{loadLe32(bytes), loadLe32(bytes + 4), loadLe32(bytes + 8)};
}

// Whether a body can go out as one frame: a length of 0 or more, data for any bytes, and the
// whole frame within `maxFrameLength`.
inline bool bodyFits(const void* body, int length, uint32_t maxFrameLength) {
    return length >= 0 && (length == 0 || body) &&
           static_cast<uint64_t>(length) + kHeaderSize <= maxFrameLength;
}

// The 12 header bytes of a frame: magic, 12 + body length, type.
inline void writeHeader(char* out, uint32_t bodyLength, int32_t type) {
    storeLe32(out, kPacketMagic);
    storeLe32(out + 4, static_cast<int32_t>(kHeaderSize + bodyLength));
    storeLe32(out + 8, type);
}

// One contiguous buffer: header (magic, 12 + length, type) followed by a copy of the body.
inline std::unique_ptr<char[]> buildFrame(const void* body, uint32_t bodyLength, int32_t type) {
    std::unique_ptr<char[]> frame(new char[kHeaderSize + bodyLength]);
    writeHeader(frame.get(), bodyLength, type);
    if (bodyLength > 0)
        std::memcpy(frame.get() + kHeaderSize, body, bodyLength);
    return frame;
}

} // namespace Pellith
