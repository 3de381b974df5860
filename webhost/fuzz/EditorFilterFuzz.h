#pragma once
// One fuzz case for the editor's filter: the bytes (UTF-8) as pasted HTML, or as a loaded
// document when the first byte is odd. Aborts when a second pass changes the result, or the
// result, parsed again as the editor parses it, holds a script or other dangerous element, an
// on* attribute, or a script address. Needs a QApplication.
#include <cstddef>
#include <cstdint>

namespace editor_fuzz {
void filterOne(const std::uint8_t* data, std::size_t size);
}
