/*
 * Holds an exclusive flock on a lock file inside a data folder through the open descriptor in
 * m_fd. take creates the folder, opens or creates the lock file, and tries the lock without
 * blocking, so a second holder fails at once instead of waiting. The destructor closes the
 * descriptor, which releases the lock.
 */
#include "sitedata/StoreLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace sitedata {
namespace {

bool fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

StoreLock::~StoreLock() {
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool StoreLock::take(const std::string& folder, const std::string& name, std::string* error) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return fail(error, "cannot make the folder " + folder + ": " + made.message());
    const std::string path = (std::filesystem::path(folder) / name).string();
    // O_NOFOLLOW makes the open fail when the lock file's name is a symlink; O_CLOEXEC keeps
    // exec'd children from inheriting the descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    int locked;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; only an interruption by a signal is
    // retried.
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        // errno is saved before close can overwrite it.
        const int why = errno;
        ::close(fd);
        return fail(error, why == EWOULDBLOCK
                               ? folder + " is in use by another server (" + path + " is locked)"
                               : "cannot lock " + path + ": " + std::strerror(why));
    }
    // Taking again on the same object closes the old descriptor, releasing its lock, only after
    // the new lock is held.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

} // namespace sitedata
