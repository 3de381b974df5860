/*
 * Runs one fuzz input through COmbrey and aborts when its output breaks a rule. The bytes are
 * parsed, the resulting tree is measured against the nesting and attribute limits, and then read
 * both by parent and child name and by walking the root's children, with guard bytes around the
 * buffer form. Inputs of at most ReferenceBytes are also parsed by TinyXML itself. Either both
 * printed trees must match, or a refusal must be explained by the reference tree passing the
 * limits.
 */
#include "OmbreyFuzz.h"

#include "ombrey/Ombrey.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ombrey_fuzz {
namespace {

constexpr int MaxDepth = 256;
constexpr int MaxAttributes = 64;
// TinyXML's own parse recurses per level: it is the reference only for documents this small.
constexpr std::size_t ReferenceBytes = 4096;

// Any failed rule prints its reason and aborts, and the fuzzer records the abort as a crash for
// that input.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ombrey fuzz: %s\n", what);
        std::abort();
    }
}

struct Shape {
    int depth = 0;      // the document counts as one level
    int attributes = 0; // the most on one element
};

// Walked without recursion.
Shape shapeOf(const TiXmlNode* document) {
    Shape shape;
    // Each stacked node carries its level, with the document at 1. Only maxima are kept, so the
    // order in which nodes are visited does not matter.
    std::vector<std::pair<const TiXmlNode*, int>> stack{{document, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        shape.depth = depth > shape.depth ? depth : shape.depth;
        int attributes = 0;
        if (const TiXmlElement* element = node->ToElement())
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
                ++attributes;
        shape.attributes = attributes > shape.attributes ? attributes : shape.attributes;
        // Every child, text and comment nodes included, is one level below its parent.
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            stack.emplace_back(child, depth + 1);
    }
    return shape;
}

// The document, MaxDepth open elements, and an empty element or a text in the innermost.
constexpr int DeepestTree = MaxDepth + 2;

// A null document prints as the empty string, which is what a refused parse is compared against.
std::string printed(const TiXmlNode* document) {
    TiXmlPrinter printer;
    if (document)
        document->Accept(&printer);
    return printer.CStr();
}

void readByName(const COmbrey& xml, const char* parent, const char* child) {
    char buffer[COmbrey::TextBufferSize + 1];
    // The extra last byte is a guard that must still read 'q' afterwards. Setting buffer[0] to NUL
    // makes an untouched buffer read as empty text, like the string form on a miss.
    std::memset(buffer, 'q', sizeof buffer);
    buffer[0] = '\0';
    xml.getText(parent, child, buffer);
    check(std::memchr(buffer, '\0', COmbrey::TextBufferSize) != nullptr, "unterminated buffer");
    check(buffer[COmbrey::TextBufferSize] == 'q', "write past the buffer");
    const std::string text = xml.getText(parent, child);
    // Only the first 511 bytes are compared, since the buffer form keeps no more. A 600-byte text
    // agrees on its first 511 bytes.
    check(std::strncmp(text.c_str(), buffer, COmbrey::TextBufferSize - 1) == 0, "two forms disagree");
    // The result is discarded; the call is made only so the fuzzer runs the integer read.
    xml.getInt(parent, child);
}

// The reads of the reply handlers: by parent and child name, and down the root's list.
void readAsTheClientDoes(const COmbrey& xml) {
    static const char* const names[] = {
        "Data", "ServerConfig", "updatetime", "NewPm", "num", "Member", "Login", "a", "b", "r", "n", "x"};
    // 12 names give 144 parent and child pairs, mixing names the replies use with short names
    // likely to occur in fuzz inputs.
    for (const char* parent : names)
        for (const char* child : names)
            readByName(xml, parent, child);
    const TiXmlElement* root = xml.getRootElement();
    if (!root)
        return;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const TiXmlElement* first = e->FirstChildElement();
        char buffer[COmbrey::TextBufferSize];
        // When an element has no child element, "a" is used as the child name so the miss path
        // still runs.
        xml.getText(e, first ? first->Value() : "a", buffer);
        xml.getInt(e, first ? first->Value() : "a");
        readByName(xml, e->Value(), first ? first->Value() : "a");
    }
}

} // namespace

void parseOne(const std::uint8_t* data, std::size_t size) {
    // The std::string adds a terminating NUL, so both parsers read up to the first NUL byte of the
    // input.
    const std::string text(reinterpret_cast<const char*>(data), size);
    COmbrey xml;
    xml.setXml(text.c_str());
    const TiXmlElement* root = xml.getRootElement();
    if (root) {
        // The depth is measured from the document, matching DeepestTree, which counts the document
        // as a level.
        const Shape shape = shapeOf(root->GetDocument());
        check(shape.depth <= DeepestTree, "tree deeper than the parse allows");
        check(shape.attributes <= MaxAttributes, "more attributes than the parse allows");
    }
    readAsTheClientDoes(xml);
    if (size > ReferenceBytes)
        return;
    TiXmlDocument reference;
    // TIXML_ENCODING_LEGACY matches the parse used in the tests, so GBK bytes are compared as they
    // stand.
    reference.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    const TiXmlElement* referenceRoot = reference.Error() ? nullptr : reference.RootElement();
    // A kept tree must print exactly as TinyXML's. If TinyXML reported an error, the kept tree
    // must print as nothing.
    if (root)
        check(printed(root->GetDocument()) == (referenceRoot ? printed(&reference) : std::string()),
              "tree differs from TinyXML's");
    else if (referenceRoot) {
        // Refused only past the limits (an element left empty at the last level may count).
        const Shape shape = shapeOf(&reference);
        // The comparison is >= because an empty element at the last allowed level already gives
        // the reference DeepestTree levels.
        check(shape.depth >= DeepestTree || shape.attributes > MaxAttributes,
              "a document TinyXML reads was refused");
    }
}

} // namespace ombrey_fuzz
