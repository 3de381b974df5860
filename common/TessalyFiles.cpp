// Files and folders. Paths arrive in UTF-16 or GBK and go to the file system as UTF-8,
// with '\' taken as '/'.
#include "tessaly/Tessaly.h"

#include "PathSafety.h"
#include "win32/Paths.h"
#include "win32/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string fsPath(const WCHAR* path) {
    if (!path)
        return {};
    return platform::toSlash(platform::toUtf8(std::u16string_view(path, platform::u16len(path))));
}

bool statIs(const std::string& path, bool wantFolder) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) == wantFolder;
}

// Folders nested deeper than this are left in place rather than risk the stack.
constexpr int kMaxDepth = 256;

// Deletes everything inside the open folder `dirFd` (which it closes). Entries are opened
// relative to their folder and never through a symbolic link, so a link is removed itself
// and its target stays untouched.
void deleteContents(int dirFd, int depth) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            ::unlinkat(dirFd, name.c_str(), 0);
            continue;
        }
        if (depth >= kMaxDepth)
            continue;
        const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        deleteContents(child, depth + 1);
        ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// Deletes the folder tree at `path`; a symbolic link there is removed without touching its
// target, and a plain file is left alone.
// True when nothing is left at the path.
bool deleteTree(std::string path) {
    if (!tessaly::deletablePath(path))
        return false;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) // nothing there, such as a cache never made, is no failure
        return errno == ENOENT || errno == ENOTDIR;
    if (S_ISLNK(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    if (!S_ISDIR(info.st_mode)) // a plain file is not a folder to delete
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    deleteContents(fd, 0);
    return ::rmdir(path.c_str()) == 0;
}

} // namespace

namespace tessaly {

bool deletablePath(const std::string& path) {
    const auto segments = platform::pathSegments(path);
    return segments && !segments->empty();
}

} // namespace tessaly

MStringW Tessaly::GetDirectoryName(const WCHAR* path) {
    const std::u16string_view text(path ? path : u"", platform::u16len(path));
    const std::size_t last = text.find_last_of(u"\\/");
    if (last == std::u16string_view::npos)
        return MStringW(path);
    return MStringW(std::u16string(text.substr(0, last + 1)).c_str());
}

int Tessaly::IsDirectoryExist(const WCHAR* path) {
    return statIs(fsPath(path), true) ? 1 : 0;
}

int Tessaly::IsFileExist(const WCHAR* path) {
    return statIs(fsPath(path), false) ? 1 : 0;
}

bool Tessaly::CreateMultipleDirectory(const WCHAR* path) {
    std::string full = fsPath(path);
    if (full.empty())
        return false;
    if (full.back() != '/')
        full += '/';
    // Every prefix that ends before a separator is one level, created from the top down;
    // levels that exist (and the empty prefix of an absolute path) simply fail.
    bool created = false;
    for (std::size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1))
        created = !full.substr(0, slash).empty() && ::mkdir(full.substr(0, slash).c_str(), 0777) == 0;
    return created;
}

void Tessaly::DeleteDir(const char* folder) {
    if (folder)
        deleteTree(platform::toSlash(platform::gbkToUtf8(folder)));
}

void Tessaly::DeleteDirectory(const WCHAR* path) {
    if (!deleteTree(fsPath(path)))
        std::fputs("删除文件夹失败!\n", stderr);
}

MStringW Tessaly::getCurrentDir() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return MStringW();
        buffer.resize(buffer.size() * 2);
    }
    const std::u16string dir = platform::fromUtf8(buffer.data());
    // Callers size their buffers for 512 units.
    return dir.size() < 512 ? MStringW(dir.c_str()) : MStringW();
}

void Tessaly::getDocPath(WCHAR* out) {
    const std::u16string docs = platform::fromUtf8(platform::documentsDir());
    if (!out || docs.empty() || docs.size() >= 260)
        return;
    std::memcpy(out, docs.c_str(), (docs.size() + 1) * sizeof(WCHAR));
}
