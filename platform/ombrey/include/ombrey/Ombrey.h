#pragma once
// The XML library: one parser over TinyXML for the forum's small reply documents.
// Texts come back as the bytes that stood in the document (GBK stays GBK).
// Parser objects are independent; each belongs to the thread that made it.
#include <tinyxml.h>

#include <memory>
#include <string>

class COmbrey {
public:
    // Size of the caller's buffer for the buffer forms of getText.
    static constexpr int TextBufferSize = 512;

    COmbrey();
    ~COmbrey();
    COmbrey(const COmbrey&) = delete;
    COmbrey& operator=(const COmbrey&) = delete;

    // Parses `text` as one document, replacing the earlier one. Text that does not parse (or
    // null, or nested over 256 levels deep, or with over 64 attributes on one element) leaves a
    // document in which nothing is found.
    void setXml(const char* text);

    // Copies the text of `child` inside `parent` into `out` (TextBufferSize bytes), at most
    // TextBufferSize - 1 bytes and NUL-terminated. `out` is left unchanged when either element
    // is missing or has no text. `parent` is the first element of that name in document
    // order, at any depth, the root included; `child` its first child element of that name.
    void getText(const char* parent, const char* child, char* out) const;
    void getText(const TiXmlElement* element, const char* child, char* out) const;
    std::string getText(const char* parent, const char* child) const;

    // The child's text as a decimal integer; 0 when an element is missing or holds no number.
    int getInt(const char* parent, const char* child) const;
    int getInt(const TiXmlElement* element, const char* child) const;

    // Null when the text did not parse or holds no element.
    TiXmlElement* getRootElement() const;

private:
    const TiXmlElement* findElement(const char* name) const;

    std::unique_ptr<TiXmlDocument> m_doc;
};
