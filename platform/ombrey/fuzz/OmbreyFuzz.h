#pragma once
// One fuzz case for the XML library: the bytes as a forum reply, parsed and read as the client
// reads replies. Aborts when the tree is deeper than the parse allows, a read runs past its
// buffer, or a small document's tree differs from the one TinyXML's own parse builds.
#include <cstddef>
#include <cstdint>

namespace ombrey_fuzz {
void parseOne(const std::uint8_t* data, std::size_t size);
}
