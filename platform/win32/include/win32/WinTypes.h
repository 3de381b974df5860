#pragma once
// The Windows types that cross this system's own interfaces, and nothing more.
#include <cstdint>

using WCHAR = char16_t; // UTF-16 unit, 2 bytes as on Windows (never wchar_t here)
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;
using DWORD = std::uint32_t;

// An opaque window handle handed out by the in-process window registry (platform/win32/windows.h).
struct HWND__;
using HWND = HWND__*;

struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct COPYDATASTRUCT {
    std::uintptr_t dwData;
    DWORD cbData;
    void* lpData;
};

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_COPYDATA = 0x004A;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
