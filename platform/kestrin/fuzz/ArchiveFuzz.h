#pragma once
// One fuzz case for the archive reader: the bytes as an archive, unpacked into a fresh folder.
// Aborts when anything lands outside that folder or a link is made.
#include <cstddef>
#include <cstdint>

namespace kestrin_fuzz {
void unpackOne(const std::uint8_t* data, std::size_t size);
}
