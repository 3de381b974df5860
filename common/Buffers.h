#pragma once
// Heap buffers handed out by this library: allocated and released only here, so that the
// allocation and the release always happen in the same heap.
#include <cstddef>

namespace tessaly {

// A zero-filled block of `bytes` bytes (at least one); throws std::bad_alloc on failure.
void* allocZeroed(std::size_t bytes);
// Resizes a block from allocZeroed (new bytes are not cleared); throws std::bad_alloc.
void* resizeBlock(void* block, std::size_t bytes);
void releaseBlock(void* block);

} // namespace tessaly
