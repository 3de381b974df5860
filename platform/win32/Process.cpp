#include "win32/Process.h"

#include "win32/Paths.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Waits for the child in the background so that it never stays a zombie.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

class SpawnSetup {
public:
    // stdinFd, when not -1, becomes the child's standard input.
    explicit SpawnSetup(int stdinFd = -1) {
        posix_spawn_file_actions_init(&m_actions);
        if (stdinFd >= 0)
            m_stdinOk = posix_spawn_file_actions_adddup2(&m_actions, stdinFd, STDIN_FILENO) == 0;
        posix_spawnattr_init(&m_attr);
        // The child starts with no blocked signals and SIGPIPE at its default, whatever this
        // process set up for its sockets.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&m_attr, &none);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Our sockets and files are not the child's business.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool chdir(const std::string& dir) {
        return posix_spawn_file_actions_addchdir_np(&m_actions, dir.c_str()) == 0;
    }
    bool stdinOk() const { return m_stdinOk; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attr() const { return &m_attr; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
    bool m_stdinOk = true;
};

bool validEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\r\n\0", 4)) == std::string::npos;
}

std::string autostartPath(const std::string& name) {
    return configHome() + "/autostart/" + name + ".desktop";
}

// A desktop-entry string value: backslash and control characters escaped.
std::string escapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One Exec argument: always quoted, with '"', '`', '$' and '\' escaped inside the quotes
// and '%' doubled so it is not taken for a field code.
std::string quoteExecArgument(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

int makeDirs(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string level = dir.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

std::string readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string linkTarget(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string lastSegment(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";
// Set once at start (before any other thread) while the variable holds this program's own
// choice, not the user's; read by whoever starts a program.
std::atomic<bool> g_glIntegrationOurs{false};

// What a started program inherits: this process's environment less an OpenGL choice that was
// this program's own, so that the program (the client an update restarts, the browser) gets the
// user's setting, and takes the same choice for itself only where it makes it itself.
std::vector<char*> childEnvironment() {
    constexpr std::size_t nameLength = sizeof kGlIntegration - 1;
    const bool ours = g_glIntegrationOurs;
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) {
        const bool isChoice =
            std::strncmp(*entry, kGlIntegration, nameLength) == 0 && (*entry)[nameLength] == '=';
        if (!(ours && isChoice))
            env.push_back(*entry);
    }
    env.push_back(nullptr);
    return env;
}

// Spawns without a shell, `stdinFd` (when not -1) as the child's standard input; the child
// is reaped in the background unless `watched`. The pid, or -1.
int spawn(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
          int stdinFd, bool watched = false) {
    if (program.empty())
        return -1;
    SpawnSetup setup(stdinFd);
    if ((!workDir.empty() && !setup.chdir(workDir)) || !setup.stdinOk())
        return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    std::vector<char*> env = childEnvironment();
    if (posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), env.data()) != 0)
        return -1;
    if (!watched)
        reapInBackground(pid);
    return pid;
}
} // namespace

void leaveOpenGlUnloaded() {
    if (::getenv(kGlIntegration))
        return; // what the user set stays
    g_glIntegrationOurs = ::setenv(kGlIntegration, "none", 1) == 0;
}

void restoreOpenGlEnvironment() {
    if (g_glIntegrationOurs)
        ::unsetenv(kGlIntegration);
    g_glIntegrationOurs = false;
}

int startProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workDir) {
    return spawn(program, args, workDir, -1);
}

int startProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input, const std::string& workDir) {
    // A pipe holds 64 KiB: the whole input is written before the child reads anything.
    if (program.empty() || input.size() > 65536)
        return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const int pid = spawn(program, args, workDir, fds[0]);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return -1;
    }
    // The child may have gone already: a broken pipe must give EPIPE here, not end this
    // process, so SIGPIPE is held back on this thread while writing and a raised one dropped.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    const char* data = input.data();
    std::size_t left = input.size();
    bool broken = false;
    while (left > 0) {
        const ssize_t n = ::write(fds[1], data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (broken) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    ::close(fds[1]);
    return pid;
}

namespace {
std::function<void(std::string_view)>& openUrlSink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

// An absolute path cannot be taken for an option of xdg-open; empty when there is no such file.
std::string documentArgument(const std::string& path) {
    char buffer[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buffer))
        return {};
    return buffer;
}

} // namespace

std::string browserAddress(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
    }
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<int>(url.size())), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty())
        return {};
    // "http://bank.example@other.example/" reads as the bank's address and is not; and a
    // password in an address lands in the browser's history.
    if (parsed.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return {};
    return parsed.toEncoded().toStdString();
}

void setOpenUrlSink(std::function<void(std::string_view)> sink) {
    openUrlSink() = std::move(sink);
}

bool openUrl(std::string_view url) {
    if (openUrlSink()) {
        openUrlSink()(url);
        return true;
    }
    const std::string argument = browserAddress(url);
    return !argument.empty() && startProgram("xdg-open", {argument}) > 0;
}

bool openDocument(const std::string& path) {
    const std::string argument = documentArgument(path);
    return !argument.empty() && startProgram("xdg-open", {argument}) > 0;
}

int startWatchedProgram(const std::string& program, const std::vector<std::string>& args) {
    return spawn(program, args, {}, -1, true);
}

ChildState childState(int pid) {
    if (pid <= 0)
        return ChildState::Failed;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0)
        return ChildState::Running;
    if (done < 0)
        return ChildState::Failed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildState::Succeeded : ChildState::Failed;
}

void releaseChild(int pid) {
    if (pid > 0)
        reapInBackground(pid);
}

int openUrlWatched(std::string_view url) {
    if (openUrlSink()) {
        openUrlSink()(url);
        return startWatchedProgram("true", {}); // an opener that succeeds
    }
    const std::string argument = browserAddress(url);
    return argument.empty() ? -1 : startWatchedProgram("xdg-open", {argument});
}

int openDocumentWatched(const std::string& path) {
    const std::string argument = documentArgument(path);
    return argument.empty() ? -1 : startWatchedProgram("xdg-open", {argument});
}

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return list;
    while (const dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string dir = std::string("/proc/") + d->d_name;
        ProcessEntry entry;
        entry.pid = static_cast<int>(pid);
        entry.name = readSmallFile(dir + "/comm");
        if (!entry.name.empty() && entry.name.back() == '\n')
            entry.name.pop_back();
        entry.exe = linkTarget(dir + "/exe");
        entry.cwd = linkTarget(dir + "/cwd");
        if (entry.name.empty() && entry.exe.empty())
            continue; // gone meanwhile
        list.push_back(std::move(entry));
    }
    ::closedir(proc);
    return list;
}

namespace {

bool isNamed(const ProcessEntry& p, std::string_view name) {
    return p.pid != static_cast<int>(::getpid()) &&
           (p.name == name || (!p.exe.empty() && lastSegment(p.exe) == name));
}

} // namespace

bool isProcessRunning(std::string_view name) {
    if (name.empty())
        return false;
    for (const ProcessEntry& p : listProcesses()) {
        if (isNamed(p, name))
            return true;
    }
    return false;
}

bool isProcessRunningIn(std::string_view name, const std::string& folder) {
    if (name.empty() || folder.empty())
        return false;
    const std::string inside = folder.back() == '/' ? folder : folder + "/";
    for (const ProcessEntry& p : listProcesses()) {
        if (isNamed(p, name) && (p.exe.rfind(inside, 0) == 0 || p.cwd + "/" == inside))
            return true;
    }
    return false;
}

bool isOwnChild(int pid, std::string_view name) {
    if (pid <= 0 || name.empty())
        return false;
    const std::string dir = "/proc/" + std::to_string(pid);
    // stat: "pid (comm) state ppid ...", comm may hold blanks and parentheses.
    const std::string stat = readSmallFile(dir + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return false;
    const char state = stat[close + 2];
    const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    if (state == 'Z' || state == 'X' || ppid != static_cast<long>(::getpid()))
        return false;
    std::string comm = readSmallFile(dir + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm == name || lastSegment(linkTarget(dir + "/exe")) == name;
}

bool endOwnChild(int pid, std::string_view name) {
    return isOwnChild(pid, name) && ::kill(pid, SIGTERM) == 0;
}

int holdFreeSlot(const std::string& prefix, int limit) {
    for (int n = 0; n < limit; ++n) {
        const std::string path = prefix + std::to_string(n);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return n; // the descriptor stays open: it is the lock
        ::close(fd);
    }
    return -1;
}

// `command` is the program to start (the running client's executable); it becomes one quoted
// argument of the Exec line.
int registerAutostart(const std::string& name, const std::string& command) {
    if (!validEntryName(name) || command.empty() ||
        command.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return EINVAL;
    const std::string path = autostartPath(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return 0; // an existing entry is left as it is
    if (const int err = makeDirs(configHome() + "/autostart"))
        return err;

    const std::string text = "[Desktop Entry]\nType=Application\nName=" + escapeValue(name) +
                             "\nExec=" + escapeValue(quoteExecArgument(command)) +
                             "\nX-GNOME-Autostart-enabled=true\n";
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    if (::fchmod(fd, 0644) != 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        err = errno ? errno : EIO;
    if (::close(fd) != 0 && !err)
        err = errno;
    // link() instead of rename(): an entry that appeared meanwhile is kept.
    if (!err && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        err = errno;
    ::unlink(temp.c_str());
    return err;
}

bool hasAutostart(const std::string& name) {
    struct stat st {};
    return validEntryName(name) && ::stat(autostartPath(name).c_str(), &st) == 0;
}

bool removeAutostart(const std::string& name) {
    if (!validEntryName(name))
        return false;
    return ::unlink(autostartPath(name).c_str()) == 0 || errno == ENOENT;
}

} // namespace platform
