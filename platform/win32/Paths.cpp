/*
 * Path helpers for a POSIX system. They turn backslashes into slashes, find the executable's
 * directory through /proc/self/exe, and pick the config and documents directories from XDG
 * variables, falling back to the home directory. safeJoin builds a path to a name under a root. It
 * turns the name into segments, refusing ".." and skipping empty and "." parts. Then it checks
 * each level that exists with lstat and rejects the whole path if any level is a symbolic link.
 */
#include "win32/Paths.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string withoutTrailingSlash(std::string path) {
    // A lone "/" is kept, so the root stays the root; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeDir() {
    // HOME is used when set and non-empty, otherwise the password entry's directory. If neither
    // exists the result is empty, and configHome then gives "/.config".
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

bool isDriveName(std::string_view name) {
    // Matches "C:" and "c:foo" after toSlash, so a drive-qualified name cannot reach another
    // drive's root.
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

} // namespace

std::string toSlash(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::u16string toSlash(std::u16string path) {
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return path;
}

std::string executableName(std::string_view base) {
    return std::string(base);
}

std::string executableDir() {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not add a terminating NUL, and a result as long as the buffer may have been
    // cut short, so both that and an error give ".".
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return ".";
    buffer.resize(static_cast<std::size_t>(n));
    std::size_t slash = buffer.rfind('/');
    // "/usr/bin/app" gives "/usr/bin", and "/app" gives "/" instead of an empty string.
    return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

std::string configHome() {
    // XDG_CONFIG_HOME counts only when it is an absolute path.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return homeDir() + "/.config";
}

std::string documentsDir() {
    if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && *docs)
        return withoutTrailingSlash(docs);
    return withoutTrailingSlash(homeDir() + "/Documents");
}

std::optional<std::vector<std::string>> pathSegments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using <= lets the text after the last slash be read too. "a//./b/" is split into "a", "",
    // ".", "b" and "", and yields ["a","b"].
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> safeJoin(const std::string& root, std::string_view name) {
    // An embedded NUL is refused, since c_str() would cut the name short at that point.
    if (root.empty() || name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string relative = toSlash(std::string(name));
    if (relative.front() == '/' || isDriveName(relative))
        return std::nullopt;
    auto parts = pathSegments(relative);
    if (!parts || parts->empty())
        return std::nullopt;

    std::string base = root.back() == '/' ? root : root + "/";
    std::string result = base;
    bool exists = true; // once a level is missing, nothing below it can be a link
    for (std::size_t i = 0; i < parts->size(); ++i) {
        if (i > 0)
            result += '/';
        result += (*parts)[i];
        if (exists) {
            struct stat st {};
            // lstat looks at the link itself without following it, so a symlink at any existing
            // level, the last one included, rejects the join.
            exists = lstat(result.c_str(), &st) == 0;
            if (exists && S_ISLNK(st.st_mode))
                return std::nullopt;
        }
    }
    // The result must start with the root and end below it.
    if (result.compare(0, base.size(), base) != 0 || result.size() <= base.size())
        return std::nullopt;
    return result;
}

} // namespace platform
