/*
 * Reads and parses typed values of config.ocx. Each read fetches the key's raw text through
 * platform::iniGet and then applies the number or switch rule. Writes pass the text through
 * unchanged.
 */
#include "config/ClientConfig.h"

#include "win32/Ini.h"

#include <cctype>
#include <limits>

namespace clientconfig {

std::uint32_t parseNumber(std::string_view value) {
    if (value.empty())
        return 0;
    // The 64-bit sum cannot overflow. It is checked after each digit, so before the next step it
    // is at most 4294967295, and that times ten plus nine still fits. So "4294967296" gives 0.
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    return static_cast<std::uint32_t>(n);
}

bool parseSwitch(std::string_view value) {
    if (value.empty() || value == "0")
        return false;
    // Only a five-byte text can spell "false", so "fals" and "falsey" are on.
    if (value.size() != 5)
        return true;
    static const char false_[] = "false";
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != false_[i])
            return true;
    return false;
}

std::string pathIn(const std::string& folder) {
    // An empty folder gives the bare file name, a path relative to the working folder.
    if (folder.empty())
        return FileName;
    return folder.back() == '/' ? folder + FileName : folder + "/" + FileName;
}

std::string readText(const std::string& path, const Key& key) {
    return platform::iniGet(path, key.section, key.name);
}

std::uint32_t readNumber(const std::string& path, const Key& key) {
    return parseNumber(readText(path, key));
}

bool readSwitch(const std::string& path, const Key& key) {
    return parseSwitch(readText(path, key));
}

bool writeText(const std::string& path, const Key& key, std::string_view value) {
    return platform::iniSet(path, key.section, key.name, value);
}

} // namespace clientconfig
