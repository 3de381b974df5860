// Conversions between GBK and UTF-16 into caller-provided buffers.
#include "tessaly/Tessaly.h"

#include "win32/Text.h"

#include <cstring>
#include <string>

int Tessaly::AnsiToUnicode(const char* source, WCHAR* destination) {
    if (!destination)
        return 1;
    const std::u16string wide = source ? platform::fromGbk(source) : std::u16string();
    // The caller's buffer must hold the whole converted text plus terminator; a null source writes
    // an empty string, and the result is 1 in every case.
    std::memcpy(destination, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return 1;
}

int Tessaly::UnicodeToAnsi(const WCHAR* source, char* destination) {
    if (!destination)
        return 1;
    const std::string ansi =
        source ? platform::toGbk(std::u16string_view(source, platform::u16len(source))) : std::string();
    std::memcpy(destination, ansi.c_str(), ansi.size() + 1);
    return 1;
}

void Tessaly::str_cpyw(WCHAR* destination, const WCHAR* source) {
    if (!destination)
        return;
    const std::size_t length = platform::u16len(source);
    // memmove allows source and destination to overlap; a null source has length 0, so only the
    // terminator is written.
    if (length)
        std::memmove(destination, source, length * sizeof(WCHAR));
    destination[length] = 0;
}

int Tessaly::getWCharSize(const WCHAR* text) {
    const std::size_t length = platform::u16len(text);
    // Byte size including the terminator: "ab" gives 6, while an empty or null text gives 0 rather
    // than 2.
    return length ? static_cast<int>((length + 1) * sizeof(WCHAR)) : 0;
}
