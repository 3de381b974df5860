#include "win32/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// What a lossy conversion puts in place of what does not convert: its bytes in the target
// encoding, and how many input bytes the unconvertible character at `at` takes.
struct Replacement {
    std::string_view bytes;
    std::size_t (*width)(const char* at, std::size_t left);
};

// A GBK byte that cannot start a character stands alone; a lead byte takes a byte that
// could be its second with it (an unassigned pair is one character).
std::size_t gbkWidth(const char* at, std::size_t left) {
    const auto lead = static_cast<unsigned char>(at[0]);
    if (left < 2 || !isGbkLeadByte(lead))
        return 1;
    const auto trail = static_cast<unsigned char>(at[1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// A surrogate pair is one character; a lone surrogate or any other unit one.
std::size_t utf16Width(const char* at, std::size_t left) {
    if (left < 4)
        return left < 2 ? left : 2;
    char16_t first, second;
    std::memcpy(&first, at, 2);
    std::memcpy(&second, at + 2, 2);
    return first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF ? 4 : 2;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::string_view kUtf16Question("?\0", 2);
#else
constexpr std::string_view kUtf16Question("\0?", 2);
#endif
constexpr Replacement kIntoUtf16{kUtf16Question, gbkWidth};
constexpr Replacement kIntoGbk{"?", utf16Width};

// Converts `size` bytes with a descriptor opened for this call, so no state is shared
// between threads. Output grows as needed; nothing is written into a fixed buffer.
// Without a replacement the first character that does not convert fails the whole text.
std::optional<std::string> convert(const char* from, const char* to, const char* data, std::size_t size,
                                   const Replacement* replacement = nullptr) {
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
        // EILSEQ (not representable / invalid) or EINVAL (cut-off sequence)
        if (!replacement) {
            ok = false;
            break;
        }
        const std::size_t skip = std::min(inLeft, replacement->width(in, inLeft));
        in += skip;
        inLeft -= skip;
        if (out.size() < done + replacement->bytes.size())
            out.resize((done + replacement->bytes.size()) * 2);
        out.replace(done, replacement->bytes.size(), replacement->bytes);
        done += replacement->bytes.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(done);
    return out;
}

std::optional<std::u16string> toU16(const char* from, std::string_view bytes,
                                    const Replacement* replacement = nullptr) {
    auto raw = convert(from, kUtf16, bytes.data(), bytes.size(), replacement);
    if (!raw || raw->size() % 2 != 0)
        return std::nullopt;
    std::u16string out(raw->size() / 2, u'\0');
    raw->copy(reinterpret_cast<char*>(out.data()), raw->size());
    return out;
}

std::optional<std::string> fromU16(const char* to, std::u16string_view text,
                                   const Replacement* replacement = nullptr) {
    return convert(kUtf16, to, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t),
                   replacement);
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
    return toU16(kGbk, gbk, &kIntoUtf16).value_or(std::u16string());
}

std::string toGbk(std::u16string_view text) {
    return fromU16(kGbk, text, &kIntoGbk).value_or(std::string());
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
