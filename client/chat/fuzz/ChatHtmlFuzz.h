#pragma once
// One fuzz case for the incoming rewrite of chat messages: the bytes as a peer's message HTML
// (UTF-8, or UTF-16 units when the first byte is odd). Aborts when a second pass changes the
// result, or the result holds anything but the allowed tags and attributes: no script, no on*
// handler but the picture viewer's own, no script address, no picture from outside the
// application folder.
#include <cstddef>
#include <cstdint>

namespace chat_fuzz {
void rewriteOne(const std::uint8_t* data, std::size_t size);
}
