/*
 * Fuzz case: the bytes go into a memfd, which is unzipped through its /proc/self/fd path into
 * "out" under a work root kept for each process. Afterwards the tree under "out" must contain no
 * links and no iteration errors, the sibling "beside" must be empty, and the work root must hold
 * only those two folders; any breach aborts. Removing "out" at the end gives the next case a fresh
 * folder.
 */
#include "ArchiveFuzz.h"

#include "kestrin/Kestrin.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrin_fuzz {
namespace {

namespace fs = std::filesystem;

// The work folder: <tmp>/kestrin-fuzz-<pid>/out, with a sibling that must stay empty; removed
// when the process ends.
struct WorkRoot {
    fs::path path = fs::temp_directory_path() / ("kestrin-fuzz-" + std::to_string(::getpid()));
    ~WorkRoot() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// Made on first use and removed by the static object's destructor when the process exits.
const fs::path& workRoot() {
    static const WorkRoot root;
    return root.path;
}

void checkInside(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // A directory entry reports the link itself rather than its target, and the iterator does
        // not descend into linked folders.
        if (error || it->is_symlink())
            std::abort();
    }
}

} // namespace

void unpackOne(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("archive", 0);
    if (fd < 0)
        return;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return;
    }
    const fs::path out = workRoot() / "out";
    const fs::path beside = workRoot() / "beside";
    fs::create_directories(out);
    fs::create_directories(beside);
    const std::string archive = "/proc/self/fd/" + std::to_string(fd);
    Kestrin kestrin;
    kestrin.unzip(archive.c_str(), out.c_str());
    ::close(fd);
    checkInside(out);
    if (!fs::is_empty(beside) || fs::directory_iterator(workRoot()) == fs::directory_iterator())
        std::abort();
    for (const auto& entry : fs::directory_iterator(workRoot()))
        if (entry.path() != out && entry.path() != beside)
            std::abort();
    fs::remove_all(out);
}

} // namespace kestrin_fuzz
