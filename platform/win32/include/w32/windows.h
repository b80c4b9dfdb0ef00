// The subset of Win32 that the Windows libraries of this tree call, over POSIX.
// One shared library (W32Compat) holds the process-wide state: handle table, thread registry,
// window-to-thread registry, ANSI code page, module ordinal tables.
// Names follow Win32 so the Windows code reads as written for Windows; W32-prefixed calls are
// this layer's own additions (settings for tests, registration hooks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#define W32_API extern "C" __attribute__((visibility("default")))

// ---- Types ---------------------------------------------------------------------------------
// Sized as on Windows where the code relies on the width; pointer-sized where they carry pointers.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef uint16_t WCHAR; // UTF-16 unit, as on Windows (wchar_t is 32-bit here)
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef LONG* PLONG;
// void(*)(void) so that the usual cast to the export's own type stays free of warnings.
typedef void (*FARPROC)(void);
typedef void* LPSECURITY_ATTRIBUTES;
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define WINAPI
#define CALLBACK
#define APIENTRY

// ---- Constants -----------------------------------------------------------------------------
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define MAXIMUM_WAIT_OBJECTS 64u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define SYNCHRONIZE 0x00100000u
#define THREAD_QUERY_INFORMATION 0x0040u
#define THREAD_ALL_ACCESS 0x001FFFFFu
#define DUPLICATE_CLOSE_SOURCE 0x1u
#define DUPLICATE_SAME_ACCESS 0x2u
#define STILL_ACTIVE 259u

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define PAGE_READONLY 0x02u
#define FILE_MAP_READ 0x0004u

#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x8u

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_NOT_OWNER 288u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_FILE_INVALID 1006u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_NOT_SUPPORTED 50u

#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)((WORD)(i)))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

// ---- Last error ----------------------------------------------------------------------------
W32_API DWORD GetLastError(void);
W32_API void SetLastError(DWORD code);

// ---- Handles and threads -------------------------------------------------------------------
W32_API BOOL CloseHandle(HANDLE h);
W32_API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD access,
                             BOOL inherit, DWORD options);
W32_API HANDLE GetCurrentProcess(void);
W32_API DWORD GetCurrentProcessId(void);
W32_API HANDLE GetCurrentThread(void);  // pseudo handle, as on Windows
W32_API DWORD GetCurrentThreadId(void); // never 0
W32_API HANDLE OpenThread(DWORD access, BOOL inherit, DWORD threadId);
W32_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES sec, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                            DWORD flags, LPDWORD threadId);
W32_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Threads, mutexes and events: INFINITE waits without limit. A thread is signalled once it has ended.
W32_API DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);
// One of (WAIT_OBJECT_0 + index of the first signalled) or all of the objects; an abandoned mutex
// gives WAIT_ABANDONED_0 + its index. All: one object twice fails (ERROR_INVALID_PARAMETER).
W32_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);
// Advisory: the priority is checked, kept and reported by GetThreadPriority; threads are not
// rescheduled. There is no TerminateThread: threads end by returning.
W32_API BOOL SetThreadPriority(HANDLE thread, int priority);
W32_API int GetThreadPriority(HANDLE thread);

// ---- Events --------------------------------------------------------------------------------
// Unnamed only. A manual-reset event frees every waiter until it is reset; an auto-reset event
// frees one waiter and resets itself.
W32_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sec, BOOL manualReset, BOOL initialState, LPCSTR name);
#define CreateEvent CreateEventA
W32_API BOOL SetEvent(HANDLE event);
W32_API BOOL ResetEvent(HANDLE event);

// ---- Mutexes -------------------------------------------------------------------------------
// Unnamed only (a name fails with ERROR_INVALID_PARAMETER). Recursive for the owner. A mutex whose
// owner ended is handed to the next waiter with WAIT_ABANDONED.
W32_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sec, BOOL initialOwner, LPCSTR name);
#define CreateMutex CreateMutexA
W32_API BOOL ReleaseMutex(HANDLE mutex);

// ---- Time ----------------------------------------------------------------------------------
W32_API DWORD GetTickCount(void); // milliseconds, 32-bit, wraps after 49.7 days
W32_API void Sleep(DWORD ms);
W32_API BOOL SwitchToThread(void);
W32_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
W32_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq);
// Tests: added to every GetTickCount value so that a test can cross the 32-bit wrap.
W32_API void W32SetTickCountOffset(DWORD offsetMs);

// The clock behind GetTickCount, window timers and wait time-outs. By default the system's
// monotonic clock; a test installs its own (a virtual clock) and the tick offset is added to its
// reading. Sleep on the source's UI thread moves the source forward by advanceMs instead of
// sleeping (other threads sleep in real time); waits with a time-out end when the source has
// passed it. A source stays installed until replaced; null restores the system clock.
typedef struct W32TimeSource {
    uint64_t (*nowMs)(void* context);           // monotonic milliseconds
    void (*advanceMs)(void* context, DWORD ms); // may be null: Sleep then sleeps in real time
    void* context;
    DWORD uiThreadId; // the thread whose Sleep advances the source; 0: the thread that installs it
    // Nonzero: the source runs with the system's monotonic clock (an offset apart), so waits sleep
    // until their time-out; zero: other threads move it, and waits look at it every millisecond.
    int realTime;
} W32TimeSource;
W32_API void W32SetTimeSource(const W32TimeSource* source);

// ---- C runtime random generator (MSVC's: RAND_MAX 32767, state per thread) ------------------
W32_API void W32srand(unsigned int seed);
W32_API int W32rand(void);
#ifndef W32_NO_CRT_MACROS
#undef RAND_MAX
#define RAND_MAX 0x7fff
#define srand W32srand
#define rand W32rand
// Standard headers included later name std::rand; they then reach the same generator.
namespace std {
using ::W32rand;
using ::W32srand;
} // namespace std
#endif

// ---- Window handles ------------------------------------------------------------------------
// Every window names the thread that created it; W32CreateWindowHandle makes a bare one without a
// class (a message-only window). 0 and 0xFFFF are never handles, and a handle is never used twice.
// A thread's windows go when the thread ends.
W32_API HWND W32CreateWindowHandle(void);
W32_API BOOL DestroyWindow(HWND hwnd);
W32_API BOOL IsWindow(HWND hwnd);
W32_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// ---- Libraries: load, bind by name or ordinal, attach and detach notices --------------------
// "UdpLink.dll", "UdpLink" and "libUdpLink.so" name the same library. It is looked for in the
// directories set with SetDllDirectoryA, beside the executable, beside W32Compat, then by dlopen.
W32_API HMODULE LoadLibraryA(LPCSTR name);
#define LoadLibrary LoadLibraryA
W32_API BOOL FreeLibrary(HMODULE module);
W32_API FARPROC GetProcAddress(HMODULE module, LPCSTR nameOrOrdinal);
W32_API BOOL SetDllDirectoryA(LPCSTR dir);

struct W32Ordinal {
    WORD ordinal;
    const char* name;
};
// A library declares its export ordinals once, when it is loaded (see W32_EXPORT_ORDINALS).
W32_API void W32RegisterOrdinals(const char* library, const W32Ordinal* table, size_t count);
W32_API void W32UnregisterOrdinals(const char* library);

typedef BOOL (*W32DllMainProc)(HINSTANCE instance, DWORD reason, LPVOID reserved);
// Registers a library's entry point: it is called at once with DLL_PROCESS_ATTACH, in every
// registered thread as that thread ends with DLL_THREAD_DETACH (in the ending thread), and with
// DLL_PROCESS_DETACH by W32UnregisterDllMain (the library's unload).
W32_API void W32RegisterDllMain(W32DllMainProc proc);
W32_API void W32UnregisterDllMain(W32DllMainProc proc);

// ---- Files and mappings --------------------------------------------------------------------
W32_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sec, DWORD disposition,
                           DWORD flags, HANDLE templateFile);
#define CreateFile CreateFileA
W32_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
W32_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID overlapped);
W32_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID overlapped);
W32_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sec, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                  LPCSTR name);
#define CreateFileMapping CreateFileMappingA
W32_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
W32_API BOOL UnmapViewOfFile(LPCVOID view);

// ---- Code pages ----------------------------------------------------------------------------
// The ANSI code page is a setting: 936 (GBK) or 1252; default 1252, or the value of the
// environment variable VQ_ACP when the library is loaded.
W32_API UINT GetACP(void);
W32_API BOOL W32SetACP(UINT codePage);
W32_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
W32_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                                LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The user's default language is a setting too: 0x0409 by default, or the value of the environment
// variable VQ_LANGID (such as 0x0804) when the library is loaded.
typedef WORD LANGID;
W32_API LANGID GetUserDefaultLangID(void);
W32_API void W32SetUserDefaultLangID(LANGID langId);

// ---- Address text --------------------------------------------------------------------------
// inet_addr as Windows reads it: one to four parts, each decimal, octal (leading 0) or hex
// (0x), and nothing after the last part. Network byte order; 0xFFFFFFFF (INADDR_NONE) on error.
W32_API uint32_t W32inet_addr(const char* text);

// ---- Unhandled exceptions -------------------------------------------------------------------
// A filter set with SetUnhandledExceptionFilter is called, on an alternate signal stack, for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. EXCEPTION_EXECUTE_HANDLER ends the process with the
// exception code; EXCEPTION_CONTINUE_SEARCH hands the signal to the handler that was there before;
// EXCEPTION_CONTINUE_EXECUTION returns from the signal. NULL puts the earlier handlers back.
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define STATUS_FATAL_APP_EXIT 0x40000015u
#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    LPVOID ExceptionAddress; // the faulting instruction, or the signal's address
    DWORD NumberParameters;  // access violations: 2 (read/write 0, then the data address)
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// This layer's context: the signal, the faulting thread and the kernel's ucontext_t.
typedef struct _CONTEXT {
    int Signal;
    DWORD ThreadId;
    LPVOID NativeContext;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS info);
W32_API LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// ---- Library entry glue --------------------------------------------------------------------
#define W32_CONCAT2(a, b) a##b
#define W32_CONCAT(a, b) W32_CONCAT2(a, b)
// In one source file of a library: W32_DLL_ENTRY(DllMain); registers it while the library is loaded.
#define W32_DLL_ENTRY(proc)                                                                                            \
    namespace {                                                                                                        \
    struct W32_CONCAT(W32DllEntry_, __LINE__) {                                                                        \
        W32_CONCAT(W32DllEntry_, __LINE__)() { W32RegisterDllMain(proc); }                                             \
        ~W32_CONCAT(W32DllEntry_, __LINE__)() { W32UnregisterDllMain(proc); }                                          \
    } W32_CONCAT(w32DllEntry_, __LINE__);                                                                              \
    }
// In one source file of a library: W32_EXPORT_ORDINALS("UdpLink", {{2, "OpenUdpLink"}, ...});
#define W32_EXPORT_ORDINALS(library, ...)                                                                              \
    namespace {                                                                                                        \
    const W32Ordinal W32_CONCAT(w32OrdinalTable_, __LINE__)[] = __VA_ARGS__;                                           \
    struct W32_CONCAT(W32OrdinalReg_, __LINE__) {                                                                      \
        W32_CONCAT(W32OrdinalReg_, __LINE__)() {                                                                       \
            W32RegisterOrdinals(library, W32_CONCAT(w32OrdinalTable_, __LINE__),                                       \
                                sizeof(W32_CONCAT(w32OrdinalTable_, __LINE__)) / sizeof(W32Ordinal));                  \
        }                                                                                                              \
        ~W32_CONCAT(W32OrdinalReg_, __LINE__)() { W32UnregisterOrdinals(library); }                                    \
    } W32_CONCAT(w32OrdinalReg_, __LINE__);                                                                            \
    }

// Windows, window classes and message queues.
#include "w32/winuser.h"
// The registry and profile files.
#include "w32/winreg.h"
// Module and file names, the shell, message boxes, process exit and monitors.
#include "w32/winshell.h"
