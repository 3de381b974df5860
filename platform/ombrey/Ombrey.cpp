#include "ombrey/Ombrey.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The replies nest a few levels and carry few attributes. TinyXML's own parse recurses once per
// level and looks each attribute up in a list, so the tree is built here, level by level on an
// explicit stack, with TinyXML parsing only the pieces that hold no elements.
constexpr std::size_t MaxDepth = 256;
constexpr int MaxAttributes = 64;
constexpr TiXmlEncoding Encoding = TIXML_ENCODING_LEGACY; // bytes stay as they are (GBK)

// TinyXML's notions of blank and name characters; in the legacy encoding every byte from 127
// up counts as a letter.
bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalpha(u) || c == '_';
}
bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':';
}

const char* skipBlanks(const char* p) {
    while (*p && isBlank(*p))
        ++p;
    return p;
}

bool allBlank(const char* text) {
    return *skipBlanks(text) == '\0';
}

// The node that starts at `p` (a '<') when it holds no elements, told apart as TinyXML does;
// null for an element's start tag.
std::unique_ptr<TiXmlNode> leafAt(const char* p) {
    if (strncasecmp(p, "<?xml", 5) == 0)
        return std::make_unique<TiXmlDeclaration>();
    if (std::strncmp(p, "<!--", 4) == 0)
        return std::make_unique<TiXmlComment>();
    if (std::strncmp(p, "<![CDATA[", 9) == 0) {
        auto text = std::make_unique<TiXmlText>("");
        text->SetCDATA(true);
        return text;
    }
    if (isNameStart(p[1]))
        return nullptr;
    return std::make_unique<TiXmlUnknown>();
}

// Builds the tree of one document. Each step returns where the text goes on, or null where
// reading stops: an error inside an element, or the document's end when TinyXML says so (an
// unterminated CDATA section after the last element still leaves a document).
class TreeBuilder {
public:
    explicit TreeBuilder(TiXmlDocument& document) : m_document(document) {}

    bool build(const char* p) {
        for (p = skipBlanks(p); *p; p = skipBlanks(p)) {
            if (*p != '<' && m_open.empty())
                break; // text after the last element is not read, as TinyXML does
            p = step(p);
            if (!p)
                return m_open.empty() && !m_refused && !m_document.Error();
        }
        return m_open.empty() && !m_document.Error();
    }

private:
    TiXmlNode& parent() { return m_open.empty() ? static_cast<TiXmlNode&>(m_document) : *m_open.back(); }

    const char* step(const char* p) {
        if (*p != '<')
            return text(p);
        if (p[1] == '/' && !m_open.empty())
            return endTag(p);
        if (std::unique_ptr<TiXmlNode> leaf = leafAt(p))
            return add(std::move(leaf), p);
        return startTag(p);
    }

    const char* refuse() {
        m_refused = true;
        return nullptr;
    }

    // Linked first, so that the node reports its errors to the document.
    const char* add(std::unique_ptr<TiXmlNode> node, const char* p) {
        return parent().LinkEndChild(node.release())->Parse(p, nullptr, Encoding);
    }

    const char* text(const char* p) {
        auto node = std::make_unique<TiXmlText>("");
        p = node->Parse(p, nullptr, Encoding);
        if (p && !allBlank(node->Value()))
            parent().LinkEndChild(node.release());
        return p;
    }

    const char* startTag(const char* p) {
        const char* name = ++p;
        while (isNameChar(*p))
            ++p;
        auto element = std::make_unique<TiXmlElement>(std::string(name, p).c_str());
        p = attributes(*element, p);
        if (!p)
            return refuse();
        const bool empty = *p == '/';
        if (empty ? p[1] != '>' : m_open.size() >= MaxDepth)
            return refuse();
        TiXmlElement* linked = element.release();
        parent().LinkEndChild(linked);
        if (!empty)
            m_open.push_back(linked);
        return p + (empty ? 2 : 1);
    }

    // Reads attributes up to the tag's "/" or ">".
    static const char* attributes(TiXmlElement& element, const char* p) {
        for (int count = 0;; ++count) {
            p = skipBlanks(p);
            if (*p == '\0' || count > MaxAttributes)
                return nullptr;
            if (*p == '/' || *p == '>')
                return p;
            TiXmlAttribute attribute;
            p = attribute.Parse(p, nullptr, Encoding);
            if (!p || !*p || element.Attribute(attribute.Name()))
                return nullptr;
            element.SetAttribute(attribute.Name(), attribute.Value());
        }
    }

    // "</name>", blanks allowed before the ">", closing the innermost open element.
    const char* endTag(const char* p) {
        const char* name = m_open.back()->Value();
        const std::size_t length = std::strlen(name);
        if (std::strncmp(p + 2, name, length) != 0)
            return refuse();
        p = skipBlanks(p + 2 + length);
        if (*p != '>')
            return refuse();
        m_open.pop_back();
        return p + 1;
    }

    TiXmlDocument& m_document;
    std::vector<TiXmlElement*> m_open; // owned by the document
    bool m_refused = false;
};

// Recursion as deep as the tree, which the parse keeps within MaxDepth.
const TiXmlElement* findInTree(const TiXmlElement* element, const char* name) {
    for (; element; element = element->NextSiblingElement()) {
        if (std::strcmp(element->Value(), name) == 0)
            return element;
        if (const TiXmlElement* inner = findInTree(element->FirstChildElement(), name))
            return inner;
    }
    return nullptr;
}

const char* childText(const TiXmlElement* element, const char* child) {
    if (!element || !child)
        return nullptr;
    const TiXmlElement* node = element->FirstChildElement(child);
    return node ? node->GetText() : nullptr;
}

int toInt(const char* text) {
    if (!text)
        return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text)
        return 0;
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return value < 0 ? INT_MIN : INT_MAX;
    return static_cast<int>(value);
}

void copyCut(const char* text, char* out) {
    if (!text || !out)
        return;
    const std::size_t n = std::min<std::size_t>(std::strlen(text), COmbrey::TextBufferSize - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

COmbrey::COmbrey() : m_doc(std::make_unique<TiXmlDocument>()) {}

COmbrey::~COmbrey() = default;

void COmbrey::setXml(const char* text) {
    m_doc = std::make_unique<TiXmlDocument>();
    if (text && !TreeBuilder(*m_doc).build(text))
        m_doc = std::make_unique<TiXmlDocument>();
}

const TiXmlElement* COmbrey::findElement(const char* name) const {
    if (!name)
        return nullptr;
    return findInTree(m_doc->RootElement(), name);
}

void COmbrey::getText(const char* parent, const char* child, char* out) const {
    copyCut(childText(findElement(parent), child), out);
}

void COmbrey::getText(const TiXmlElement* element, const char* child, char* out) const {
    copyCut(childText(element, child), out);
}

std::string COmbrey::getText(const char* parent, const char* child) const {
    const char* text = childText(findElement(parent), child);
    return text ? std::string(text) : std::string();
}

int COmbrey::getInt(const char* parent, const char* child) const {
    return toInt(childText(findElement(parent), child));
}

int COmbrey::getInt(const TiXmlElement* element, const char* child) const {
    return toInt(childText(element, child));
}

TiXmlElement* COmbrey::getRootElement() const {
    return m_doc->RootElement();
}
