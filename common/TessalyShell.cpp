// Shell, window and system calls: starting programs and opening addresses without a shell,
// calling a library's registration export, autostart, and the in-process window registry.
#include "tessaly/Tessaly.h"

#include "CommandLine.h"
#include "tessaly/Tuning.h"
#include "win32/Paths.h"
#include "win32/Process.h"
#include "win32/Text.h"
#include "win32/Windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace tessaly {
namespace {
std::atomic<long long> g_sendTimeoutMs{5000};
} // namespace

std::chrono::milliseconds sendMessageTimeout() {
    return std::chrono::milliseconds(g_sendTimeoutMs.load());
}
void setSendMessageTimeout(std::chrono::milliseconds timeout) {
    g_sendTimeoutMs = timeout.count();
}

std::vector<std::string> splitCommandLine(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inArgument)
                args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}

} // namespace tessaly

namespace {

std::string utf8(const WCHAR* text) {
    return text ? platform::toUtf8(std::u16string_view(text, platform::u16len(text))) : std::string();
}

bool isWebAddress(const std::string& text) {
    return strncasecmp(text.c_str(), "http://", 7) == 0 || strncasecmp(text.c_str(), "https://", 8) == 0;
}

// Loads the library, calls its export when it has one, unloads it. 1 when it was called.
int callRegistrationExport(const WCHAR* library, const char* symbol) {
    const std::string path = platform::toSlash(utf8(library));
    if (path.empty())
        return 0;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 0;
    using Registration = long (*)();
    auto* function = reinterpret_cast<Registration>(::dlsym(handle, symbol));
    if (function)
        function(); // its own result is not examined
    ::dlclose(handle);
    return function ? 1 : 0;
}

std::string runningExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

void Tessaly::openUrlDefault(const WCHAR* url) {
    platform::openUrl(utf8(url));
}

void Tessaly::qt_openUrlDefault(void* url) {
    openUrlDefault(static_cast<const WCHAR*>(url));
}

void Tessaly::shellExec(const WCHAR* file, const WCHAR* parameters) {
    const std::string target = platform::toSlash(utf8(file));
    if (target.empty())
        return;
    if (isWebAddress(target)) {
        platform::openUrl(target);
        return;
    }
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !(S_ISREG(info.st_mode) && ::access(target.c_str(), X_OK) == 0)) {
        platform::openDocument(target); // a document or folder opens in its application
        return;
    }
    // A program beside us is run from there, as the shell would; a bare name otherwise goes
    // through PATH.
    const bool bareName = target.find('/') == std::string::npos;
    platform::startProgram(exists && bareName ? "./" + target : target,
                           tessaly::splitCommandLine(utf8(parameters)));
}

int Tessaly::DllRegisterServer(const WCHAR* library) {
    return callRegistrationExport(library, "DllRegisterServer");
}

int Tessaly::DllUnregisterServer(const WCHAR* library) {
    return callRegistrationExport(library, "DllUnregisterServer");
}

int Tessaly::DllRegisterServer(const WCHAR* library, int unregister) {
    return unregister ? DllUnregisterServer(library) : DllRegisterServer(library);
}

int Tessaly::registAutoStart() {
    const std::string executable = runningExecutable();
    return executable.empty() ? ENOENT : platform::registerAutostart("quol", executable);
}

namespace {

// The primary screen, asked on the GUI thread of a program with windows; null elsewhere.
const QScreen* primaryScreen() {
    const QGuiApplication* app = qGuiApp;
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return QGuiApplication::primaryScreen();
}

} // namespace

int Tessaly::getWorkAreaBottom() {
    const QScreen* screen = primaryScreen();
    if (!screen)
        return 0;
    // As Windows gives a rectangle: the bottom edge lies just below the area's last row.
    const QRect area = screen->availableGeometry();
    return area.top() + area.height();
}

int Tessaly::getSystemMetrics(int index) {
    const QScreen* screen = primaryScreen();
    if (!screen)
        return 0;
    switch (index) {
    case SM_CXSCREEN:
        return screen->geometry().width();
    case SM_CYSCREEN:
        return screen->geometry().height();
    default:
        return 0;
    }
}

void Tessaly::sendMessage(HWND window, int message, unsigned long wParam, unsigned long lParam) {
    platform::sendMessage(window, static_cast<UINT>(message), static_cast<WPARAM>(wParam),
                          static_cast<LPARAM>(lParam), tessaly::sendMessageTimeout());
}

bool Tessaly::isWindow(HWND window) {
    return window && platform::isWindow(window);
}

HWND Tessaly::findWindow(const WCHAR* className, const WCHAR* title) {
    return platform::findWindow(className, title);
}
