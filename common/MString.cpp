#include "MString.h"

#include "Buffers.h"
#include "text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace tessaly {

void* allocZeroed(std::size_t bytes) {
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* resizeBlock(void* block, std::size_t bytes) {
    void* grown = std::realloc(block, bytes ? bytes : 1);
    if (!grown)
        throw std::bad_alloc();
    return grown;
}

void releaseBlock(void* block) {
    std::free(block);
}

} // namespace tessaly

namespace {

char* copyAnsi(const char* text, std::size_t length) {
    char* buf = static_cast<char*>(tessaly::allocZeroed(length + 1));
    if (length)
        std::memcpy(buf, text, length);
    return buf;
}

WCHAR* copyWide(const WCHAR* text, std::size_t length) {
    WCHAR* buf = static_cast<WCHAR*>(tessaly::allocZeroed((length + 1) * sizeof(WCHAR)));
    if (length)
        std::memcpy(buf, text, length * sizeof(WCHAR));
    return buf;
}

std::size_t ansiLength(const char* text) {
    return text ? std::strlen(text) : 0;
}

std::size_t wideLength(const WCHAR* text) {
    return platform::u16len(text);
}

WCHAR* ansiToNewUnicode(const char* text) {
    if (!text)
        return nullptr;
    std::u16string wide;
    if (!platform::gbkToUtf16(text, wide))
        return nullptr;
    return copyWide(wide.data(), wide.size());
}

char* unicodeToNewAnsi(const WCHAR* text) {
    if (!text)
        return nullptr;
    std::string ansi;
    if (!platform::utf16ToGbk(std::u16string_view(text, wideLength(text)), ansi))
        return nullptr;
    return copyAnsi(ansi.data(), ansi.size());
}

} // namespace

// ---- MString ----

MString::MString(const char* text) : m_buf(copyAnsi(text, ansiLength(text))) {}

MString::MString(const MString& other)
    : m_buf(other.m_buf ? copyAnsi(other.m_buf, ansiLength(other.m_buf)) : nullptr) {}

MString::~MString() {
    tessaly::releaseBlock(m_buf);
    m_buf = nullptr;
}

MString& MString::operator=(const char* text) {
    const std::size_t length = ansiLength(text);
    if (length == 0)
        return *this;
    char* copy = copyAnsi(text, length); // before the release: `text` may be our own buffer
    tessaly::releaseBlock(m_buf);
    m_buf = copy;
    return *this;
}

MString& MString::operator=(const MString& other) {
    if (this == &other)
        return *this;
    char* copy = copyAnsi(other.m_buf, ansiLength(other.m_buf));
    tessaly::releaseBlock(m_buf);
    m_buf = copy;
    return *this;
}

MString MString::operator+(const MString& other) const {
    if (!m_buf)
        return other;
    if (!other.m_buf)
        return *this;
    const std::size_t own = length();
    const std::size_t more = other.length();
    MString sum;
    tessaly::releaseBlock(sum.m_buf);
    sum.m_buf = static_cast<char*>(tessaly::allocZeroed(own + more + 1));
    std::memcpy(sum.m_buf, m_buf, own);
    std::memcpy(sum.m_buf + own, other.m_buf, more);
    return sum;
}

MString& MString::operator+=(const MString& other) {
    if (!other.m_buf || other.length() == 0)
        return *this;
    MString sum = *this + other;
    std::swap(m_buf, sum.m_buf);
    return *this;
}

bool MString::operator==(const MString& other) const {
    const std::size_t own = length();
    return own == other.length() &&
           std::memcmp(c_str() ? c_str() : "", other.c_str() ? other.c_str() : "", own) == 0;
}

char& MString::operator[](unsigned index) {
    if (!m_buf)
        m_buf = copyAnsi(nullptr, 0);
    return index > length() ? m_buf[0] : m_buf[index];
}

std::size_t MString::length() const {
    return ansiLength(m_buf);
}
std::size_t MString::size() const {
    return length();
}
bool MString::empty() const {
    return length() == 0;
}
const char* MString::c_str() const {
    return m_buf;
}

WCHAR* MString::toUnicode() {
    WCHAR* wide = _AnsiToUnicode(m_buf);
    if (!wide) // null or not valid GBK: an empty UTF-16 text
        wide = copyWide(nullptr, 0);
    tessaly::releaseBlock(m_buf);
    m_buf = reinterpret_cast<char*>(wide);
    return wide;
}

void MString::aa() {
    tessaly::releaseBlock(m_buf);
    m_buf = copyAnsi(nullptr, 0);
}

WCHAR* MString::_AnsiToUnicode(const char* text) {
    return ansiToNewUnicode(text);
}
char* MString::_UnicodeToAnsi(const WCHAR* text) {
    return unicodeToNewAnsi(text);
}

// ---- MStringW ----

MStringW::MStringW(const WCHAR* text) : m_buf(copyWide(text, wideLength(text))) {}

MStringW::MStringW(const MStringW& other)
    : m_buf(other.m_buf ? copyWide(other.m_buf, wideLength(other.m_buf)) : nullptr) {}

MStringW::~MStringW() {
    tessaly::releaseBlock(m_buf);
}

MStringW& MStringW::operator=(const WCHAR* text) {
    const std::size_t length = wideLength(text);
    if (length == 0)
        return *this;
    WCHAR* copy = copyWide(text, length);
    tessaly::releaseBlock(m_buf);
    m_buf = copy;
    return *this;
}

MStringW& MStringW::operator=(const MStringW& other) {
    if (this == &other)
        return *this;
    WCHAR* copy = other.m_buf ? copyWide(other.m_buf, wideLength(other.m_buf)) : nullptr;
    tessaly::releaseBlock(m_buf);
    m_buf = copy;
    return *this;
}

MStringW MStringW::operator+(const MStringW& other) const {
    if (!m_buf)
        return other;
    if (!other.m_buf)
        return *this;
    const std::size_t own = length();
    const std::size_t more = other.length();
    MStringW sum;
    tessaly::releaseBlock(sum.m_buf);
    sum.m_buf = static_cast<WCHAR*>(tessaly::allocZeroed((own + more + 1) * sizeof(WCHAR)));
    std::memcpy(sum.m_buf, m_buf, own * sizeof(WCHAR));
    std::memcpy(sum.m_buf + own, other.m_buf, more * sizeof(WCHAR));
    return sum;
}

MStringW& MStringW::operator+=(const MStringW& other) {
    if (!other.m_buf || other.length() == 0)
        return *this;
    MStringW sum = *this + other;
    std::swap(m_buf, sum.m_buf);
    return *this;
}

bool MStringW::operator==(const MStringW& other) const {
    const std::size_t own = length();
    if (own != other.length())
        return false;
    return own == 0 || std::memcmp(m_buf, other.m_buf, own * sizeof(WCHAR)) == 0;
}

WCHAR& MStringW::operator[](unsigned index) {
    if (!m_buf)
        m_buf = copyWide(nullptr, 0);
    return index > length() ? m_buf[0] : m_buf[index];
}

std::size_t MStringW::length() const {
    return wideLength(m_buf);
}
std::size_t MStringW::size() const {
    return length();
}
bool MStringW::empty() const {
    return length() == 0;
}
const WCHAR* MStringW::c_str() const {
    return m_buf;
}

char* MStringW::toAnsi() {
    char* ansi = _UnicodeToAnsi(m_buf);
    const std::size_t needed = ansi ? std::strlen(ansi) + 1 : 1;
    const std::size_t capacity = m_buf ? (length() + 1) * sizeof(WCHAR) : 0;
    if (needed > capacity) {
        tessaly::releaseBlock(m_buf);
        m_buf = static_cast<WCHAR*>(tessaly::allocZeroed(needed));
    }
    char* bytes = reinterpret_cast<char*>(m_buf);
    if (ansi)
        std::memcpy(bytes, ansi, needed);
    else // no GBK form: an empty text
        bytes[0] = '\0';
    tessaly::releaseBlock(ansi);
    return bytes;
}

WCHAR* MStringW::_AnsiToUnicode(const char* text) {
    return ansiToNewUnicode(text);
}
char* MStringW::_UnicodeToAnsi(const WCHAR* text) {
    return unicodeToNewAnsi(text);
}
