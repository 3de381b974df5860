#pragma once
// Small stateless encoders shared by the client: Base64, percent-encoding of URL parameters,
// an integer read out of a link's query, and the system code page (always GBK here).
// Every operation may be called from any thread.
#include <QByteArray>
#include <QString>

#include <string>

std::string base64Encode(const char* bytes, int length);
// Decodes up to the first "=" or other non-Base64 character; a final single character gives nothing.
std::string base64Decode(const std::string& text);
bool isBase64Char(char c);

// Percent-encoding byte by byte: letters, digits and ' ( ) * - . _ pass, every other byte
// becomes "%" and two upper-case hexadecimal digits (a blank is "%20", never "+").
class CURLEncode {
public:
    virtual ~CURLEncode() = default;
    std::string encode(const std::string& text) const;
};

// The decimal value of the query parameter `name` of `url`; 0 when it is absent. Only the
// first 1023 bytes after the "?" are searched, and the name must match whole.
int getIntParam(const char* url, const char* name);

// Conversion between the system code page (GBK) and UTF-16.
class CodePageConverter {
public:
    static const CodePageConverter& instance();

    // Empty when the bytes are not GBK.
    std::u16string ansiToUnicode(const std::string& text) const;
    // Characters without a GBK form become "?".
    std::string unicodeToAnsi(const std::u16string& text) const;
};

// The Qt borders of the same code page. Decoding is lenient: a byte sequence that is not
// GBK becomes U+FFFD and the rest of the text is kept, so one bad byte in a forum reply
// does not empty the whole reply.
QString fromAnsi(const QByteArray& gbk);
QByteArray toAnsi(const QString& text);
