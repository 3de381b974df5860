#pragma once
// Owning strings that cross the library boundary by value. Every member is defined in the
// library, so the buffer is always allocated and released by the library's own code.
//
// MString holds 8-bit text in the system code page (GBK), MStringW UTF-16 text. A constructed
// object always has a buffer; only a copy of an object whose buffer is null has none.
#include "win32/WinTypes.h"

#include <cstddef>

class MString {
public:
    MString(const char* text = nullptr);
    MString(const MString& other);
    ~MString();

    // A non-empty text replaces the content; an empty or absent one leaves it unchanged.
    MString& operator=(const char* text);
    MString& operator=(const MString& other);
    MString operator+(const MString& other) const;
    MString& operator+=(const MString& other);
    bool operator==(const MString& other) const;
    // An index beyond the length refers to the first character, the length to the terminator.
    char& operator[](unsigned index);

    std::size_t length() const;
    std::size_t size() const;
    bool empty() const;
    const char* c_str() const;

    // Converts the content to UTF-16 in place ('?' for bytes that are not GBK) and returns the
    // buffer as UTF-16. Afterwards the
    // object is only read through the returned pointer and then destroyed.
    WCHAR* toUnicode();
    // Releases the buffer and leaves an empty text.
    void aa();

private:
    static WCHAR* _AnsiToUnicode(const char* text);
    static char* _UnicodeToAnsi(const WCHAR* text);

    char* m_buf;
};

class MStringW {
public:
    MStringW(const WCHAR* text = nullptr);
    MStringW(const MStringW& other);
    ~MStringW();

    MStringW& operator=(const WCHAR* text);
    MStringW& operator=(const MStringW& other);
    MStringW operator+(const MStringW& other) const;
    MStringW& operator+=(const MStringW& other);
    bool operator==(const MStringW& other) const;
    WCHAR& operator[](unsigned index);

    std::size_t length() const;
    std::size_t size() const;
    bool empty() const;
    const WCHAR* c_str() const;

    // Converts the content to 8-bit text (GBK) in place and returns the buffer as 8-bit text.
    // A character without a GBK form becomes '?'.
    char* toAnsi();

private:
    static WCHAR* _AnsiToUnicode(const char* text);
    static char* _UnicodeToAnsi(const WCHAR* text);

    WCHAR* m_buf;
};
