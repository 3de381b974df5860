#pragma once
// MD5 (RFC 1321).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaly {

std::array<std::uint8_t, 16> md5(const void* data, std::size_t length);

} // namespace tessaly
