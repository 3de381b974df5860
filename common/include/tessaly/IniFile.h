#pragma once
// Keys of one INI file by section and name, as text or integers, optionally kept in
// ScrambledText form. The file's text is GBK; names and values cross as UTF-16.
#include "tessaly/MString.h"
#include "win32/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// One section name as GBK text, at most 99 bytes.
struct section_name {
    char name[100];
};

// The stored form of a value kept out of plain sight: its GBK bytes, each combined by
// exclusive or with a key byte, in standard Base64 with padding. The key byte 0xFF never
// occurs in GBK or UTF-8 text, so no scrambled byte is zero and nothing is cut short.
// Values written under the earlier key byte still read back.
namespace ScrambledText {

constexpr unsigned char kKey = 0xFF;
constexpr unsigned char kOldKey = 0x3F;

std::string scramble(std::string_view plain);
// Decodes Base64 up to the first '=' or character outside the alphabet, then undoes the key:
// the old one when a byte decodes to zero or only the old one gives text, else the one whose
// reading looks more like text (printable ASCII, Chinese characters), the current one on a tie.
std::string unscramble(std::string_view stored);

} // namespace ScrambledText

class IniFile {
public:
    IniFile();
    explicit IniFile(const WCHAR* path);
    IniFile(const IniFile& other);
    IniFile& operator=(const IniFile& other);

    void setFile(const WCHAR* path);

    // The value (at most 511 units); empty when the file or key is missing.
    MStringW getString(const WCHAR* section, const WCHAR* key, bool scrambled = false);
    // The decimal integer at the start of the value; `def` when the value is empty.
    int getInt(const WCHAR* section, const WCHAR* key, int def, bool scrambled = false);
    // Non-zero on success. A character of the value without a GBK form is written as '?'. A
    // scrambled value that would not read back unchanged (too long, or taken for an old-key
    // value) is not written (0).
    int writeString(const WCHAR* section, const WCHAR* key, const WCHAR* value, bool scrambled = false);
    int writeInt(const WCHAR* section, const WCHAR* key, int value, bool scrambled = false);

    static void encrypt(char* buffer, int length, char key);

    // Reads the section names (each cut to 99 bytes) and returns their number.
    int setSectionVector();
    std::vector<section_name> getSectionNames();

private:
    std::u16string m_path;
    int m_sectionCount;
    std::vector<section_name> m_sections;
};
