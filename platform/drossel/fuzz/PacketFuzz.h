#pragma once
// One fuzz input for the library's packet decoding: byte 0 picks the channel (even: chat,
// odd: file), bytes 1-4 the packet type, the rest is the frame body.
#include <cstddef>
#include <cstdint>

namespace drossel_fuzz {
int decodeOne(const uint8_t* data, std::size_t size);
}
