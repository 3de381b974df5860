#pragma once
// Paths: separators, executable names, the Documents folder, and safe joining of outside names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Every '\' becomes '/'. For texts from files, the forum or archives.
std::string toSlash(std::string path);
std::u16string toSlash(std::u16string path);

// The file name of a sibling program: base + the platform's executable suffix (empty here).
std::string executableName(std::string_view base);

// Folder holding the running executable (from /proc/self/exe), ending without '/'.
std::string executableDir();

// $XDG_CONFIG_HOME when absolute, else $HOME/.config (no trailing '/').
std::string configHome();

// $XDG_DOCUMENTS_DIR, else $HOME/Documents (no trailing '/').
std::string documentsDir();

// The names between the '/' of a path, empty and "." segments dropped; nullopt when one of
// them is "..".
std::optional<std::vector<std::string>> pathSegments(const std::string& path);

// Joins a name from outside (forum ids and names, archive entries, file lists) under `root`.
// Accepts only a plain relative name ('\' taken as '/'); refuses empty names, NUL, absolute
// paths, drive names ("C:"), any ".." segment, and existing symbolic links on the way.
// The result lies inside `root` (compared case-sensitively, root ending in '/').
std::optional<std::string> safeJoin(const std::string& root, std::string_view name);

} // namespace platform
