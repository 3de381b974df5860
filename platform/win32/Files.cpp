#include "win32/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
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

constexpr std::string_view kTemporaryMark = ".tmp-";

// A new file beside `path` that no other writer (thread or process) picks, mode 0666 less the
// umask: `path`.tmp-<process>-<counter>.
int createTemporary(const std::string& path, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp =
            path + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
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

// The new file `temp`, written by `write` through `fd` or by its name, synced and in place of
// `path`; or gone.
bool putInPlace(int fd, const std::string& temp, const std::string& path,
                const std::function<bool()>& write) {
    bool ok = write() && ::fsync(fd) == 0;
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

bool replace(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return false;
    struct stat old {};
    if (!mode && ::stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    std::string temp;
    const int fd = createTemporary(path, temp);
    return fd >= 0 && putInPlace(fd, temp, path,
                                 [&] { return (!mode || ::fchmod(fd, *mode) == 0) && writeAll(fd, bytes); });
}

// <digits>-<digits>, as createTemporary ends a name.
bool isTemporarySuffix(std::string_view rest) {
    const auto dash = rest.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

} // namespace

int removeUnfinishedReplacements(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string prefix = file.filename().string() + std::string(kTemporaryMark);
    std::error_code failed;
    std::filesystem::directory_iterator entries(file.parent_path().empty() ? "." : file.parent_path(),
                                                failed);
    int removed = 0;
    for (; !failed && entries != std::filesystem::directory_iterator(); entries.increment(failed)) {
        const std::string name = entries->path().filename().string();
        std::error_code kind;
        if (name.compare(0, prefix.size(), prefix) == 0 &&
            isTemporarySuffix(std::string_view(name).substr(prefix.size())) &&
            entries->is_regular_file(kind) && ::unlink(entries->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

bool makeFile(const std::string& path, const std::function<bool(const std::string& temporary)>& write) {
    std::string temp;
    const int fd = createTemporary(path, temp);
    // Syncing through this descriptor takes what `write` wrote through its own: they are one file.
    return fd >= 0 && putInPlace(fd, temp, path, [&] { return write(temp); });
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    return replace(path, bytes, std::nullopt);
}

bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    return replace(path, bytes, mode);
}

} // namespace platform
