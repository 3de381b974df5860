#pragma once
// Which folders the tree deleters accept.
#include <string>

namespace tessaly {

// False for an empty path, the root, the current folder ("." or "./") and any path with a
// ".." segment: such a path could reach far beyond what the caller meant to delete.
bool deletablePath(const std::string& path);

} // namespace tessaly
