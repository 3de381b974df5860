/*
 * Keeps registry values in one INI file under the user's config folder. Reads go straight to the
 * INI engine, and writes first create the folders that file needs.
 */
#include "win32/Registry.h"

#include "win32/Ini.h"
#include "win32/Paths.h"

#include <sys/stat.h>

namespace platform {

std::string registryPath() {
    return configHome() + "/Sorvan/registry.ini";
}

std::string registryGet(std::string_view keyPath, std::string_view name, std::string_view def) {
    return iniGet(registryPath(), keyPath, name, def);
}

bool registrySet(std::string_view keyPath, std::string_view name, std::string_view value) {
    ::mkdir(configHome().c_str(), 0700);
    ::mkdir((configHome() + "/Sorvan").c_str(), 0700);
    // The mkdir results are ignored: a folder that already exists is fine, and a folder that could
    // not be made shows up as iniSet returning false.
    return iniSet(registryPath(), keyPath, name, value);
}

} // namespace platform
