/*
 * Stateless helpers. Base64 packs each 3 input bytes into 4 alphabet characters and back, and
 * CURLEncode escapes byte by byte by a fixed rule. getIntParam reads one decimal parameter from a
 * copy of a link's query, and the GBK conversions go through the platform layer. Decoding GBK for
 * Qt first tries the strict conversion of the whole text and only walks it character by character
 * when that fails, so valid text never takes the lenient path.
 */
#include "core/TextEncodings.h"

#include "win32/Text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char* const Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The characters CURLEncode always escapes, besides the bytes outside 33..122.
const char* const UrlUnsafe = "\"<>%\\^[]`+$,@:;/!#?=&";

// Only reached for characters isBase64Char accepted, so the pointer difference is the 6-bit value
// 0..63.
int base64Value(char c) {
    return static_cast<int>(std::strchr(Base64Alphabet, c) - Base64Alphabet);
}

bool mustEscape(unsigned char byte) {
    // Through signed char every byte from 0x80 up is negative and so below 33, which means all
    // non-ASCII bytes are escaped, as are blanks and control bytes; 123..127 exceed 122.
    const auto value = static_cast<signed char>(byte);
    return value < 33 || value > 122 || std::strchr(UrlUnsafe, byte) != nullptr;
}

// Decodes one character of GBK: one byte below 0x80, else a lead and a trail byte.
std::u16string decodeLenient(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
            continue;
        }
        std::u16string ch;
        // A lead byte without a valid trail becomes one U+FFFD and only that byte is consumed, so
        // the next byte is tried afresh; a lead byte at the very end never has a pair.
        if (i + 1 < bytes.size() && platform::gbkToUtf16(std::string_view(bytes).substr(i, 2), ch)) {
            out += ch;
            i += 2;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
        }
    }
    return out;
}

} // namespace

bool isBase64Char(char c) {
    // ASCII only: the locale's idea of a letter would let bytes outside the alphabet through.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string base64Encode(const char* bytes, int length) {
    std::string out;
    if (!bytes || length <= 0)
        return out;
    // Four characters per started group of three bytes: 5 bytes give (5+2)/3*4 = 8.
    out.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (int i = 0; i < length; i += 3) {
        const int left = length - i;
        // Missing bytes of the last group count as zero; with 5 bytes the second group has left =
        // 2, so it writes three characters and one '='.
        const unsigned v = in[i] << 16 | (left > 1 ? in[i + 1] << 8 : 0) | (left > 2 ? in[i + 2] : 0);
        out += Base64Alphabet[v >> 18 & 63];
        out += Base64Alphabet[v >> 12 & 63];
        out += left > 1 ? Base64Alphabet[v >> 6 & 63] : '=';
        out += left > 2 ? Base64Alphabet[v & 63] : '=';
    }
    return out;
}

std::string base64Decode(const std::string& text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding or any foreign character ends the decoding, and everything after it is ignored.
        if (c == '=' || !isBase64Char(c))
            break;
        bits = bits << 6 | static_cast<unsigned>(base64Value(c));
        if (++count == 4) {
            out += static_cast<char>(bits >> 16 & 0xFF);
            out += static_cast<char>(bits >> 8 & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // A partial group: 2 characters carry 12 bits, whose top 8 make one byte; 3 characters carry
    // 18 bits and make two; a single character's 6 bits make no byte.
    if (count == 2) {
        out += static_cast<char>(bits >> 4 & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>(bits >> 10 & 0xFF);
        out += static_cast<char>(bits >> 2 & 0xFF);
    }
    return out;
}

std::string CURLEncode::encode(const std::string& text) const {
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (mustEscape(byte)) {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int getIntParam(const char* url, const char* name) {
    if (!url || !name)
        return 0;
    const char* query = std::strchr(url, '?');
    if (!query)
        return 0;
    // The '?' becomes '&', so the first parameter is found by the same "&name=" search as the
    // rest: for "p?id=5&x=7" the copy is "&id=5&x=7", and name "x" finds "7".
    std::string copy(query, std::min<std::size_t>(std::strlen(query), 1023));
    copy[0] = '&';
    const std::string key = "&" + std::string(name).substr(0, 77) + "=";
    const std::size_t at = copy.find(key);
    if (at == std::string::npos)
        return 0;
    const char* value = copy.c_str() + at + key.size();
    while (*value == ' ' || *value == '\t')
        ++value;
    // Text that does not start with digits (after an optional sign) reads as 0, and values beyond
    // int are clamped to INT_MIN or INT_MAX instead of wrapping.
    const long number = std::strtol(value, nullptr, 10);
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

const CodePageConverter& CodePageConverter::instance() {
    // Built once on first use; a function-local static is initialised thread-safely, so any thread
    // may call this.
    static const CodePageConverter converter;
    return converter;
}

std::u16string CodePageConverter::ansiToUnicode(const std::string& text) const {
    return platform::fromGbk(text);
}

std::string CodePageConverter::unicodeToAnsi(const std::u16string& text) const {
    return platform::toGbk(text);
}

QString fromAnsi(const QByteArray& gbk) {
    const std::string bytes = gbk.toStdString();
    // Like the toolkit's codec: a byte that is not GBK becomes U+FFFD.
    std::u16string text;
    if (!platform::gbkToUtf16(bytes, text))
        text = decodeLenient(bytes);
    return QString::fromStdU16String(text);
}

QByteArray toAnsi(const QString& text) {
    return QByteArray::fromStdString(CodePageConverter::instance().unicodeToAnsi(text.toStdU16String()));
}
