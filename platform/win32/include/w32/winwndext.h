// Owned windows, enabling, activation, focus and capture, window data and properties, regions, the
// system menu, the wait cursor and the input bridge (included by winwnd.h).
//
// - An owned window is a pop-up or tool window created with a parent but without WS_CHILD: it stays
//   top-level (its rectangle is in screen coordinates) and is destroyed before its owner.
// - Activation, foreground and capture are per process (there is one pointer); focus is per thread.
// - The input bridge is the one way the driver and the backend feed the pointer and keys: it asks
//   WM_NCHITTEST, moves windows by their caption, and sends button messages in client coordinates
//   to the child-most window; keys are posted to the focus window so the loop pre-translates them.
#pragma once

#define WM_MOVE 0x0003u
#define WM_ACTIVATE 0x0006u
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETCURSOR 0x0020u
#define WM_NCHITTEST 0x0084u
#define WM_NCACTIVATE 0x0086u
#define WM_NCMOUSEMOVE 0x00A0u
#define WM_NCLBUTTONDOWN 0x00A1u
#define WM_NCLBUTTONUP 0x00A2u
#define WM_NCLBUTTONDBLCLK 0x00A3u
#define WM_SYSCOMMAND 0x0112u
#define WM_MOUSEWHEEL 0x020Au
#define WM_CAPTURECHANGED 0x0215u
#define WHEEL_DELTA 120

#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u

#define WS_SYSMENU 0x00080000u
#define WS_CAPTION 0x00C00000u
#define WS_MINIMIZE 0x20000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_EX_TOOLWINDOW 0x00000080u

#define VK_BACK 0x08
#define VK_TAB 0x09

#define GWLP_WNDPROC (-4)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA GWLP_USERDATA
#define GWL_WNDPROC GWLP_WNDPROC

#define GW_OWNER 4
#define GA_PARENT 1
#define GA_ROOT 2

// ---- Window data ---------------------------------------------------------------------------------
// GWLP_WNDPROC (the procedure every message now reaches), GWLP_USERDATA (a pointer-sized value kept
// for the caller), GWLP_HWNDPARENT (the owner) and the indexes of GetWindowLongA. The previous value;
// 0 with the last error set on failure (ERROR_SUCCESS when the previous value was 0).
W32_API LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
#define GetWindowLongPtr GetWindowLongPtrA
W32_API LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
#define SetWindowLongPtr SetWindowLongPtrA
// Calls a procedure taken from GWLP_WNDPROC; DefWindowProcA when it is null.
W32_API LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define CallWindowProc CallWindowProcA
// GW_OWNER: the owner of a top-level window; NULL for the other relations.
W32_API HWND GetWindow(HWND hwnd, UINT relation);
// Calls proc for each descendant of parent, siblings top first (the later made), each child followed
// by its own descendants; stops when proc gives FALSE. FALSE for no window.
typedef BOOL (*WNDENUMPROC)(HWND hwnd, LPARAM lParam);
W32_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
// GA_PARENT: the parent; GA_ROOT: the top-level window above a child (the window itself when top-level).
W32_API HWND GetAncestor(HWND hwnd, UINT flags);

// ---- Properties ----------------------------------------------------------------------------------
// Named values kept with a window (names compare without case); they go with it.
W32_API BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value);
#define SetProp SetPropA
W32_API HANDLE GetPropA(HWND hwnd, LPCSTR name);
#define GetProp GetPropA
W32_API HANDLE RemovePropA(HWND hwnd, LPCSTR name);
#define RemoveProp RemovePropA

// ---- Enabling, activation, focus and capture -----------------------------------------------------
// Sets or clears WS_DISABLED; sends WM_ENABLE when it changed (a disabled window loses the focus and
// capture). TRUE when the window was disabled before.
W32_API BOOL EnableWindow(HWND hwnd, BOOL enable);
W32_API BOOL IsWindowEnabled(HWND hwnd);
// The active window is a top-level window (a child's top-level window is taken). Activating sends
// WM_NCACTIVATE and WM_ACTIVATE (WA_INACTIVE) to the previous one, then WM_NCACTIVATE TRUE and
// WM_ACTIVATE to the new one, and gives it the focus when the focus lay outside it. The previous one.
W32_API HWND SetActiveWindow(HWND hwnd);
W32_API HWND GetActiveWindow(void);
// As SetActiveWindow; TRUE when it is now the foreground window.
W32_API BOOL SetForegroundWindow(HWND hwnd);
W32_API HWND GetForegroundWindow(void);
// Every pointer message goes to this window until it is released (WM_CAPTURECHANGED to the loser).
W32_API HWND SetCapture(HWND hwnd);
W32_API BOOL ReleaseCapture(void);
W32_API HWND GetCapture(void);

// ---- Regions -------------------------------------------------------------------------------------
typedef struct HRGN__* HRGN;
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define ERROR_REGION 0
// A rectangle with elliptic corners of widthEllipse x heightEllipse (right and bottom excluded).
W32_API HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse);
W32_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
W32_API BOOL PtInRegion(HRGN region, int x, int y);
// The bounding rectangle; SIMPLEREGION or COMPLEXREGION (round corners), ERROR_REGION for no region.
W32_API int GetRgnBox(HRGN region, LPRECT rect);
// Frees a region the caller still owns (one given to a window belongs to the window).
W32_API BOOL W32DeleteRegion(HRGN region);
// The window takes the region (NULL removes it) and frees the one it had; only points inside take
// pointer input. Window coordinates.
W32_API int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the window's region's box and shape into region (made by the caller); its type, or ERROR_REGION.
W32_API int GetWindowRgn(HWND hwnd, HRGN region);

// ---- System menu ---------------------------------------------------------------------------------
#define SC_SIZE 0xF000u
#define SC_MOVE 0xF010u
#define SC_MINIMIZE 0xF020u
#define SC_MAXIMIZE 0xF030u
#define SC_CLOSE 0xF060u
#define SC_RESTORE 0xF120u
#define MF_BYCOMMAND 0x0000u
#define MF_ENABLED 0x0000u
#define MF_STRING 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u
// The window's system menu (WS_SYSMENU windows): Restore, Move, Size, Minimize, Maximize, Close.
// revert TRUE resets it to those and answers NULL.
W32_API HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// By command id only (MF_BYCOMMAND); the previous state (MF_ENABLED / MF_GRAYED), -1 for no item.
W32_API BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags);
W32_API BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
W32_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
#define AppendMenu AppendMenuA
// The item's flags, or (UINT)-1 when there is none.
W32_API UINT GetMenuState(HMENU menu, UINT id, UINT flags);
W32_API int GetMenuItemCount(HMENU menu);

// ---- Cursor --------------------------------------------------------------------------------------
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_HAND MAKEINTRESOURCEA(32649)
// The shared cursors by id (an instance is not needed); NULL for others.
W32_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
#define LoadCursor LoadCursorA
// The previous cursor.
W32_API HCURSOR SetCursor(HCURSOR cursor);
// The wait cursor while the wait count is above 0, else the one set.
W32_API HCURSOR GetCursor(void);
// The wait count: begin raises it, end lowers it (never below 0); the count after the call.
W32_API int W32BeginWaitCursor(void);
W32_API int W32EndWaitCursor(void);
W32_API int W32GetWaitCursorCount(void);

// ---- Minimised and maximised ---------------------------------------------------------------------
// WS_MAXIMIZE / WS_MINIMIZE (ShowWindow sets them; DefWindowProcA's WM_SYSCOMMAND answers
// SC_MAXIMIZE, SC_MINIMIZE and SC_RESTORE with it).
W32_API BOOL IsZoomed(HWND hwnd);
W32_API BOOL IsIconic(HWND hwnd);

// ---- Following the windows -----------------------------------------------------------------------
// The thread's top-level windows (neither children nor message-only) in order of creation; proc
// answering FALSE stops. FALSE when the thread has none.
typedef BOOL (*WNDENUMPROC)(HWND hwnd, LPARAM lParam);
W32_API BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
// The window's class name, cut to maxCount - 1 bytes; the bytes copied (0 for a bare handle).
W32_API int GetClassNameA(HWND hwnd, LPSTR name, int maxCount);
#define GetClassName GetClassNameA
// What changed about a window (message-only windows report nothing but going).
#define W32_WINDOW_CREATED 1u // after its WM_CREATE succeeded
#define W32_WINDOW_GONE 2u    // after it was destroyed
#define W32_WINDOW_RECT 3u    // moved or resized
#define W32_WINDOW_SHOWN 4u   // shown or hidden
#define W32_WINDOW_ENABLED 5u
#define W32_WINDOW_TEXT 6u
#define W32_WINDOW_STYLE 7u  // style or extended style (maximised, minimised, top-most)
#define W32_WINDOW_OWNER 8u  // owner or parent
#define W32_WINDOW_ACTIVE 9u // became or stopped being the active window
// Called on the thread that made the change, after it and outside this layer's locks. A hook only
// takes note (it must not change windows or hooks); a mirror reads the window afterwards.
typedef void (*W32WindowChangeHook)(void* context, HWND hwnd, UINT change);
W32_API BOOL W32AddWindowChangeHook(W32WindowChangeHook hook, void* context);
// Once it returns, the hook is not running and is not called again.
W32_API BOOL W32RemoveWindowChangeHook(W32WindowChangeHook hook, void* context);

// ---- Input bridge --------------------------------------------------------------------------------
// Pointer events at a screen point, with the key state for wParam (MK_SHIFT, MK_CONTROL). The
// window under the point is the top-most visible one there (top-most flag first, then the later
// created); disabled windows take no input. button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON; down
// FALSE releases it. The double-click time is 500 ms by GetTickCount and the point must stay within
// 4 pixels. The result: the hit-test answer the press met (HTNOWHERE when no window was there).
#define W32_DOUBLE_CLICK_MS 500u
#define W32_DOUBLE_CLICK_PIXELS 4
W32_API LRESULT W32InputButton(int button, BOOL down, POINT screen, DWORD keys);
W32_API LRESULT W32InputMove(POINT screen, DWORD keys);
// WM_MOUSEWHEEL (delta in WHEEL_DELTA steps, screen point) sent to the focus window, else to the
// window under the point.
W32_API BOOL W32InputWheel(POINT screen, int delta, DWORD keys);
// Posts WM_KEYDOWN (down) or WM_KEYUP to the focus window (else the active window) of the calling
// thread; TranslateMessage makes the WM_CHAR of a key down. FALSE when no window takes keys.
W32_API BOOL W32InputKey(int virtualKey, BOOL down);
// Posts WM_CHAR for each byte of text to the same window (typing that has no key, as pasted text).
W32_API BOOL W32InputText(LPCSTR text);
