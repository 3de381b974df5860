#pragma once
// Text conversions. The "system code page" of this system is always CP936 (GBK);
// file names on this platform are UTF-8.
#include <string>
#include <string_view>

namespace platform {

// Strict forms, for checks and for names that must not change:
// GBK bytes -> UTF-16. False (and `out` emptied) when the bytes are not valid GBK.
bool gbkToUtf16(std::string_view gbk, std::u16string& out);
// UTF-16 -> GBK bytes. False (and `out` emptied) when a character has no GBK form.
bool utf16ToGbk(std::u16string_view text, std::string& out);

// Text forms, as the Windows conversions behave: what converts is kept, and each character
// that does not (a byte sequence that is not GBK, a character GBK lacks, a lone surrogate)
// becomes '?'.
std::u16string fromGbk(std::string_view gbk);
std::string toGbk(std::u16string_view text);

// UTF-8 <-> UTF-16, for paths and Qt-free code. Invalid input gives an empty result.
std::u16string fromUtf8(std::string_view utf8);
std::string toUtf8(std::u16string_view text);

// GBK <-> UTF-8, for 8-bit paths in the system code page. Strict: empty when a character
// does not convert, so that a path never turns into another one.
std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

// The first byte of a GBK double-byte character. The second byte may be any byte from 0x40
// up, so it can look like ASCII ('\\', ']', a letter).
inline bool isGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Length of a NUL-terminated UTF-16 text (0 for null).
std::size_t u16len(const char16_t* text);

} // namespace platform
