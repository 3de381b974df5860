#include "tessaly/IniFile.h"

#include "win32/Ini.h"
#include "win32/Paths.h"
#include "win32/Text.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kMaxValueUnits = 511;     // values read are cut to this, as callers expect
constexpr std::size_t kMaxScrambledPlain = 381; // its Base64 form still fits 511 units
constexpr std::size_t kMaxSectionBytes = sizeof(section_name::name) - 1;
constexpr std::size_t kSectionListUnits = 1000; // the section-name buffer, terminators included

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            out += j <= n ? kBase64[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
    return out;
}

// Decodes up to the first '=' or character outside the alphabet.
std::string base64Decode(std::string_view text) {
    std::string out;
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const char* at = c ? std::strchr(kBase64, c) : nullptr;
        if (!at)
            break;
        group = group << 6 | static_cast<std::uint32_t>(at - kBase64);
        if (++count == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out += static_cast<char>(group >> 4);
    } else if (count == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>(group >> 2);
    }
    return out;
}

std::string unkey(std::string_view raw, unsigned char key) {
    std::string plain(raw.substr(0, raw.find('\0')));
    for (char& c : plain)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
    return plain;
}

// How a reading of a scrambled value looks as text: how many characters it has and how many of
// them are printable ASCII or common Chinese characters (the first level of GB2312). Nullopt when it is not
// text at all (not valid GBK, or control characters other than tab and line breaks).
struct Reading {
    std::size_t plausible = 0;
    std::size_t characters = 0;
};

std::optional<Reading> readAsText(const std::string& bytes) {
    std::u16string ignored;
    if (!platform::gbkToUtf16(bytes, ignored))
        return std::nullopt;
    Reading reading;
    for (std::size_t i = 0; i < bytes.size(); ++i, ++reading.characters) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f)
                return std::nullopt;
            ++reading.plausible;
            continue;
        }
        if (c == 0x80 || i + 1 == bytes.size()) // the euro sign stands alone
            continue;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (c >= 0xB0 && c <= 0xD7 && trail >= 0xA1 && trail <= 0xFE)
            ++reading.plausible;
    }
    return reading;
}

// Cuts GBK text to at most `limit` bytes without splitting a double-byte character.
std::string cutGbk(const std::string& text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[end]) >= 0x81 ? 2 : 1;
        if (end + width > limit)
            break;
        end += width;
    }
    return text.substr(0, std::min(end, text.size()));
}

std::u16string cutUnits(std::u16string text, std::size_t limit) {
    if (text.size() > limit) {
        text.resize(limit);
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
            text.pop_back(); // no half of a surrogate pair
    }
    return text;
}

std::u16string_view view(const WCHAR* text) {
    return text ? std::u16string_view(text, platform::u16len(text)) : std::u16string_view();
}

std::optional<std::string> toGbkName(const WCHAR* text) {
    std::string gbk;
    if (!text || !platform::utf16ToGbk(view(text), gbk))
        return std::nullopt;
    return gbk;
}

} // namespace

std::string ScrambledText::scramble(std::string_view plain) {
    std::string bytes(plain);
    IniFile::encrypt(bytes.data(), static_cast<int>(bytes.size()), static_cast<char>(kKey));
    return base64Encode(bytes);
}

std::string ScrambledText::unscramble(std::string_view stored) {
    const std::string raw = base64Decode(stored);
    std::string current = unkey(raw, kKey);
    std::string old = unkey(raw, kOldKey);
    // Under the current key no byte decodes to zero; one that does was written under the old key.
    if (raw.find('\0') != std::string::npos)
        return old;
    // The two readings differ in the top two bits of every byte: ASCII under one key is a run of
    // GBK symbols and rare characters under the other, and Chinese text mostly control
    // characters. The reading that looks more like text wins; a tie goes to the current key.
    const std::optional<Reading> asCurrent = readAsText(current);
    const std::optional<Reading> asOld = readAsText(old);
    if (!asOld)
        return current;
    if (!asCurrent)
        return old;
    const bool oldLooksBetter =
        asOld->plausible * asCurrent->characters > asCurrent->plausible * asOld->characters;
    return oldLooksBetter ? old : current;
}

IniFile::IniFile() : m_sectionCount(0) {}

IniFile::IniFile(const WCHAR* path) : m_path(view(path)), m_sectionCount(0) {}

IniFile::IniFile(const IniFile& other) = default;
IniFile& IniFile::operator=(const IniFile& other) = default;

void IniFile::setFile(const WCHAR* path) {
    m_path = view(path);
}

MStringW IniFile::getString(const WCHAR* section, const WCHAR* key, bool scrambled) {
    const std::optional<std::string> sectionName = toGbkName(section);
    const std::optional<std::string> keyName = toGbkName(key);
    if (m_path.empty() || !sectionName || !keyName)
        return MStringW();
    const std::string path = platform::toSlash(platform::toUtf8(m_path));
    std::u16string text =
        cutUnits(platform::fromGbk(platform::iniGet(path, *sectionName, *keyName)), kMaxValueUnits);
    if (scrambled)
        text = platform::fromGbk(ScrambledText::unscramble(platform::toGbk(text)));
    return MStringW(text.c_str());
}

int IniFile::getInt(const WCHAR* section, const WCHAR* key, int def, bool scrambled) {
    MStringW value = getString(section, key, scrambled);
    if (value.empty())
        return def;
    const char* text = value.toAnsi();
    const long long number = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, number)));
}

int IniFile::writeString(const WCHAR* section, const WCHAR* key, const WCHAR* value, bool scrambled) {
    const std::optional<std::string> sectionName = toGbkName(section);
    if (m_path.empty() || !sectionName)
        return 0;
    const std::string path = platform::toSlash(platform::toUtf8(m_path));
    const std::optional<std::string> keyName = key ? toGbkName(key) : std::nullopt;
    if (!key) // as the Windows function: no key deletes the section
        return platform::iniDeleteSection(path, *sectionName) ? 1 : 0;
    if (!keyName)
        return 0;
    if (!value && !scrambled) // no value deletes the key
        return platform::iniSet(path, *sectionName, *keyName, std::nullopt) ? 1 : 0;
    std::string text = platform::toGbk(view(value));
    if (scrambled) {
        const std::string stored = ScrambledText::scramble(text);
        // Too long to be read back whole, or read back as something else: not written.
        if (text.size() > kMaxScrambledPlain || ScrambledText::unscramble(stored) != text)
            return 0;
        text = stored;
    }
    return platform::iniSet(path, *sectionName, *keyName, text) ? 1 : 0;
}

int IniFile::writeInt(const WCHAR* section, const WCHAR* key, int value, bool scrambled) {
    const std::u16string text = platform::fromUtf8(std::to_string(value));
    return writeString(section, key, text.c_str(), scrambled);
}

void IniFile::encrypt(char* buffer, int length, char key) {
    for (int i = 0; buffer && i < length; ++i)
        buffer[i] = static_cast<char>(buffer[i] ^ key);
}

int IniFile::setSectionVector() {
    m_sections.clear();
    // The names as they would fill the 1000-unit buffer of the Windows call: each with its
    // terminator, then the list's own terminator. A name that fits only in part is cut, and
    // no name after it is read.
    std::size_t unitsLeft = kSectionListUnits - 1;
    const std::vector<std::string> names =
        m_path.empty() ? std::vector<std::string>()
                       : platform::iniSections(platform::toSlash(platform::toUtf8(m_path)));
    for (const std::string& name : names) {
        if (unitsLeft < 2)
            break;
        std::string gbk = name;
        const std::u16string units = platform::fromGbk(name);
        const bool whole = units.size() + 1 <= unitsLeft;
        if (!whole) {
            const std::u16string part = cutUnits(units, unitsLeft - 1);
            if (part.empty())
                break;
            gbk = platform::toGbk(part);
        }
        unitsLeft -= whole ? units.size() + 1 : unitsLeft;
        section_name record{};
        const std::string cut = cutGbk(gbk, kMaxSectionBytes);
        std::memcpy(record.name, cut.c_str(), cut.size() + 1);
        m_sections.push_back(record);
    }
    m_sectionCount = static_cast<int>(m_sections.size());
    return m_sectionCount;
}

std::vector<section_name> IniFile::getSectionNames() {
    return m_sections;
}
