#pragma once
// Starting programs and opening addresses without a shell, the process list, autostart.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts `program` (a path, or a name looked up on PATH) with `args` as separate arguments,
// no shell. `workDir` empty keeps the caller's. Returns the child's pid, or -1.
// The child is not waited for; it is reaped in the background.
int startProgram(const std::string& program, const std::vector<std::string>& args = {},
                 const std::string& workDir = {});

// The same, with `input` written to the child's standard input, which is then closed: for
// what must not appear on a command line, which every local user can read. At most 64 KiB.
int startProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input, const std::string& workDir = {});

// The one check of every address handed to the user's browser: an http or https address with
// a host and without user information ("user:password@"), no control characters. Gives its
// encoded form (plain ASCII without blanks), empty when it is refused.
std::string browserAddress(std::string_view url);

// Opens an address in the user's browser (xdg-open, one argument) when browserAddress takes
// it; false when it is refused or no opener started.
bool openUrl(std::string_view url);

// How a watched child stands.
enum class ChildState { Running, Succeeded, Failed };
// The same as startProgram, but the caller waits for the child: with childState until it
// ends, or it hands the child back with releaseChild (then reaped in the background).
int startWatchedProgram(const std::string& program, const std::vector<std::string>& args);
// Without blocking: Failed for a non-zero exit, a signal, or a pid that is no watched child.
ChildState childState(int pid);
void releaseChild(int pid);
// openUrl and openDocument whose opener is watched: its pid, or -1 when the address is refused
// or no opener could be started.
int openUrlWatched(std::string_view url);
int openDocumentWatched(const std::string& path);

// Tests only: while a sink is set, openUrl and openUrlWatched hand it every address as given,
// unchecked, and report an opener that succeeded, so that what a caller lets through shows
// without the check above behind it. An empty sink restores the browser. GUI thread.
void setOpenUrlSink(std::function<void(std::string_view)> sink);

// Opens an existing local file or folder with its default application (xdg-open).
bool openDocument(const std::string& path);

struct ProcessEntry {
    int pid = 0;
    std::string name; // /proc/<pid>/comm
    std::string exe;  // target of /proc/<pid>/exe, empty when unreadable
    std::string cwd;  // target of /proc/<pid>/cwd, empty when unreadable
};

// For a program that shows windows, called before it makes its application object: Qt's X11
// plug-in loads the OpenGL stack (tens of megabytes of Mesa and LLVM) although nothing here
// draws with OpenGL, so it is left out (QT_XCB_GL_INTEGRATION=none) unless the user's
// environment names an integration of its own. The choice stays this program's: a program it
// starts through this library inherits the user's environment, not the choice.
void leaveOpenGlUnloaded();
// Removes what leaveOpenGlUnloaded() put into the environment (nothing when the user had set
// it), once Qt has read it (Qt chooses when first asked, e.g. by
// QOpenGLContext::supportsThreadedOpenGL()): for a program that also starts others through Qt
// (QProcess), which copies the environment as it stands.
void restoreOpenGlEnvironment();

// Every process this user may see.
std::vector<ProcessEntry> listProcesses();

// True when a process other than this one runs an executable whose file name is `name`
// (compared with comm and with the last segment of exe).
bool isProcessRunning(std::string_view name);
// The same, for a process of one installation: its executable lies in `folder` or it works
// there (the client's working folder is its own). Another installation's client is not it.
bool isProcessRunningIn(std::string_view name, const std::string& folder);

// Whether `pid` is a running child of this process whose executable's file name is `name`
// (a pid that was reaped and given to another process is not).
bool isOwnChild(int pid, std::string_view name);
// Asks that child to end (SIGTERM); false when `pid` is no such child.
bool endOwnChild(int pid, std::string_view name);

// The lowest n below `limit` whose lock file `prefix`n this process can take, or -1. The lock
// is held until the process ends, however it ends, so that a later process may take n again.
int holdFreeSlot(const std::string& prefix, int limit);

// Autostart at logon as an XDG autostart entry ~/.config/autostart/<name>.desktop running
// `command`. Returns 0 when the entry is in place (an existing one is left unchanged),
// an errno value otherwise.
int registerAutostart(const std::string& name, const std::string& command);
bool hasAutostart(const std::string& name);
bool removeAutostart(const std::string& name);

} // namespace platform
