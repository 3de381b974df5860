#include "UpdateInstall.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zephrun {
namespace {

const char* const NewSuffix = ".zephrun-new";
const char* const OldSuffix = ".zephrun-old";

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `source` (which must not be a link) into a new file at `target` with `mode`. A link at
// `target` is refused rather than followed; a file left there by an earlier run is replaced.
bool copyNoFollow(const std::string& source, const std::string& target, mode_t mode) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const int out = createNoFollow(target, mode);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(out, buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
    if (out >= 0) {
        ok = ::fchmod(out, mode) == 0 && ok;
        ok = ::close(out) == 0 && ok;
        if (!ok)
            ::unlink(target.c_str());
    }
    return ok;
}

bool isProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    const std::streamsize n = in.gcount();
    return (n >= 2 && head[0] == '#' && head[1] == '!') ||
           (n == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
}

// Copies the source to target+NewSuffix with the permissions the installed file should have.
bool stage(const InstallItem& item) {
    std::error_code ec;
    const std::string temporary = item.target + NewSuffix;
    if (!CreateDirectoryChain(ParentDirectory(item.target)))
        return false;
    const fs::file_status existing = fs::symlink_status(item.target, ec);
    fs::perms mode = isProgram(item.source) ? fs::perms(0755) : fs::perms(0644);
    if (fs::is_regular_file(existing))
        mode = existing.permissions();
    else if (fs::exists(existing))
        return false; // a folder or a link where the file belongs
    return copyNoFollow(item.source, temporary, static_cast<mode_t>(mode));
}

struct Placed {
    std::string target;
    bool hadOld;
};

void restore(const std::vector<Placed>& placed) {
    std::error_code ec;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->hadOld)
            fs::rename(it->target + OldSuffix, it->target, ec);
        else
            fs::remove(it->target, ec);
    }
}

void removeTemporaries(const std::vector<InstallItem>& items, const char* suffix) {
    std::error_code ec;
    for (const auto& item : items)
        fs::remove(item.target + suffix, ec);
}

// Renames the staged copy over the target, keeping the old file aside until all are in place.
bool place(const InstallItem& item, std::vector<Placed>& placed) {
    std::error_code ec;
    const bool hadOld = fs::exists(fs::symlink_status(item.target, ec));
    if (hadOld) {
        fs::rename(item.target, item.target + OldSuffix, ec);
        if (ec)
            return false;
    }
    fs::rename(item.target + NewSuffix, item.target, ec);
    if (ec) {
        if (hadOld)
            fs::rename(item.target + OldSuffix, item.target, ec);
        return false;
    }
    placed.push_back({item.target, hadOld});
    return true;
}

} // namespace

InstallResult installFiles(const std::vector<InstallItem>& items) {
    for (const auto& item : items) {
        if (!stage(item)) {
            removeTemporaries(items, NewSuffix);
            return {false, item.target};
        }
    }
    std::vector<Placed> placed;
    for (const auto& item : items) {
        if (!place(item, placed)) {
            restore(placed);
            removeTemporaries(items, NewSuffix);
            return {false, item.target};
        }
    }
    removeTemporaries(items, OldSuffix);
    return {};
}

int createNoFollow(const std::string& path, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) // a link, a folder or anything else: not ours to replace
            return -1;
        if (::unlink(path.c_str()) != 0)
            return -1;
    }
    // Exclusive and without following: whatever appears at the name meanwhile makes this fail.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void DeleteFolder(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool CreateDirectoryChain(const std::string& path) {
    if (path.empty())
        return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

std::string ParentDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace zephrun
