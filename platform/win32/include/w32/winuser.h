// Windows, window classes and per-thread message queues of the Win32 layer (included by windows.h).
//
// - A window belongs to the thread that created it; only that thread destroys it, and the thread's
//   windows go when it ends. Every window, whether made by CreateWindowExA or W32CreateWindowHandle,
//   is in one registry, so GetWindowThreadProcessId (and PostBox) find its owner.
// - Windows are message-only (parent HWND_MESSAGE), top-level or children of another window, all
//   without a screen (winwnd.h: geometry, text, painting requests, mouse tracking, key state).
// - A thread gets its message queue with its first window or message call; PostThreadMessageA to
//   a thread without one fails with ERROR_INVALID_THREAD_ID.
// - Messages sent from another thread are handled by the owner inside GetMessageA, PeekMessageA and
//   its own SendMessageA; a send whose window or thread goes returns 0.
#pragma once

#include "w32/windows.h"

typedef WORD ATOM;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef LRESULT (*WNDPROC)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd; // 0 for a thread message
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // tick count when posted
    POINT pt;   // always (0, 0): there is no pointer
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_TIMER 0x0113u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define WS_OVERLAPPED 0x00000000u
#define WS_DISABLED 0x08000000u
#define WS_VISIBLE 0x10000000u
#define WS_CHILD 0x40000000u
#define WS_POPUP 0x80000000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

// Wake masks of MsgWaitForMultipleObjects.
#define QS_POSTMESSAGE 0x0008u    // a posted message not yet looked at
#define QS_PAINT 0x0020u          // a visible window of the thread has something to paint
#define QS_SENDMESSAGE 0x0040u    // a message sent from another thread
#define QS_ALLPOSTMESSAGE 0x0100u // any posted message in the queue
#define QS_ALLEVENTS 0x04BFu
#define QS_ALLINPUT 0x04FFu

#define ERROR_TLW_WITH_WSCHILD 1406u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CLASS_HAS_WINDOWS 1412u
#define ERROR_INVALID_THREAD_ID 1444u

// ---- Window classes: by name (case-insensitive) and module instance --------------------------
W32_API ATOM RegisterClassA(const WNDCLASSA* wc);
#define RegisterClass RegisterClassA
W32_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wc);
#define GetClassInfo GetClassInfoA
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
W32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
#define UnregisterClass UnregisterClassA

// ---- Windows ---------------------------------------------------------------------------------
// The window procedure gets WM_CREATE (with the CREATESTRUCTA) before the call returns; -1 from it
// destroys the window again and the call returns NULL. Parent: HWND_MESSAGE, none, or a window,
// whose child the new one is when its style has WS_CHILD (menu is then the child id). The window
// name is the window's text.
W32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                             int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindowEx CreateWindowExA
// WM_DESTROY, then the children of the same thread go the same way, then WM_NCDESTROY, and the
// handle is gone (children of other threads become top-level). Only the owner thread may destroy a
// window (ERROR_ACCESS_DENIED otherwise).
// (DestroyWindow, IsWindow and GetWindowThreadProcessId are declared in windows.h.)
// WM_CLOSE destroys the window; WM_PAINT validates it; WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH
// keep and give the window text; everything else gives 0.
W32_API LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define DefWindowProc DefWindowProcA

// ---- Messages ----------------------------------------------------------------------------------
// hwnd 0 posts to the calling thread (a thread message).
W32_API BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define PostMessage PostMessageA
W32_API BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
#define PostThreadMessage PostThreadMessageA
W32_API LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define SendMessage SendMessageA
// Window filter: 0 any, (HWND)-1 thread messages only, else that window. Range: both 0 for any.
// WM_QUIT comes after every posted message, whatever the filters.
W32_API BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags);
#define PeekMessage PeekMessageA
// 0 for WM_QUIT, -1 for a window filter that is no window, else non-zero.
W32_API BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT msgMin, UINT msgMax);
#define GetMessage GetMessageA
// A key down that types a character (letters by the shift state, digits, space, Return, Escape, Tab,
// Backspace) posts its WM_CHAR to the same window: TRUE. FALSE for everything else.
W32_API BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window (owned by the calling thread); 0 for thread messages.
W32_API LRESULT DispatchMessageA(const MSG* msg);
#define DispatchMessage DispatchMessageA
W32_API void PostQuitMessage(int exitCode);
// As WaitForMultipleObjects, and WAIT_OBJECT_0 + count when input of the wake mask arrives that the
// thread has not looked at yet (by PeekMessageA or GetMessageA).
W32_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                        DWORD wakeMask);
// A thread whose waits must keep another event system going (a UI toolkit's) hands them to a
// waiter: where GetMessageA, or a MsgWaitForMultipleObjects on the queue alone, would block, it
// calls wait with the time-out in milliseconds (INFINITE: none), and anything that changes the
// queue (a post, a send, a new timer, a paint) calls wake, from any thread. wait returns at its
// time-out or once wake was called since it last returned (a wake before the wait ends it at once);
// the queue then looks again. Set for the calling thread; null removes it. The struct is copied.
typedef struct W32QueueWaiter {
    void (*wait)(void* context, DWORD timeoutMs);
    void (*wake)(void* context);
    void* context;
} W32QueueWaiter;
W32_API void W32SetQueueWaiter(const W32QueueWaiter* waiter);

// ---- Window timers ----------------------------------------------------------------------------
// A timer belongs to a window of the calling thread and an id (the same pair again replaces it:
// new interval, counted from now) or, with no window, to the thread (id 0 or unknown: a new id).
// Intervals under USER_TIMER_MINIMUM count as that. A timer is due an interval after it was set
// or last taken; GetMessageA and PeekMessageA hand out its WM_TIMER (wParam the id, lParam the
// procedure) only when no posted message passes the filters, after WM_QUIT and WM_PAINT, and one
// at a time: a timer due several times over while nobody looked gives one WM_TIMER. Time is the
// time source's (windows.h). DispatchMessageA calls a timer's procedure, if it has one, instead of
// the window's. A window's timers go with it, a thread's with the thread.
typedef void (*TIMERPROC)(HWND hwnd, UINT msg, UINT_PTR id, DWORD tick);
#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu
// The timer's id (for a window: the id given, or 1 for id 0); 0 on failure (a window of another
// thread: ERROR_ACCESS_DENIED; no window: ERROR_INVALID_WINDOW_HANDLE).
W32_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
// FALSE with ERROR_INVALID_PARAMETER when the calling thread has no such timer.
W32_API BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Tests and the UI model's driver: the time until the calling thread's earliest timer is due
// (0 when it is due now); FALSE when the thread has no timer.
W32_API BOOL W32GetNextTimerDelay(DWORD* delayMs);

#include "w32/winwnd.h"
