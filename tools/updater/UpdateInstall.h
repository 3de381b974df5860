#pragma once
// Putting verified files into the installation so that it is never left half replaced: every
// file is first copied beside its target under a temporary name, then the temporary files
// are renamed over their targets; a failure on the way restores what was there before.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zephrun {

struct InstallItem {
    std::string source; // the verified file in the staging folder
    std::string target; // where it belongs in the installation
};

struct InstallResult {
    bool ok = true;
    std::string failedTarget; // the target that could not be put in place
};

// Installs all items or none. A replaced file keeps its permissions; a new file is made
// executable when it is a program (an ELF image or a script starting with "#!").
InstallResult installFiles(const std::vector<InstallItem>& items);

// Creates a new file at `path` for writing, never through a link: an existing regular file
// is removed first; a link or anything else at the name is refused. The descriptor, or -1.
int createNoFollow(const std::string& path, mode_t mode);

// `path` itself is a symbolic link.
bool isLink(const std::string& path);

// Removes a folder tree; links inside are removed, never followed. Failures are ignored.
void DeleteFolder(const std::string& path);

// Creates every missing folder level of `path`; false when the folder is not there afterwards.
bool CreateDirectoryChain(const std::string& path);

// The part of a path before its last '/'; empty when it holds none.
std::string ParentDirectory(const std::string& path);

} // namespace zephrun
