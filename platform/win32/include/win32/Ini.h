#pragma once
// The private-profile INI engine with the Windows semantics the client relies on:
// section and key names match without regard to ASCII letter case, the first match wins,
// values are trimmed of blanks and one pair of surrounding quotes, bytes are kept as they
// are (GBK text stays GBK), sections are listed in file order. Writes rewrite only the
// touched line, go through a temporary file and a rename, and are serialised by a lock
// (in-process mutex plus an advisory file lock) so concurrent writers lose nothing.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The value of `key` in `section`, or `def` when the file, section or key is missing.
std::string iniGet(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view def = {});

// True when the key exists (even with an empty value).
bool iniHasKey(const std::string& path, std::string_view section, std::string_view key);

// Writes key=value, creating the file, the section and the key as needed. A value of
// std::nullopt deletes the key. False when the file cannot be written.
bool iniSet(const std::string& path, std::string_view section, std::string_view key,
            std::optional<std::string_view> value);

// Writes several keys of one section in one go: the file then holds all of them, or (false)
// stays as it was.
bool iniSetAll(const std::string& path, std::string_view section,
               const std::vector<std::pair<std::string, std::string>>& values);

// Deletes a whole section. False when the file cannot be written.
bool iniDeleteSection(const std::string& path, std::string_view section);

// Section names in file order (each once, as first written); empty for a missing file.
std::vector<std::string> iniSections(const std::string& path);

// Key names of one section in file order.
std::vector<std::string> iniKeys(const std::string& path, std::string_view section);

} // namespace platform
