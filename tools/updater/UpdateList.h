#pragma once
// The update file list (update_files.php): any root element; each child element names one
// file by the text of its first node (a path relative to the installation folder, '\'
// between folders) and gives the file's SHA-256 digest in its attribute "sha256".
#include <string>
#include <vector>

namespace zephrun {

inline constexpr const char* DigestAttribute = "sha256";

struct ListedFile {
    std::string name;   // bytes as they stand in the list (GBK)
    std::string sha256; // the attribute's text, empty when missing
};

// The named files in document order. Children without any child node are skipped; text
// with no root element, or a root without children, gives an empty list.
std::vector<ListedFile> parseUpdateList(const std::string& text);

} // namespace zephrun
