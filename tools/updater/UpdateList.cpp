/*
 * Turns the list text into one ListedFile per child element of the root, pairing the first node's
 * value with the digest attribute.
 */
#include "UpdateList.h"

#include <tinyxml.h>

namespace zephrun {

std::vector<ListedFile> parseUpdateList(const std::string& text) {
    std::vector<ListedFile> files;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY); // bytes kept as they are (GBK)
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return files;
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // For a text node, the value taken as the name is its text.
        const TiXmlNode* first = child->FirstChild();
        if (!first)
            continue;
        const char* digest = child->Attribute(DigestAttribute);
        files.push_back({first->ValueStr(), digest ? digest : ""});
    }
    return files;
}

} // namespace zephrun
