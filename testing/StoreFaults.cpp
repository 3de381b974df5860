/*
 * Lets tests make storage fail, by a file size limit, by running work without root's power over
 * files, or by making a path read-only. ChildProcess forks and runs the work in the child. The
 * child exits 0 when the work succeeds, 1 when it fails, and 2 when the limit cannot be set. The
 * parent reaps it once in exitCode, which the destructor also calls, so no child is left unreaped.
 * FileSizeLimit instead changes this process's own limit and puts back the limit and the SIGXFSZ
 * handler when it is destroyed.
 */
#include "testing/StoreFaults.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Sets or clears the immutable attribute, which even root cannot write through; gives false if the
// file cannot be opened or the filesystem refuses either ioctl.
bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// This code is apart from the 0 and 1 that the work's result gives, so withoutPrivileges can tell
// a failed drop from a failed work.
constexpr int CannotDropPrivileges = 3;
constexpr uid_t Nobody = 65534;

// Gives up root's power over files for good: as nobody where this process may change its user,
// else in a user namespace that maps nothing of the machine's.
bool dropPrivileges() {
    if (::geteuid() != 0)
        return true;
    if (::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0)
        return true;
    return ::unshare(CLONE_NEWUSER) == 0;
}

} // namespace

ChildProcess::ChildProcess(const std::function<bool()>& work, std::size_t fileSizeLimit) {
    m_pid = ::fork();
    if (m_pid != 0)
        return;
    // Only the child runs this, and only its soft limit changes; SIGXFSZ is ignored so that a
    // write past the limit fails with an error instead of ending the child.
    if (fileSizeLimit != NoLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSizeLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
    }
    ::_exit(work() ? 0 : 1);
}

ChildProcess::~ChildProcess() {
    succeeded();
}

bool ChildProcess::succeeded() {
    return exitCode() == 0;
}

int ChildProcess::exitCode() {
    if (m_pid <= 0)
        return m_exitCode;
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, or a failed wait, counts as -1; setting m_pid to -1 makes every
    // later call return the stored code.
    m_exitCode = ended == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    return m_exitCode;
}

bool withFileSizeLimit(std::size_t bytes, const std::function<bool()>& work) {
    return ChildProcess(work, bytes).succeeded();
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_before = limit.rlim_cur;
    // As in the child, ignoring SIGXFSZ makes a write that is too large fail instead of ending the
    // test process.
    m_signal = ::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    m_holds = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_before);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, m_signal);
}

std::optional<bool> withoutPrivileges(const std::function<bool()>& work) {
    ChildProcess child([&work] {
        if (!dropPrivileges())
            ::_exit(CannotDropPrivileges);
        return work();
    });
    // A child that could not drop privileges gives nullopt; any other nonzero code, including -1
    // for a crash, gives false.
    const int code = child.exitCode();
    if (code == CannotDropPrivileges)
        return std::nullopt;
    return code == 0;
}

ReadOnlyPath::ReadOnlyPath(std::string path) : m_path(std::move(path)) {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0)
        return;
    // Only the permission bits are kept, for the destructor to restore; the write bits are then
    // cleared for everyone.
    m_mode = st.st_mode & 07777;
    ::chmod(m_path.c_str(), m_mode & ~0222u);
    // Root writes regardless of mode bits, so as root the immutable flag is set too.
    if (::geteuid() == 0)
        m_immutable = setImmutable(m_path, true);
}

ReadOnlyPath::~ReadOnlyPath() {
    if (m_immutable)
        setImmutable(m_path, false);
    ::chmod(m_path.c_str(), m_mode);
}

bool ReadOnlyPath::holds() const {
    // The kernel is asked whether this process may write now, so as root this holds only if the
    // immutable flag took.
    return ::access(m_path.c_str(), W_OK) != 0;
}

} // namespace testing_support
