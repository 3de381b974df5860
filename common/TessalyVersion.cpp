// Version numbers, escaping for quoted strings, MD5 in hexadecimal.
#include "tessaly/Tessaly.h"

#include "Buffers.h"
#include "tessaly/Md5.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

int Tessaly::str_verison_to_int(const char* text) {
    if (!text)
        return 0;
    const std::size_t n = std::strlen(text);
    int sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Every byte counts as a signed value weighted by its place; the power of ten is
        // rounded to single precision as the stored version numbers were computed that way.
        const float power = static_cast<float>(std::pow(10.0, static_cast<double>(n - 1 - i)));
        const double next = static_cast<signed char>(text[i]) * static_cast<double>(power) + sum;
        // A step beyond the 32-bit range (only texts longer than any version) gives INT_MIN.
        sum = (next >= INT_MIN && next < 2147483648.0) ? static_cast<int>(next) : INT_MIN;
    }
    return sum;
}

char* Tessaly::addslashes(const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    char* out = nullptr;
    try {
        out = static_cast<char*>(tessaly::allocZeroed(length * 2 + 1));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '"' || text[i] == '\'' || text[i] == '\\')
            out[used++] = '\\';
        out[used++] = text[i];
    }
    out[used] = '\0';
    try {
        return static_cast<char*>(tessaly::resizeBlock(out, used + 1));
    } catch (const std::bad_alloc&) {
        return out; // shrinking failed: the larger block is as good
    }
}

MString Tessaly::getMD5(const char* text) {
    const auto digest = tessaly::md5(text, text ? std::strlen(text) : 0);
    static const char digits[] = "0123456789abcdef";
    char hex[33] = {};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[i * 2] = digits[digest[i] >> 4];
        hex[i * 2 + 1] = digits[digest[i] & 0x0f];
    }
    return MString(hex);
}
