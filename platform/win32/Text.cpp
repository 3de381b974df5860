#include "win32/Text.h"

#include <cerrno>
#include <iconv.h>
#include <optional>

namespace platform {
namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif
// GBK, not GB18030: a character outside GBK must fail instead of becoming a four-byte sequence.
constexpr const char* kGbk = "GBK";
constexpr const char* kUtf8 = "UTF-8";

// Converts `size` bytes with a descriptor opened for this call, so no state is shared
// between threads. Output grows as needed; nothing is written into a fixed buffer.
std::optional<std::string> convert(const char* from, const char* to, const char* data, std::size_t size) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(size * 2 + 16, '\0');
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    std::size_t done = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* dst = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ (not representable / invalid) or EINVAL (cut-off sequence)
        break;
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(done);
    return out;
}

std::optional<std::u16string> toU16(const char* from, std::string_view bytes) {
    auto raw = convert(from, kUtf16, bytes.data(), bytes.size());
    if (!raw || raw->size() % 2 != 0)
        return std::nullopt;
    std::u16string out(raw->size() / 2, u'\0');
    raw->copy(reinterpret_cast<char*>(out.data()), raw->size());
    return out;
}

std::optional<std::string> fromU16(const char* to, std::u16string_view text) {
    return convert(kUtf16, to, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

} // namespace

bool gbkToUtf16(std::string_view gbk, std::u16string& out) {
    auto r = toU16(kGbk, gbk);
    out = r ? std::move(*r) : std::u16string();
    return r.has_value();
}

bool utf16ToGbk(std::u16string_view text, std::string& out) {
    auto r = fromU16(kGbk, text);
    out = r ? std::move(*r) : std::string();
    return r.has_value();
}

std::u16string fromGbk(std::string_view gbk) {
    return toU16(kGbk, gbk).value_or(std::u16string());
}

std::string toGbk(std::u16string_view text) {
    return fromU16(kGbk, text).value_or(std::string());
}

std::u16string fromUtf8(std::string_view utf8) {
    return toU16(kUtf8, utf8).value_or(std::u16string());
}

std::string toUtf8(std::u16string_view text) {
    return fromU16(kUtf8, text).value_or(std::string());
}

std::string gbkToUtf8(std::string_view gbk) {
    return convert(kGbk, kUtf8, gbk.data(), gbk.size()).value_or(std::string());
}

std::string utf8ToGbk(std::string_view utf8) {
    return convert(kUtf8, kGbk, utf8.data(), utf8.size()).value_or(std::string());
}

std::size_t u16len(const char16_t* text) {
    if (!text)
        return 0;
    return std::char_traits<char16_t>::length(text);
}

} // namespace platform
