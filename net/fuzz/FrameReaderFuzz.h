#pragma once
// One fuzz case for the frame reader: the stream is fed in pieces whose sizes follow from the
// input, and everything the reader hands over is compared with a plain parse of the whole
// stream at once. Aborts on any difference.
#include <cstddef>
#include <cstdint>

namespace Pellith {
void fuzzFrameReader(const uint8_t* data, std::size_t size);
}
