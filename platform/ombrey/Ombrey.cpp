#include "ombrey/Ombrey.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The replies are a few levels deep; TinyXML parses (and findInTree walks) by recursion, so
// a document nested far deeper would exhaust the stack.
constexpr int MaxDepth = 256;

const char* skipPast(const char* from, const char* end) {
    const char* at = std::strstr(from, end);
    return at ? at + std::strlen(end) : nullptr;
}

// An upper estimate of the element nesting of `text`, stopping once it passes MaxDepth.
bool nestsTooDeep(const char* text) {
    int depth = 0;
    for (const char* p = std::strchr(text, '<'); p; p = p ? std::strchr(p, '<') : nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>");
        } else if (p[1] == '/') {
            --depth;
            ++p;
        } else if (p[1] == '?' || p[1] == '!') {
            ++p;
        } else {
            const char* close = std::strchr(p, '>');
            if (!close)
                return false;
            if (close[-1] != '/' && ++depth > MaxDepth)
                return true;
            p = close;
        }
    }
    return false;
}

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
    if (!text || nestsTooDeep(text))
        return;
    // Legacy encoding: bytes are kept as they are, whatever the declaration says.
    m_doc->Parse(text, nullptr, TIXML_ENCODING_LEGACY);
    if (m_doc->Error())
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
