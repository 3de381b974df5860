#pragma once
// Registry values (other than autostart, see Process.h): an INI file of the user's,
// <configHome>/Sorvan/registry.ini, one section a key path as the program names it
// ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), one entry a value name.
#include <string>
#include <string_view>

namespace platform {

std::string registryPath();
// The value's text, `def` when the key or value is missing.
std::string registryGet(std::string_view keyPath, std::string_view name, std::string_view def = {});
// False when the file cannot be written.
bool registrySet(std::string_view keyPath, std::string_view name, std::string_view value);

} // namespace platform
