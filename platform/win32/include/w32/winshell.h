// Module and file names, the shell, message boxes, process exit and the monitors (included by
// windows.h). The shell, message boxes and screens come from services the UI layer installs at
// start (this layer does not know the UI layer); without them: no shell, message boxes on stderr
// answered IDOK, and the screen of the VQ_SCREEN_SIZE setting.
//
// Paths given to this layer's file, profile, registry-folder and shell calls may use "\" as well as
// "/" as the separator, and doubled separators count once; a file or folder whose name is the path
// as given (on POSIX "\" may be part of a name) is taken as it stands.
#pragma once

#define MAX_PATH 260
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define ERROR_PATH_NOT_FOUND 3u

// The program (module null) or the shared library of a module; cut to size - 1 and terminated
// (then ERROR_INSUFFICIENT_BUFFER and size returned), else the length.
W32_API DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
W32_API DWORD GetFileAttributesA(LPCSTR path);
#define GetModuleFileName GetModuleFileNameA
#define GetFileAttributes GetFileAttributesA

// ---- Shell ----------------------------------------------------------------------------------
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
#define SW_MAXIMIZE 3
#define SW_SHOWMAXIMIZED 3

// The shell service: opens a URL or an absolute file or folder path with its default program.
// Returns a ShellExecute result (above 32: done; SE_ERR_NOASSOC: no program to open it with).
typedef struct W32ShellService {
    int (*open)(void* context, const char* target, int showCommand);
    void* context;
} W32ShellService;
// Copied; null removes the service.
W32_API void W32SetShellService(const W32ShellService* service);

// "open" (or null) and "explore" only. A file that does not exist gives SE_ERR_FNF, a verb the
// layer does not know and a missing service SE_ERR_NOASSOC. Relative paths are taken from dir,
// else the current folder; parameters are not passed on.
W32_API HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR dir, INT showCommand);
#define ShellExecute ShellExecuteA

// ---- Message boxes -----------------------------------------------------------------------------
#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_ABORTRETRYIGNORE 0x2u
#define MB_YESNOCANCEL 0x3u
#define MB_YESNO 0x4u
#define MB_RETRYCANCEL 0x5u
#define MB_TYPEMASK 0xFu
#define MB_ICONERROR 0x10u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONSTOP MB_ICONERROR
#define MB_ICONQUESTION 0x20u
#define MB_ICONWARNING 0x30u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x40u
#define MB_ICONMASK 0xF0u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// The alert service: shows the box (texts in UTF-8) and returns the button chosen (IDOK, ...)
// once it is answered.
typedef struct W32AlertService {
    int (*show)(void* context, HWND owner, const char* text, const char* caption, UINT type);
    void* context;
} W32AlertService;
W32_API void W32SetAlertService(const W32AlertService* service);
// Texts in the ANSI code page. Without a service the caption and text go to stderr and the answer
// is IDOK.
W32_API int MessageBoxA(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBox MessageBoxA

// ---- Process exit ---------------------------------------------------------------------------------
// Ends the process with the code, through the hook when one is set (tests see the exit in-process;
// ExitProcess then returns to its caller).
typedef void (*W32ExitProcessHook)(void* context, UINT exitCode);
W32_API void W32SetExitProcessHook(W32ExitProcessHook hook, void* context);
W32_API void ExitProcess(UINT exitCode);

// ---- Monitors ------------------------------------------------------------------------------------
typedef struct HMONITOR__* HMONITOR;
#define MONITOR_DEFAULTTONULL 0x0u
#define MONITOR_DEFAULTTOPRIMARY 0x1u
#define MONITOR_DEFAULTTONEAREST 0x2u
#define MONITORINFOF_PRIMARY 0x1u
#define SPI_GETWORKAREA 0x0030u

typedef struct tagMONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

// One screen as the screen service gives it, in screen coordinates.
typedef struct W32ScreenRect {
    RECT monitor;
    RECT work; // without task and menu bars
} W32ScreenRect;
#define W32_MAX_SCREENS 16
// Fills at most max screens, the main one first; returns how many there are (0: none known).
typedef struct W32ScreenService {
    int (*screens)(void* context, W32ScreenRect* out, int max);
    void* context;
} W32ScreenService;
// The screens are read again at every monitor, metrics and desktop call, so they follow changes.
W32_API void W32SetScreenService(const W32ScreenService* service);

// SPI_GETWORKAREA only: the main screen's work area into the RECT param points at.
W32_API BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID param, UINT winIni);
#define SystemParametersInfo SystemParametersInfoA
W32_API HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// The monitor's rectangles (cbSize must be sizeof(MONITORINFO)); FALSE for a monitor that has gone.
W32_API BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
#define GetMonitorInfo GetMonitorInfoA
