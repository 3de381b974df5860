#pragma once
// The utility library's class of static members: text conversion, HTTP GET and download,
// files and folders, version numbers, escaping, MD5, and shell, window and system calls.
// Nothing here reports to the user: failures are 0, false, null or an empty string.
// The HTTP members keep no state and may run on any thread, several at once.
#include "tessaly/MString.h"
#include "win32/WinTypes.h"

class Tessaly {
public:
    Tessaly() = default;
    ~Tessaly() = default;
    Tessaly(const Tessaly&) = default;
    Tessaly& operator=(const Tessaly&) = default;

    // ---- text conversion (GBK <-> UTF-16); the destination must be large enough; what does
    // not convert becomes '?' ----
    static int AnsiToUnicode(const char* source, WCHAR* destination);
    static int UnicodeToAnsi(const WCHAR* source, char* destination);
    static void str_cpyw(WCHAR* destination, const WCHAR* source);
    // (length + 1) * 2; 0 for a null or empty text.
    static int getWCharSize(const WCHAR* text);

    // ---- HTTP (http and https only; redirects followed; connect and stall time-outs) ----
    // The whole body, whatever the HTTP status; null on a transfer failure. `length` counts
    // the added terminator. An empty body without terminator gives null and length 0.
    // Release the buffer with deleteStr.
    static char* httpGet(const WCHAR* url, int& length, bool addTerminator);
    // The body up to its first zero byte; empty on failure.
    static MString getHttpString(const WCHAR* url);
    // Stores a whole 2xx body in the file (through a temporary file beside it). On any failure,
    // an empty body included, an existing file keeps its content and the result is false.
    static bool downLoadUrlFile(const WCHAR* url, const WCHAR* path);
    static void deleteStr(char* buffer);
    // Host (and port) of an "http://" address into `out`, which must hold 260 bytes; its length.
    static int GetDomain(const char* url, char* out);

    // ---- files and folders; '\' counts as '/', 8-bit paths are GBK ----
    static MStringW GetDirectoryName(const WCHAR* path);
    static int IsDirectoryExist(const WCHAR* path);
    static int IsFileExist(const WCHAR* path);
    // Creates every level; the result of creating the deepest one (false when it existed).
    static bool CreateMultipleDirectory(const WCHAR* path);
    // Delete a folder tree. Refused for an empty path, the root and any ".." segment; symbolic
    // links inside are removed themselves, never followed. DeleteDirectory says so on standard
    // error when something stays at the path (nothing there to delete is no failure).
    static void DeleteDir(const char* folder);
    static void DeleteDirectory(const WCHAR* path);
    static MStringW getCurrentDir();
    // The Documents folder into `out` (at least 260 units); unchanged when it does not fit.
    static void getDocPath(WCHAR* out);

    // ---- version numbers, escaping, MD5 ----
    static int str_verison_to_int(const char* text);
    // Release with deleteStr.
    static char* addslashes(const char* text);
    static MString getMD5(const char* text);

    // ---- shell, window and system calls ----
    // Opens an http or https address in the user's browser; anything else is refused.
    static void openUrlDefault(const WCHAR* url);
    static void qt_openUrlDefault(void* url);
    // Starts a program (or opens a document) with the parameters split into separate
    // arguments like a command line (blanks separate, double quotes group); never a shell.
    static void shellExec(const WCHAR* file, const WCHAR* parameters);
    static int DllRegisterServer(const WCHAR* library);
    static int DllUnregisterServer(const WCHAR* library);
    static int DllRegisterServer(const WCHAR* library, int unregister);
    static int registAutoStart();
    // The primary screen as Qt reports it, asked on the GUI thread of a program with windows
    // (0 anywhere else): the bottom edge of its work area (the screen less the task bar), and
    // its width (SM_CXSCREEN) or height (SM_CYSCREEN) in pixels; another index gives 0.
    static constexpr int SM_CXSCREEN = 0;
    static constexpr int SM_CYSCREEN = 1;
    static int getWorkAreaBottom();
    static int getSystemMetrics(int index);
    // Waits for the window's handler, but not longer than a time-out (5 s).
    static void sendMessage(HWND window, int message, unsigned long wParam, unsigned long lParam);
    static bool isWindow(HWND window);
    static HWND findWindow(const WCHAR* className, const WCHAR* title);
};
