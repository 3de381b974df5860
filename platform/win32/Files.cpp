#include "win32/Files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file beside `path` that no other writer (thread or process) picks, mode 0666 less the
// umask.
int createTemporary(const std::string& path, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The folder's entry for the renamed file reaches the disk too. A folder that cannot be synced
// (some file systems refuse) leaves the file in place all the same.
void syncFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool replace(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return false;
    struct stat old {};
    if (!mode && ::stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    std::string temp;
    const int fd = createTemporary(path, temp);
    if (fd < 0)
        return false;
    bool ok = (!mode || ::fchmod(fd, *mode) == 0) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = errno;
        ::unlink(temp.c_str());
        errno = why;
        return false;
    }
    syncFolderOf(path);
    return true;
}

} // namespace

bool replaceFile(const std::string& path, std::string_view bytes) {
    return replace(path, bytes, std::nullopt);
}

bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    return replace(path, bytes, mode);
}

} // namespace platform
