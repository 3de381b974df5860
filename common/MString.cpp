/*
 * Heap strings for GBK text (MString) and UTF-16 text (MStringW), with one set of templated
 * helpers doing the work for both classes. Blocks come from the calloc/realloc/free wrappers in
 * tessaly, which throw bad_alloc instead of returning null. Each object owns one null-terminated
 * buffer, which may itself be null; length, comparison and appending treat a null buffer as empty
 * text. toUnicode and toAnsi convert in place and reuse m_buf for the other encoding.
 */
#include "tessaly/MString.h"

#include "Buffers.h"
#include "win32/Text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace tessaly {

void* allocZeroed(std::size_t bytes) {
    // A zero-byte request becomes one byte, so a null that calloc may return for size zero is
    // never mistaken for failure.
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* resizeBlock(void* block, std::size_t bytes) {
    // Size zero is raised to one for the same reason, since realloc with zero may free the block
    // and return null.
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

// The logic both string classes share; C is char for MString and WCHAR for MStringW.

template <typename C> std::size_t textLength(const C* text) {
    // A null text counts as length 0 everywhere below.
    return text ? std::char_traits<C>::length(text) : 0;
}

// A new zero-filled buffer holding `length` units of `text` and a terminator.
template <typename C> C* copyText(const C* text, std::size_t length) {
    // The block is zero-filled, so the terminator at index length is already present;
    // copyText(nullptr, 0) yields a one-unit empty string.
    C* buf = static_cast<C*>(tessaly::allocZeroed((length + 1) * sizeof(C)));
    if (length)
        std::memcpy(buf, text, length * sizeof(C));
    return buf;
}

template <typename C> C* copyText(const C* text) {
    return copyText(text, textLength(text));
}

// A non-empty text replaces the buffer; an empty or absent one leaves it unchanged.
template <typename C> void assignText(C*& buffer, const C* text) {
    const std::size_t length = textLength(text);
    if (length == 0)
        return;
    C* copy = copyText(text, length); // before the release: `text` may be our own buffer
    tessaly::releaseBlock(buffer);
    buffer = copy;
}

// A new buffer with both texts; both are non-null.
template <typename C> C* concatenated(const C* first, const C* second) {
    const std::size_t own = textLength(first);
    const std::size_t more = textLength(second);
    // Example: "ab" and "cde" need 6 units; the copies fill indexes 0 to 4, and index 5 keeps the
    // zero from allocZeroed as terminator.
    C* sum = static_cast<C*>(tessaly::allocZeroed((own + more + 1) * sizeof(C)));
    std::memcpy(sum, first, own * sizeof(C));
    std::memcpy(sum + own, second, more * sizeof(C));
    return sum;
}

// Appends a non-empty other text to the buffer.
template <typename C> void appendText(C*& buffer, const C* other) {
    if (textLength(other) == 0)
        return;
    // A null buffer simply receives a copy of the other text; free ignores the null passed to
    // releaseBlock.
    C* sum = buffer ? concatenated(buffer, other) : copyText(other);
    tessaly::releaseBlock(buffer);
    buffer = sum;
}

// An index beyond the length refers to the first unit, the length to the terminator.
template <typename C> C& unitAt(C*& buffer, unsigned index) {
    // A null buffer first gets an allocated empty text, so the returned reference always points
    // into owned memory. On "abc", index 3 gives the terminator and index 7 gives the 'a'.
    if (!buffer)
        buffer = copyText<C>(nullptr, 0);
    return index > textLength(buffer) ? buffer[0] : buffer[index];
}

template <typename C> bool sameText(const C* a, const C* b) {
    const std::size_t length = textLength(a);
    // Null and empty compare equal because both have length 0; memcmp is skipped for length 0.
    return length == textLength(b) && (length == 0 || std::memcmp(a, b, length * sizeof(C)) == 0);
}

WCHAR* ansiToNewUnicode(const char* text) {
    if (!text)
        return nullptr;
    // The UTF-16 result is copied into an allocZeroed block, so the caller releases it with
    // releaseBlock.
    const std::u16string wide = platform::fromGbk(text);
    return copyText(wide.data(), wide.size());
}

char* unicodeToNewAnsi(const WCHAR* text) {
    if (!text)
        return nullptr;
    const std::string ansi = platform::toGbk(std::u16string_view(text, textLength(text)));
    return copyText(ansi.data(), ansi.size());
}

} // namespace

// ---- MString ----

MString::MString(const char* text) : m_buf(copyText(text)) {}

// A null source stays null here, whereas the const char* constructor with null allocates an empty
// text.
MString::MString(const MString& other) : m_buf(other.m_buf ? copyText(other.m_buf) : nullptr) {}

MString::~MString() {
    tessaly::releaseBlock(m_buf);
    m_buf = nullptr;
}

MString& MString::operator=(const char* text) {
    assignText(m_buf, text);
    return *this;
}

MString& MString::operator=(const MString& other) {
    if (this == &other)
        return *this;
    char* copy = copyText(other.m_buf); // a null other gives an empty text
    tessaly::releaseBlock(m_buf);
    m_buf = copy;
    return *this;
}

MString MString::operator+(const MString& other) const {
    // If either side is null, a copy of the other side is returned; two nulls give a null result.
    if (!m_buf || !other.m_buf)
        return m_buf ? *this : other;
    MString sum;
    // Whatever buffer the default-constructed sum holds is released before the concatenation takes
    // its place.
    tessaly::releaseBlock(sum.m_buf);
    sum.m_buf = concatenated(m_buf, other.m_buf);
    return sum;
}

MString& MString::operator+=(const MString& other) {
    appendText(m_buf, other.m_buf);
    return *this;
}

bool MString::operator==(const MString& other) const {
    return sameText(m_buf, other.m_buf);
}

char& MString::operator[](unsigned index) {
    return unitAt(m_buf, index);
}

std::size_t MString::length() const {
    return textLength(m_buf);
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
    // The new UTF-16 block replaces m_buf, which then holds WCHAR units behind a char pointer; the
    // returned pointer remains owned by this object.
    WCHAR* wide = _AnsiToUnicode(m_buf);
    if (!wide) // null: an empty UTF-16 text
        wide = copyText<WCHAR>(nullptr, 0);
    tessaly::releaseBlock(m_buf);
    m_buf = reinterpret_cast<char*>(wide);
    return wide;
}

// Leaves an allocated empty text, not a null buffer.
void MString::aa() {
    tessaly::releaseBlock(m_buf);
    m_buf = copyText<char>(nullptr, 0);
}

WCHAR* MString::_AnsiToUnicode(const char* text) {
    return ansiToNewUnicode(text);
}
char* MString::_UnicodeToAnsi(const WCHAR* text) {
    return unicodeToNewAnsi(text);
}

// ---- MStringW ----

MStringW::MStringW(const WCHAR* text) : m_buf(copyText(text)) {}

MStringW::MStringW(const MStringW& other) : m_buf(other.m_buf ? copyText(other.m_buf) : nullptr) {}

MStringW::~MStringW() {
    tessaly::releaseBlock(m_buf);
}

MStringW& MStringW::operator=(const WCHAR* text) {
    assignText(m_buf, text);
    return *this;
}

MStringW& MStringW::operator=(const MStringW& other) {
    if (this == &other)
        return *this;
    WCHAR* copy = other.m_buf ? copyText(other.m_buf) : nullptr; // null stays null here
    tessaly::releaseBlock(m_buf);
    m_buf = copy;
    return *this;
}

MStringW MStringW::operator+(const MStringW& other) const {
    if (!m_buf || !other.m_buf)
        return m_buf ? *this : other;
    MStringW sum;
    tessaly::releaseBlock(sum.m_buf);
    sum.m_buf = concatenated(m_buf, other.m_buf);
    return sum;
}

MStringW& MStringW::operator+=(const MStringW& other) {
    appendText(m_buf, other.m_buf);
    return *this;
}

bool MStringW::operator==(const MStringW& other) const {
    return sameText(m_buf, other.m_buf);
}

WCHAR& MStringW::operator[](unsigned index) {
    return unitAt(m_buf, index);
}

std::size_t MStringW::length() const {
    return textLength(m_buf);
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
    // needed counts the GBK bytes plus a terminator; capacity is the byte size of the current
    // UTF-16 buffer. Example: a 3-unit text occupies 8 bytes and can take up to 7 GBK bytes plus
    // terminator in place.
    const std::size_t needed = ansi ? std::strlen(ansi) + 1 : 1;
    const std::size_t capacity = m_buf ? (length() + 1) * sizeof(WCHAR) : 0;
    if (needed > capacity) {
        tessaly::releaseBlock(m_buf);
        // The new block is sized in bytes for the GBK text, though it is typed as WCHAR.
        m_buf = static_cast<WCHAR*>(tessaly::allocZeroed(needed));
    }
    char* bytes = reinterpret_cast<char*>(m_buf);
    if (ansi)
        std::memcpy(bytes, ansi, needed);
    else // null: an empty text
        bytes[0] = '\0';
    // Only the temporary conversion is freed; the returned pointer points into m_buf and stays
    // owned by this object.
    tessaly::releaseBlock(ansi);
    return bytes;
}

WCHAR* MStringW::_AnsiToUnicode(const char* text) {
    return ansiToNewUnicode(text);
}
char* MStringW::_UnicodeToAnsi(const WCHAR* text) {
    return unicodeToNewAnsi(text);
}
